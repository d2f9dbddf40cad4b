/*
 * Lets the job's log name pages by the job's own count, although the document stage counts them by
 * their place in the file. The count and the document's page list sit in told_, which leftOut and
 * the stage's note hook both read.
 */
#include "server/scanjob/job_pages.h"

#include "server/documents/treated_pages.h"

namespace norvane::server {

JobPages::JobPages(ScanJobServices services)
    : documents_(std::move(services.documents)), told_(std::make_shared<Told>()) {
    told_->log = std::move(services.log);
}

void JobPages::treatAsTheSettingsSay(ScannerAccess& scanner) {
    if (!documents_) {
        return;
    }
    const PageTreatment treatment = pageTreatmentOf(scanner.documentSettings());
    if (!treatment.searchable && !treatment.straighten && !treatment.crop && !treatment.orient) {
        return;
    }
    TreatedPageHooks hooks;
    // The hook holds its own share of told_ instead of this, so it stays valid after the JobPages
    // is gone.
    hooks.note = [told = told_](int page, const std::string& text) { told->note(page, text); };
    scanner.setPageStage(std::make_shared<TreatedPages>(documents_, treatment, std::move(hooks)));
}

void JobPages::leftOut(const std::string& why) {
    told_->write("Page " + std::to_string(told_->scanning) + " left out as blank: " + why);
}

void JobPages::Told::note(int page, const std::string& text) const {
    if (page == 0) {
        write("Document: " + text);
        return;
    }
    // A file of one page (an image of its own) is the page being acquired; a document's pages
    // are numbered from its first.
    const bool inDocument = page <= static_cast<int>(documentPages.size());
    // If page 2 of three was left out, documentPages is {1, 3} and the document's page 2 is told
    // as page 3.
    const int number = inDocument ? documentPages[static_cast<std::size_t>(page) - 1] : scanning;
    write("Page " + std::to_string(number) + ": " + text);
}

void JobPages::Told::write(const std::string& text) const {
    // An empty std::function would throw when called.
    if (log) {
        log(text);
    }
}

}  // namespace norvane::server
