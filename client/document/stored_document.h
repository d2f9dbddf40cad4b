#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "client/document/page_order.h"

namespace norvane::client::document {

// What a scan stored, as pages: one multipage PDF or TIFF file, or page files (a feeder run,
// or a single page), one page each.
class StoredDocument {
  public:
    enum class Kind { kPdf, kTiff, kPageFiles };
    struct Page {
        std::filesystem::path file;
        // The page within the file: 0 for a page file.
        int index = 0;
        Kind kind = Kind::kPageFiles;
    };

    // Reads the page count of `files` as a scan stored them; throws DocumentError.
    explicit StoredDocument(std::vector<std::filesystem::path> files);

    Kind kind() const { return kind_; }
    const std::vector<Page>& pages() const { return pages_; }
    const std::vector<std::filesystem::path>& files() const { return files_; }

    // Writes the edited document back where it was stored and reads it anew. A multipage file is
    // rewritten in one go (it stays as it was on a failure); page files are turned one by one,
    // those left out are deleted, and a new order renumbers their names. Throws DocumentError.
    void save(const PageOrder& order);

  private:
    void read();
    void savePageFiles(const PageOrder& order);

    std::vector<std::filesystem::path> files_;
    Kind kind_ = Kind::kPageFiles;
    std::vector<Page> pages_;
};

// The kind of a file by its extension, any letter case: PDF, TIFF, or a picture.
StoredDocument::Kind kindOfFile(const std::filesystem::path& file);

// The name of a page file of a feeder run given the number `page` (from 1): the page number of
// the names "img-N_stamp.EXT" and "img_stamp_NNN.EXT" changed; other names stay.
std::string renumberedPageName(const std::string& name, int page);

}  // namespace norvane::client::document
