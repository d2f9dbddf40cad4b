#pragma once

#include <filesystem>
#include <memory>

#include "server/imaging/image_encoder.h"
#include "server/imaging/image_file_settings.h"
#include "server/imaging/image_format.h"

namespace norvane::server {

// How many pages a document may take: a peer decides how many pages come.
struct DocumentLimits {
    int maxPages = 1000;
};

// An image file written through its format's encoder, with a page limit: a single image (BMP,
// GIF, JPEG, PNG) takes one page, a document (PDF, TIFF) up to limits.maxPages. The private file
// is created at once, replacing whatever stood at the path so that a file of an earlier job is
// never taken for this one, and held open to the end, so nothing planted at its name meanwhile is
// written into. A file that ends without pages, fails to end, loses a page it cannot take back or
// is dropped before it ends leaves nothing behind: no format has a valid empty form, and an
// unfinished file must not pass for a whole one.
class ImageFile : public ImageEncoder {
  public:
    // Throws std::runtime_error when the file cannot be started, and then leaves none.
    ImageFile(const std::filesystem::path& path, ImageFormat format,
              const ImageFileSettings& settings, DocumentLimits limits = {});
    ~ImageFile() override;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Throws std::runtime_error, also when the file is full or has ended.
    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    // A page the encoder cannot take back out (a single image's, or when even that fails) loses
    // the file: it is given up and removed, and the answer is false.
    bool abandonPage() override;
    bool abandonsPagesWithoutTrace() const override;
    // Completes the file, taking a page still under way back out first. Throws
    // std::runtime_error when it has no pages or cannot be written, and then leaves no file
    // behind, and when it has ended or been given up already.
    void finish() override;

    // The page limit is reached: no further page is taken.
    bool full() const;
    int pageCount() const { return pages_; }
    const std::filesystem::path& path() const { return path_; }

  private:
    ImageEncoder& open() const;
    void giveUp();

    std::filesystem::path path_;
    int maxPages_;
    int pages_ = 0;
    bool pageUnderWay_ = false;
    std::unique_ptr<ImageEncoder> encoder_;  // none once ended or given up
};

}  // namespace norvane::server
