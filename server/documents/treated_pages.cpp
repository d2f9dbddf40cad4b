/*
 * Turns a scanner's settings into a page treatment, then narrows it for each file and wraps the
 * file's encoder only if something is left to do.
 */
#include "server/documents/treated_pages.h"

namespace norvane::server {

PageTreatment pageTreatmentOf(const settings::DocumentSettings& settings) {
    PageTreatment treatment;
    treatment.searchable = settings.searchable.value_or(false);
    treatment.straighten = settings.straighten.value_or(false);
    treatment.crop = settings.crop.value_or(false);
    treatment.orient = settings.orient.value_or(false);
    const std::string language = settings.language.value_or("auto");
    treatment.language = language == "auto" ? std::string() : language;
    return treatment;
}

TreatedPages::TreatedPages(std::shared_ptr<DocumentStage> stage, PageTreatment treatment,
                           TreatedPageHooks hooks)
    : stage_(std::move(stage)), treatment_(std::move(treatment)), hooks_(std::move(hooks)) {}

std::unique_ptr<ImageEncoder> TreatedPages::wrap(std::unique_ptr<ImageEncoder> encoder,
                                                 ImageFormat format) const {
    // Narrowed in a copy, so that a file which takes no text does not switch recognition off for
    // the next one.
    PageTreatment treatment = treatment_;
    const bool wantsText = format == ImageFormat::Pdf || hooks_.treated;
    treatment.searchable = treatment.searchable && wantsText;
    // Checked after the format, so a file that wants no text causes no note about missing
    // recognition data.
    if (treatment.searchable && stage_->settings().languages.empty()) {
        // Told once for the file, rather than for each of its pages.
        treatment.searchable = false;
        if (hooks_.note) {
            hooks_.note(0, "no text layer: no text recognition data is installed");
        }
    }
    // Comes after both checks above: a file that asked for text alone and lost it goes back
    // unwrapped.
    if (!treatment.searchable && !treatment.crop && !treatment.straighten && !treatment.orient) {
        return encoder;
    }
    return std::make_unique<TreatedEncoder>(std::move(encoder), stage_, std::move(treatment),
                                            hooks_);
}

}  // namespace norvane::server
