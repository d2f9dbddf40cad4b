#pragma once

#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "server/documents/document_stage.h"
#include "server/imaging/image_encoder.h"

namespace norvane::server {

class PdfEncoder;

// What a treated document tells its job, page by page (pages numbered from 1 in the order they
// were ended; 0 for the document as a whole): what could not be done to a page, for the job's
// report; and each page as the stage gave it back, for a front that keeps a page's words beside
// its image.
struct TreatedPageHooks {
    std::function<void(int page, const std::string& note)> note;
    std::function<void(int page, const TreatedPage& treated)> treated;
};

// An encoder whose pages pass through the document stage on their way into the encoder of their
// file (`inner`), without holding up the pages after them: the stage treats a page on threads of
// its own while the next one is scanned.
//
// A page that is cropped, straightened or turned changes its pixels, so it is held whole and goes
// into the file once the stage gave it back; a page that is only recognised goes into the file as
// its rows come, unchanged, and a gray copy of it to the stage, whose words become the page's
// text layer when they come (a PDF file's only; `inner` must then be a PdfEncoder). Pages the
// stage gave back are written at the next page's begin or end, in their order, and finish()
// waits for the rest, so the file is whole only with every page and every text in it. A page the
// stage could not treat goes in as far as it was treated (at worst as it was scanned), without a
// text layer, and its notes go to the hooks: no page is ever lost to the stage.
//
// Like every encoder, it is called from one thread. Once the file failed, every call throws and
// no page can be taken back out.
class TreatedEncoder : public ImageEncoder {
  public:
    TreatedEncoder(std::unique_ptr<ImageEncoder> inner, std::shared_ptr<DocumentStage> stage,
                   PageTreatment treatment, TreatedPageHooks hooks);
    ~TreatedEncoder() override;
    TreatedEncoder(const TreatedEncoder&) = delete;
    TreatedEncoder& operator=(const TreatedEncoder&) = delete;

    void beginPage(const PageLayout& layout) override;
    void writeRow(const std::uint8_t* row) override;
    void endPage() override;
    bool abandonPage() override;
    bool abandonsPagesWithoutTrace() const override;
    void finish() override;

    // Whether pages are held whole for the stage (cropped, straightened or turned), rather than
    // passed on as they come.
    bool holdsPages() const { return holds_; }

  private:
    struct Waiting {
        std::future<TreatedPage> result;
        int page = 0;
        // Its place among the file's pages (from 0), once it is in the file.
        int filePage = -1;
        PageLayout layout;
    };
    // Runs a call of the inner encoder; a failure marks the file failed.
    template <typename Call>
    void inner(Call&& call);
    void checkUsable() const;
    // Writes what the stage gave back, in order: all of it with `wait`, else what is ready.
    void takeTreated(bool wait);
    void put(Waiting& waiting, TreatedPage treated);

    std::unique_ptr<ImageEncoder> inner_;
    PdfEncoder* pdf_ = nullptr;  // inner_ when it carries text layers
    const std::shared_ptr<DocumentStage> stage_;
    const PageTreatment treatment_;
    const TreatedPageHooks hooks_;
    const bool holds_;
    const bool recognises_;

    // The page under way: held whole, or its gray copy for the stage.
    PageLayout layout_;
    bool underWay_ = false;
    PixPtr held_;
    std::optional<RowConverter> toCopy_;
    std::int32_t rows_ = 0;
    int pagesEnded_ = 0;
    // Pages ended in the file itself, which numbers their text layers.
    int filePages_ = 0;
    std::deque<Waiting> waiting_;
    bool failed_ = false;
};

}  // namespace norvane::server
