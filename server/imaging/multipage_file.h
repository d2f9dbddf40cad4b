#pragma once

#include <filesystem>
#include <memory>

#include "server/imaging/image_file_settings.h"
#include "server/imaging/pdf_writer.h"
#include "server/imaging/tiff_writer.h"

namespace norvane::server {

// A multipage PDF or TIFF (by the path's extension) being built page by page. TIFF pages go to
// the file as they come; PDF pages are kept compressed and the file is written at the end. A
// document that ends without pages leaves no file: neither format has a valid empty form.
class MultipageFile {
  public:
    // Removes whatever stands at the path, so that a file of an earlier job is never taken for
    // this one. Throws std::runtime_error for other extensions or when the file cannot be
    // started.
    MultipageFile(const std::filesystem::path& path, const ImageFileSettings& settings);
    ~MultipageFile();
    MultipageFile(const MultipageFile&) = delete;
    MultipageFile& operator=(const MultipageFile&) = delete;

    // Throws std::runtime_error.
    void addPage(PIX* pix);
    // Completes the file; throws std::runtime_error when it has no pages or cannot be written,
    // and then leaves no file behind.
    void end();

  private:
    std::filesystem::path path_;
    ImageFileSettings settings_;
    std::unique_ptr<TiffWriter> tiff_;
    std::unique_ptr<PdfWriter> pdf_;
};

}  // namespace norvane::server
