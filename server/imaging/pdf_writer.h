#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "server/imaging/pix_ptr.h"

namespace norvane::server {

// A PDF document of one or more pages. Each page is encoded by Leptonica as it comes (G4 for
// 1 bit, JPEG for gray and colour) and only its compressed form is kept; at the end qpdf joins
// the pages into one document and writes it.
class PdfWriter {
  public:
    PdfWriter();
    ~PdfWriter();
    PdfWriter(const PdfWriter&) = delete;
    PdfWriter& operator=(const PdfWriter&) = delete;

    // Throws std::runtime_error.
    void addPage(PIX* pix, std::int32_t jpegQuality);
    // Writes the document as a private file (see private_file.h); throws std::runtime_error,
    // or std::system_error when the file cannot be created.
    void write(const std::filesystem::path& path) const;
    // Writes the document into an open file; `name` is for messages. Throws std::runtime_error.
    void write(std::FILE* file, const std::string& name) const;
    // The compressed pages held in memory so far, in bytes.
    std::size_t bytes() const;

  private:
    struct Pages;
    std::unique_ptr<Pages> pages_;
};

}  // namespace norvane::server
