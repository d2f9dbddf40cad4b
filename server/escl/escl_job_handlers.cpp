// The eSCL service's requests for jobs: making one, its pages, its image size, its end.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "server/escl/byte_range.h"
#include "server/escl/escl_answers.h"
#include "server/escl/escl_documents.h"
#include "server/escl/escl_service.h"
#include "server/escl/job_status.h"
#include "server/escl/scan_settings_xml.h"
#include "server/http/origin.h"
#include "server/scanning/settings_fit.h"

namespace norvane::server::escl {

namespace {

using scanning::PageJob;

// How long a request for part of a page waits for the page to be whole.
constexpr std::chrono::minutes kLongestPageWait{10};

// The page's document format, from the extension the scanner layer wrote it with.
const char* contentTypeOf(const std::filesystem::path& page) {
    const std::string extension = page.extension().string();
    return extension == ".png"   ? "image/png"
           : extension == ".pdf" ? "application/pdf"
                                 : "image/jpeg";
}

// A transfer of a page, counted at its job from the page's begin until the transfer ends, sent
// whole or not, or is given up (its connection went while it waited): meanwhile the job keeps
// its page and counts as busy.
class PageTransfer {
  public:
    PageTransfer(const std::shared_ptr<PageJob>& job, std::int32_t number)
        : job_(job), number_(number) {}
    ~PageTransfer() { end(false); }
    PageTransfer(const PageTransfer&) = delete;
    PageTransfer& operator=(const PageTransfer&) = delete;

    void end(bool whole) {
        if (std::exchange(ended_, true)) {
            return;
        }
        if (const auto job = job_.lock()) {
            job->pageSent(number_, whole);
        }
    }

  private:
    std::weak_ptr<PageJob> job_;
    const std::int32_t number_;
    bool ended_ = false;
};

// The part of a whole page that `range` asks for (206), or why there is none.
http::HttpResponse rangeAnswer(const std::shared_ptr<const http::GrowingFile>& file,
                               const std::string& range,
                               const std::shared_ptr<PageTransfer>& transfer) {
    if (file->state() != http::GrowingFile::State::Complete) {
        return http::HttpResponse::text(500, "The page could not be scanned");
    }
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(file->path(), error);
    const std::optional<ByteRange> part = error ? std::nullopt : byteRangeOf(range, size);
    if (!part) {
        http::HttpResponse refused = http::HttpResponse::text(416, "Range not satisfiable");
        refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return refused;
    }
    http::HttpResponse response;
    response.status = 206;
    response.contentType = contentTypeOf(file->path());
    response.growingFile = file;
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.headers.emplace_back("Content-Range", "bytes " + std::to_string(part->first) + "-" +
                                                       std::to_string(part->last) + "/" +
                                                       std::to_string(size));
    response.growingOffset = part->first;
    response.growingLength = part->last - part->first + 1;
    // A part leaves the page to be asked for again.
    response.afterSent = [transfer](bool) { transfer->end(false); };
    return response;
}

// The answer to NextDocument once the page has begun or is known not to come. The page is used
// up only once it went whole; a part of it, or a transfer cut short, leaves it to be asked for
// again. A part is cut from the whole page, whose size is known once it is scanned: until then
// the connection waits, on its own timer.
http::HttpResponse pageAnswer(const std::shared_ptr<PageJob>& job, const PageJob::NextPage& page,
                              const std::string& range) {
    if (page.outcome == PageJob::Outcome::NoMorePages) {
        return http::HttpResponse::text(404, "No further page");
    }
    if (page.outcome == PageJob::Outcome::Failed) {
        return http::HttpResponse::text(500, "The page could not be scanned");
    }
    auto transfer = std::make_shared<PageTransfer>(job, page.number);
    if (!range.empty()) {
        if (page.file->state() != http::GrowingFile::State::Growing) {
            return rangeAnswer(page.file, range, transfer);
        }
        const auto giveUpAt = std::chrono::steady_clock::now() + kLongestPageWait;
        return http::HttpResponse::later(
            [file = page.file, range, transfer, giveUpAt]() -> std::optional<http::HttpResponse> {
                if (file->state() == http::GrowingFile::State::Growing &&
                    std::chrono::steady_clock::now() < giveUpAt) {
                    return std::nullopt;
                }
                return rangeAnswer(file, range, transfer);
            });
    }
    http::HttpResponse response;
    response.contentType = contentTypeOf(page.file->path());
    response.growingFile = page.file;
    response.headers.emplace_back("Accept-Ranges", "bytes");
    response.afterSent = [transfer](bool whole) { transfer->end(whole); };
    return response;
}

}  // namespace

http::HttpResponse EsclService::createJob(const EsclRequest& request) {
    // Settings sent as text or as a form's parts come from a web page, not from a client.
    if (!http::programBodyType(request.http.header("Content-Type"))) {
        return http::HttpResponse::text(415, "The scan settings go as XML");
    }
    std::string error;
    auto settings = parseScanSettings(request.http.body, error);
    if (!settings) {
        return http::HttpResponse::text(400, error);
    }
    const std::string conflict = scanning::settingsConflict(request.device.description, *settings);
    if (!conflict.empty()) {
        return http::HttpResponse::text(409, conflict);
    }
    const std::string& peer = request.http.peer;
    const std::filesystem::path folder = folder_();
    std::error_code missing;
    if (!std::filesystem::is_directory(folder, missing)) {
        return http::HttpResponse::text(500, "There is no folder for the pages");
    }
    const std::string id = scanning::PageJobs::newId();
    if (!claim_.take(ScannerUser::PageJob, "page job " + id + " for " + peer)) {
        return comeBackLater("The scanner is in use");
    }
    writeLog("eSCL job " + id + " from " + peer + " on " + request.device.name + ": " +
             scanning::describeSettings(*settings));
    auto job = std::make_shared<PageJob>(
        id, request.device, *settings, scanner_, claim_, folder,
        [this](std::string_view text) { writeLog(text); }, "eSCL job",
        scanning::PageJobDocuments{documents_, {}, false, false},
        copies_ ? copies_(request.device.name, "the eSCL client " + peer) : nullptr);
    if (!job->started()) {
        return http::HttpResponse::text(500, "The scanner could not be opened");
    }
    jobs_.add(job, peer);
    // Under the address the client used, HTTPS for HTTPS: never sent over to plain HTTP.
    http::HttpResponse response;
    response.status = 201;
    response.headers.emplace_back("Location",
                                  request.clientOrigin + request.base + "/ScanJobs/" + id);
    return response;
}

http::HttpResponse EsclService::nextDocument(const EsclRequest& request, const std::string& jobId) {
    const std::shared_ptr<PageJob> job =
        jobs_.find(jobId, request.device.basePath, request.http.peer);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    const std::string range = request.http.header("Range");
    std::variant<PageJob::NextPage, PageJob::PageAsked> asked = job->askForPage();
    if (const PageJob::NextPage* known = std::get_if<PageJob::NextPage>(&asked)) {
        return pageAnswer(job, *known, range);
    }
    // The device is yet to begin the page: the connection waits for it, no handler thread does.
    return http::HttpResponse::later([job, asked = std::get<PageJob::PageAsked>(asked),
                                      range]() -> std::optional<http::HttpResponse> {
        const std::optional<PageJob::NextPage> outcome = job->pageOutcome(asked);
        if (!outcome) {
            return std::nullopt;
        }
        return pageAnswer(job, *outcome, range);
    });
}

http::HttpResponse EsclService::scanImageInfo(const EsclRequest& request,
                                              const std::string& jobId) {
    const std::shared_ptr<PageJob> job =
        jobs_.find(jobId, request.device.basePath, request.http.peer);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    return xmlAnswer(scanImageInfoDocument(request.base + "/ScanJobs/" + job->id(), job->id(),
                                           job->pixelWidth(), job->pixelHeight(),
                                           job->bytesPerLine()));
}

http::HttpResponse EsclService::deleteJob(const EsclRequest& request, const std::string& jobId) {
    const std::shared_ptr<PageJob> job =
        jobs_.find(jobId, request.device.basePath, request.http.peer);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    if (job->ended()) {
        // Only its page, if any, is left to drop.
        job->end("the client ended it", true);
        http::HttpResponse response = http::HttpResponse::text(200, "");
        response.holdBack = kEndedJobDeleteHoldBack;
        return response;
    }
    // The end waits for a page under way and for the device: on the job's thread, while the
    // connection waits for it.
    job->endInBackground("the client ended it", true);
    return http::HttpResponse::later([job]() -> std::optional<http::HttpResponse> {
        if (job->endingInBackground()) {
            return std::nullopt;
        }
        return http::HttpResponse::text(200, "");
    });
}

}  // namespace norvane::server::escl
