/*
 * Turns the press of a scanner's button into a scan and hands the pages to the destination of the
 * button's preset. `run` checks the destination and its spool, lets the claim go on as the job's,
 * sets the page stage through `treatPages` and scans into the job folder. The files are then
 * handed over, or put in a folder by `setAside` when the hand-over is refused, or removed when an
 * exception ends the job. The caller gets no result; outcomes go to the log.
 */
#include "server/shell/button_jobs.h"

#include <chrono>
#include <ctime>
#include <system_error>

#include "common/caught_fault.h"
#include "common/job_folder.h"
#include "server/buttons/button_scan.h"
#include "server/documents/treated_pages.h"

namespace norvane::server {

namespace {

std::string pagesText(int pages) {
    return std::to_string(pages) + (pages == 1 ? " page" : " pages");
}

std::string namesText(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text;
}

// The error_code form lets the loop go on past a file that cannot be removed, and does not throw
// inside the handler that calls this.
void removeAll(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
    }
}

}  // namespace

ButtonJobs::ButtonJobs(ScannerAccess& scanner, ScannerClaim& claim,
                       delivery::Deliveries& deliveries, const DeliverySettings& settings,
                       const NamedScanners& names, std::filesystem::path undelivered, LogWriter log,
                       std::shared_ptr<DocumentStage> documents)
    : scanner_(scanner),
      claim_(claim),
      deliveries_(deliveries),
      settings_(settings),
      names_(names),
      undelivered_(std::move(undelivered)),
      log_(std::move(log)),
      documents_(std::move(documents)) {}

void ButtonJobs::run(const buttons::ButtonPress& press) {
    const buttons::ButtonPreset& preset = press.mapping.preset;
    const std::string scanner = names_.shownName(press.device);
    const std::string job = "Button job " + press.mapping.name + " on " + scanner;
    const delivery::ReadyDestination* destination = settings_.destination(preset.destination);
    if (destination == nullptr) {
        log_(job + ": there is no destination " + preset.destination);
        return;
    }
    // A spool exactly at its limit counts as full. One just below it lets the scan go ahead, so
    // the hand-over can still be refused afterwards.
    if (deliveries_.spooledBytes(preset.destination) >= destination->settings.spoolLimitBytes) {
        log_(job + ": not scanned, the spool of " + preset.destination +
             " is full; its jobs are delivered first");
        return;
    }
    // Comes after both checks, so a refused press does not turn the poll's claim into a job's.
    claim_.continueAs(ScannerUser::ButtonJob,
                      "the button job " + press.mapping.name + " on " + press.device);
    std::vector<std::filesystem::path> files;
    try {
        const buttons::PresetSettings settings = buttons::presetSettings(
            scanner_, preset, delivery::formatName(destination->settings.format));
        log_(job + " started: " + settings.text() + ", to " + preset.destination);
        const std::size_t number = ++jobs_;
        // The stage has to be on the scanner before the scan begins, since the pages pass through
        // it as they are scanned.
        const bool treated = treatPages(job, destination->settings);
        const buttons::ButtonScan scan = buttons::scanPreset(
            scanner_, settings, jobFolder(), "button-job-" + std::to_string(number), press.stop);
        if (treated) {
            // The stage is the job's: the device's next user sets its own.
            scanner_.setPageStage(nullptr);
        }
        // The list is filled only once the scan has returned, so for an exception before this the
        // handler below has no files to remove.
        files = scan.files;
        // A scan can fail and still have files: these are handed over all the same, and the note
        // adds the failure to the log entry.
        const std::string note = scan.failure.empty() ? "" : " (" + scan.failure + ")";
        if (files.empty()) {
            log_(job + ": nothing scanned" + note);
            return;
        }
        delivery::JobFacts facts;
        facts.who = "the button " + press.mapping.name;
        facts.scanner = scanner;
        std::vector<delivery::HandedFile> handed;
        for (std::size_t i = 0; i < files.size(); ++i) {
            handed.push_back({files[i], static_cast<int>(i) + 1});
        }
        const delivery::HandOver over =
            deliveries_.handOver(preset.destination, facts, handed, delivery::Handing::Move);
        if (over.accepted) {
            log_(job + ": " + pagesText(scan.pages) + " handed over to " + preset.destination +
                 " as " + namesText(over.names) + note);
            files.clear();
            return;
        }
        std::string kept;
        // Caught here because the outer handler removes the files: a failure to set them aside
        // must not cost the scan.
        try {
            kept = setAside(files).string();
        } catch (const std::exception& failure) {
            kept = files.front().parent_path().string() + " until the server stops (" +
                   failure.what() + ")";
        }
        log_(job + ": " + over.message + "; the scan is kept in " + kept);
        files.clear();
    } catch (...) {
        log_(job + " failed: " + caughtFaultText());
        removeAll(files);
    }
}

bool ButtonJobs::treatPages(const std::string& job, const delivery::Destination& destination) {
    if (!documents_) {
        return false;
    }
    // The destination can add a text layer to what the scanner's settings ask, but cannot take one
    // away.
    PageTreatment treatment = pageTreatmentOf(scanner_.documentSettings());
    treatment.searchable = treatment.searchable || destination.searchable;
    if (!treatment.searchable && !treatment.straighten && !treatment.crop && !treatment.orient) {
        return false;
    }
    TreatedPageHooks hooks;
    // The hook holds copies of the log writer and the job's name, as the stage goes on using it
    // after this method has returned. Page 0 stands for the document as a whole.
    hooks.note = [log = log_, job](int page, const std::string& text) {
        log(job + (page == 0 ? ", document: " : ", page " + std::to_string(page) + ": ") + text);
    };
    scanner_.setPageStage(std::make_shared<TreatedPages>(documents_, treatment, std::move(hooks)));
    return true;
}

std::filesystem::path ButtonJobs::setAside(const std::vector<std::filesystem::path>& files) const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // The `_r` form fills this local variable instead of a static one that other threads may
    // overwrite.
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    std::filesystem::path folder = undelivered_ / "button jobs" / stamp;
    // Jobs set aside within the same second share a stamp: the second gets the suffix `-2`, the
    // third `-3`.
    for (int n = 2; std::filesystem::exists(folder); ++n) {
        folder = undelivered_ / "button jobs" / (std::string(stamp) + "-" + std::to_string(n));
    }
    std::filesystem::create_directories(folder);
    for (const auto& file : files) {
        const std::filesystem::path target = folder / file.filename();
        std::error_code renamed;
        std::filesystem::rename(file, target, renamed);
        // A rename fails between file systems, for one. The copy comes before the removal, so a
        // copy that throws leaves the source file in place.
        if (renamed) {
            std::filesystem::copy_file(file, target);
            std::filesystem::remove(file);
        }
    }
    return folder;
}

}  // namespace norvane::server
