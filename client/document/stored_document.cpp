/*
 * Presents what a scan stored as a list of pages and writes an edited order of them back. read()
 * decides between one multipage PDF or TIFF and a set of one-page files; save() hands the former
 * to the PDF or TIFF rewriter and the latter to savePageFiles, which turns, deletes and renames in
 * that order. The sources in an order are indices into the current pages_, so save() ends with
 * read() to rebuild that list.
 */
#include "client/document/stored_document.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <regex>
#include <system_error>

#include "client/document/image_file.h"
#include "client/document/pdf_document.h"
#include "client/document/tiff_document.h"

namespace norvane::client::document {

namespace fs = std::filesystem;

StoredDocument::Kind kindOfFile(const fs::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".pdf") {
        return StoredDocument::Kind::kPdf;
    }
    if (extension == ".tif" || extension == ".tiff") {
        return StoredDocument::Kind::kTiff;
    }
    return StoredDocument::Kind::kPageFiles;
}

std::string renumberedPageName(const std::string& name, int page) {
    static const std::regex kRegional(R"(^img-\d+_(.*)$)");
    static const std::regex kSortable(R"(^(img_.*_)(\d{3,})(\.[^.]*)$)");
    std::smatch match;
    if (std::regex_match(name, match, kRegional)) {
        return "img-" + std::to_string(page) + "_" + match[1].str();
    }
    // The greedy first group runs to the last underscore, so for page 12 img_5_007.png becomes
    // img_5_012.png. From page 1000 on the number grows wider, which the pattern still accepts.
    if (std::regex_match(name, match, kSortable)) {
        char number[16];
        std::snprintf(number, sizeof number, "%03d", page);
        return match[1].str() + number + match[3].str();
    }
    return name;
}

StoredDocument::StoredDocument(std::vector<fs::path> files) : files_(std::move(files)) {
    read();
}

void StoredDocument::read() {
    pages_.clear();
    kind_ = Kind::kPageFiles;
    // Several PDF or TIFF files are page files: kind_ then stays kPageFiles, while each page keeps
    // its own file's kind, by which savePageFiles chooses how to turn it.
    if (files_.size() == 1 && kindOfFile(files_.front()) != Kind::kPageFiles) {
        kind_ = kindOfFile(files_.front());
        const int count =
            kind_ == Kind::kPdf ? pdfPageCount(files_.front()) : tiffPageCount(files_.front());
        for (int index = 0; index < count; ++index) {
            pages_.push_back({files_.front(), index, kind_});
        }
        return;
    }
    for (const fs::path& file : files_) {
        pages_.push_back({file, 0, kindOfFile(file)});
    }
}

void StoredDocument::save(const PageOrder& order) {
    if (isUnchanged(order, static_cast<int>(pages_.size()))) {
        return;
    }
    if (kind_ == Kind::kPdf) {
        rewritePdf(files_.front(), order);
    } else if (kind_ == Kind::kTiff) {
        rewriteTiff(files_.front(), order);
    } else {
        savePageFiles(order);
    }
    read();
}

void StoredDocument::savePageFiles(const PageOrder& order) {
    // Turned first: a failure then leaves every file where it was.
    for (const EditedPage& edited : order) {
        // at() checks each source here, since the loops below index with the same values
        // unchecked.
        const Page& page = pages_.at(static_cast<std::size_t>(edited.source));
        if (edited.quarterTurns % 4 == 0) {
            continue;
        }
        switch (page.kind) {
            case Kind::kPdf:
                // An order of one entry keeps page 0 alone, so this relies on a page file holding
                // a single page.
                rewritePdf(page.file, {{0, edited.quarterTurns}});
                break;
            case Kind::kTiff:
                rewriteTiff(page.file, {{0, edited.quarterTurns}});
                break;
            case Kind::kPageFiles:
                rotateImageFile(page.file, edited.quarterTurns);
                break;
        }
    }
    std::vector<bool> kept(pages_.size(), false);
    for (const EditedPage& edited : order) {
        kept[static_cast<std::size_t>(edited.source)] = true;
    }
    for (std::size_t page = 0; page < pages_.size(); ++page) {
        std::error_code failed;
        // remove() returns false without an error when the file is already gone, and that counts
        // as deleted.
        if (!kept[page] && !fs::remove(pages_[page].file, failed) && failed) {
            throw DocumentError("Cannot delete " + pages_[page].file.string() + ": " +
                                failed.message());
        }
    }
    std::vector<fs::path> files;
    for (const EditedPage& edited : order) {
        files.push_back(pages_[static_cast<std::size_t>(edited.source)].file);
    }
    // A new order gives the files the numbers of their new places, in two steps, so that no
    // name is taken while another file still holds it.
    const bool moved = !std::is_sorted(
        order.begin(), order.end(),
        [](const EditedPage& a, const EditedPage& b) { return a.source < b.source; });
    // Deleting alone keeps the sources ascending (0, 2) and the names as they are; 2, 0 is a new
    // order and numbers the files from 1.
    if (moved) {
        std::vector<fs::path> renamed;
        std::vector<fs::path> passing;
        for (std::size_t place = 0; place < files.size(); ++place) {
            const fs::path target =
                files[place].parent_path() /
                renumberedPageName(files[place].filename().string(), static_cast<int>(place) + 1);
            renamed.push_back(target);
            const fs::path step = files[place].string() + ".moving";
            fs::rename(files[place], step);
            passing.push_back(step);
        }
        for (std::size_t place = 0; place < files.size(); ++place) {
            std::error_code taken;
            // rename() would replace an existing file, so a page whose new name is taken goes to
            // its old name instead.
            if (fs::exists(renamed[place], taken)) {
                renamed[place] = files[place];
            }
            fs::rename(passing[place], renamed[place]);
        }
        files = renamed;
    }
    // read(), which save() calls next, builds the pages from these names.
    files_ = files;
}

}  // namespace norvane::client::document
