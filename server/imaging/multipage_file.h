#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>

#include "common/private_file.h"
#include "server/imaging/image_file_settings.h"
#include "server/imaging/pdf_writer.h"
#include "server/imaging/tiff_writer.h"

namespace norvane::server {

// How much a document may take: a peer decides how many pages come, and PDF pages wait in
// memory until the end.
struct DocumentLimits {
    int maxPages = 1000;
    std::size_t maxPdfBytes = std::size_t{1} << 30;
};

// A multipage PDF or TIFF (by the path's extension) being built page by page. The private file is
// created when the document begins and held open to the end, so nothing planted at its name
// meanwhile is written into. TIFF pages go to the file as they come; PDF pages are kept
// compressed and written at the end. A document that ends without pages leaves no file: neither
// format has a valid empty form.
class MultipageFile {
  public:
    // Removes whatever stands at the path, so that a file of an earlier job is never taken for
    // this one. Throws std::runtime_error for other extensions or when the file cannot be
    // started.
    MultipageFile(const std::filesystem::path& path, const ImageFileSettings& settings,
                  DocumentLimits limits = {});
    ~MultipageFile();
    MultipageFile(const MultipageFile&) = delete;
    MultipageFile& operator=(const MultipageFile&) = delete;

    // Throws std::runtime_error, also when the document is full.
    void addPage(PIX* pix);
    // The page limit or the memory limit of PDF pages is reached: no further page is taken.
    bool full() const;
    // Completes the file; throws std::runtime_error when it has no pages or cannot be written,
    // and then leaves no file behind.
    void end();

  private:
    std::filesystem::path path_;
    ImageFileSettings settings_;
    DocumentLimits limits_;
    int pages_ = 0;
    std::unique_ptr<TiffWriter> tiff_;
    std::unique_ptr<PdfWriter> pdf_;
    UniqueFile pdfFile_;
};

}  // namespace norvane::server
