/*
 * Ties a page job to the document stage and the blank rule. The hooks that treat hands to the
 * scanner write notes to the job's log and file a recognised page's words in a shared record, from
 * which takeText hands them out once. They hold a share of that record, not this object. The sheet
 * number must be set before its page is treated, since notes and words go under it.
 */
#include "server/scanning/page_documents.h"

#include <utility>

#include "server/documents/treated_pages.h"
#include "server/imaging/blank_rule.h"

namespace norvane::server::scanning {

PageDocuments::PageDocuments(PageJobDocuments documents, LogWriter log)
    : stage_(std::move(documents.stage)),
      asked_(std::move(documents.asked)),
      keepWords_(documents.keepWords),
      told_(std::make_shared<Told>()) {
    told_->log = std::move(log);
    told_->leaveOutBlank = documents.leaveOutBlank;
}

void PageDocuments::treat(ScannerAccess& scanner) const {
    if (!stage_) {
        return;
    }
    PageTreatment treatment = pageTreatmentOf(scanner.documentSettings());
    // The job can only add steps: one the scanner's settings turn on stays on.
    treatment.searchable = treatment.searchable || asked_.searchable;
    treatment.straighten = treatment.straighten || asked_.straighten;
    treatment.crop = treatment.crop || asked_.crop;
    treatment.orient = treatment.orient || asked_.orient;
    if (!asked_.language.empty()) {
        treatment.language = asked_.language;
    }
    // A language alone asks for no treatment, so no page stage is set for it.
    if (!treatment.searchable && !treatment.straighten && !treatment.crop && !treatment.orient) {
        return;
    }
    TreatedPageHooks hooks;
    hooks.note = [told = told_](int, const std::string& note) {
        if (told->log) {
            told->log("sheet " + std::to_string(told->sheet.load()) + ": " + note);
        }
    };
    if (keepWords_) {
        hooks.treated = [told = told_](int, const TreatedPage& page) {
            if (!page.recognised || !page.image) {
                return;
            }
            std::lock_guard lock(told->mutex);
            told->textSheet = told->sheet;
            told->text =
                PageText{page.words, pixGetWidth(page.image.get()), pixGetHeight(page.image.get())};
        };
    }
    scanner.setPageStage(std::make_shared<TreatedPages>(stage_, treatment, std::move(hooks)));
}

std::optional<std::string> PageDocuments::blankBecause(const std::filesystem::path& file) const {
    const PixPtr page(pixRead(file.c_str()));
    if (!page) {
        return std::nullopt;
    }
    BlankVerdict verdict = judgeBlank(page.get());
    return verdict.blank ? std::optional(std::move(verdict.reason)) : std::nullopt;
}

std::optional<PageText> PageDocuments::takeText(std::int32_t sheet) {
    std::lock_guard lock(told_->mutex);
    // If sheet 4 was not recognised, sheet 3's words may still be here and must not pass for its
    // own.
    if (told_->textSheet != sheet) {
        return std::nullopt;
    }
    // Sheets count from 1, so 0 matches none of them.
    told_->textSheet = 0;
    return std::exchange(told_->text, std::nullopt);
}

}  // namespace norvane::server::scanning
