/*
 * Wraps a DocumentFile with a page limit and the rule that a failed or unfinished document leaves
 * no file. document_ carries the state: while it is set pages can be added, and end or giveUp
 * clears it, after which open throws. pages_ counts only completed pages, so an abandoned page
 * does not use up the limit.
 */
#include "server/imaging/multipage_file.h"

#include <stdexcept>
#include <system_error>

#include "server/imaging/image_format.h"

namespace norvane::server {

MultipageFile::MultipageFile(const std::filesystem::path& path, const ImageFileSettings& settings,
                             DocumentLimits limits)
    : path_(path), limits_(limits) {
    const auto format = imageFormatOf(path);
    if (format != ImageFormat::Tiff && format != ImageFormat::Pdf) {
        throw std::runtime_error("A multipage file is PDF or TIFF, not " + path.string());
    }
    try {
        document_ = createDocumentFile(path, *format, settings);
    } catch (const std::system_error& error) {
        // system_error is itself a runtime_error; callers get the plain type with the same text.
        throw std::runtime_error(error.what());
    }
}

MultipageFile::~MultipageFile() {
    if (document_) {
        giveUp();
    }
}

void MultipageFile::giveUp() {
    document_.reset();
    // An error of the removal is ignored, as this also runs in the destructor and while another
    // exception is on its way.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
}

DocumentFile& MultipageFile::open() const {
    if (!document_) {
        throw std::runtime_error("The multipage file " + path_.string() + " has ended");
    }
    return *document_;
}

bool MultipageFile::abandonsPagesWithoutTrace() const {
    return document_ && document_->abandonsPagesWithoutTrace();
}

bool MultipageFile::full() const {
    return pages_ >= limits_.maxPages;
}

void MultipageFile::beginPage(const PageLayout& layout) {
    if (full()) {
        throw std::runtime_error("The document " + path_.string() + " is full");
    }
    open().beginPage(layout);
}

void MultipageFile::writeRow(const std::uint8_t* row) {
    open().writeRow(row);
}

void MultipageFile::endPage() {
    open().endPage();
    ++pages_;
}

void MultipageFile::abandonPage() {
    if (!document_) {
        return;
    }
    try {
        document_->abandonPage();
    } catch (const std::runtime_error&) {
        // The page could not be taken back out: the document is lost, and no file is left
        // that could pass for it.
        giveUp();
    }
}

void MultipageFile::addPage(PIX* pix) {
    if (pix == nullptr) {
        throw std::runtime_error("No image to add to " + path_.string());
    }
    if (full()) {
        throw std::runtime_error("The document " + path_.string() + " is full");
    }
    open().addPage(pix);
    ++pages_;
}

void MultipageFile::end() {
    // Outside the try block: a second call throws here and does not reach giveUp, which would
    // remove the completed file.
    DocumentFile& document = open();
    try {
        if (document.pageCount() == 0) {
            throw std::runtime_error("No pages for " + path_.string());
        }
        document.end();
        document_.reset();
    } catch (...) {
        giveUp();
        throw;
    }
}

}  // namespace norvane::server
