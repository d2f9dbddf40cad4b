#pragma once

#include <memory>

#include "server/documents/document_stage.h"
#include "server/documents/treated_encoder.h"
#include "server/imaging/page_stage.h"
#include "server/settings/scanner_settings.h"

namespace norvane::server {

// The treatment the administrator's settings of a scanner ask for (`searchable`, `language`,
// `straighten`, `crop`, `orient`); what they leave out is not done, and `language = auto` leaves
// the choice to script detection.
PageTreatment pageTreatmentOf(const settings::DocumentSettings& settings);

// The document stage as the page stage of a job's image files: each file's pages are treated as
// `treatment` says (see TreatedEncoder). A text layer is made for PDF files only, or for any file
// when `hooks.treated` takes the words; where no recognition data is installed, no page is
// recognised and the hooks are told so once per file. A file with nothing to do keeps its
// encoder as it is.
class TreatedPages : public PageStage {
  public:
    TreatedPages(std::shared_ptr<DocumentStage> stage, PageTreatment treatment,
                 TreatedPageHooks hooks);

    std::unique_ptr<ImageEncoder> wrap(std::unique_ptr<ImageEncoder> encoder,
                                       ImageFormat format) const override;

  private:
    const std::shared_ptr<DocumentStage> stage_;
    const PageTreatment treatment_;
    const TreatedPageHooks hooks_;
};

}  // namespace norvane::server
