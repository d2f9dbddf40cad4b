// The eSCL service's requests for jobs: making one, its pages, its image size, its end.
#include <memory>
#include <string>
#include <system_error>

#include "server/escl/byte_range.h"
#include "server/escl/escl_answers.h"
#include "server/escl/escl_documents.h"
#include "server/escl/escl_service.h"
#include "server/escl/job_status.h"
#include "server/escl/scan_settings_xml.h"
#include "server/scanning/settings_fit.h"

namespace norvane::server::escl {

namespace {

using scanning::PageJob;

// The page's document format, from the extension the scanner layer wrote it with.
const char* contentTypeOf(const std::filesystem::path& page) {
    const std::string extension = page.extension().string();
    return extension == ".png"   ? "image/png"
           : extension == ".pdf" ? "application/pdf"
                                 : "image/jpeg";
}

}  // namespace

http::HttpResponse EsclService::createJob(const EsclRequest& request) {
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
    const std::string id = scanning::PageJobs::newId();
    if (!claim_.take(ScannerUser::PageJob, "page job " + id + " for " + peer)) {
        return comeBackLater("The scanner is in use");
    }
    writeLog("eSCL job " + id + " from " + peer + " on " + request.device.name + ": " +
             scanning::describeSettings(*settings));
    auto job = std::make_shared<PageJob>(id, request.device, *settings, scanner_, claim_, folder_,
                                         [this](std::string_view text) { writeLog(text); });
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
    const std::shared_ptr<PageJob> job = jobs_.find(jobId, request.device.basePath);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    jobs_.markAsked(jobId);
    const PageJob::NextPage page = job->nextDocument();
    if (page.outcome == PageJob::Outcome::NoMorePages) {
        return http::HttpResponse::text(404, "No further page");
    }
    if (page.outcome == PageJob::Outcome::Failed) {
        return http::HttpResponse::text(500, "The page could not be scanned");
    }
    http::HttpResponse response;
    response.contentType = contentTypeOf(page.file->path());
    response.growingFile = page.file;
    response.headers.emplace_back("Accept-Ranges", "bytes");
    // The page is used up only once it went whole; a part of it, or a transfer cut short,
    // leaves it to be asked for again.
    bool partial = false;
    if (const std::string range = request.http.header("Range"); !range.empty()) {
        // A part is cut from the whole page: its size is known once it is scanned.
        if (page.file->awaitEnd(kLongestPageWait) != http::GrowingFile::State::Complete) {
            job->pageSent(page.number, false);
            return http::HttpResponse::text(500, "The page could not be scanned");
        }
        std::error_code error;
        const std::uint64_t size = std::filesystem::file_size(page.file->path(), error);
        const std::optional<ByteRange> part = error ? std::nullopt : byteRangeOf(range, size);
        if (!part) {
            job->pageSent(page.number, false);
            http::HttpResponse refused = http::HttpResponse::text(416, "Range not satisfiable");
            refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
            return refused;
        }
        response.status = 206;
        response.headers.emplace_back("Content-Range", "bytes " + std::to_string(part->first) +
                                                           "-" + std::to_string(part->last) + "/" +
                                                           std::to_string(size));
        response.growingOffset = part->first;
        response.growingLength = part->last - part->first + 1;
        partial = true;
    }
    response.afterSent = [weak = std::weak_ptr<PageJob>(job), number = page.number,
                          partial](bool whole) {
        if (const auto sentFor = weak.lock()) {
            sentFor->pageSent(number, whole && !partial);
        }
    };
    return response;
}

http::HttpResponse EsclService::scanImageInfo(const EsclRequest& request,
                                              const std::string& jobId) {
    const std::shared_ptr<PageJob> job = jobs_.find(jobId, request.device.basePath);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    return xmlAnswer(scanImageInfoDocument(request.base + "/ScanJobs/" + job->id(),
                                           jobUuid(job->id()), job->pixelWidth(),
                                           job->pixelHeight(), job->bytesPerLine()));
}

http::HttpResponse EsclService::deleteJob(const EsclRequest& request, const std::string& jobId) {
    const std::shared_ptr<PageJob> job = jobs_.find(jobId, request.device.basePath);
    if (!job) {
        return http::HttpResponse::text(404, "No such job");
    }
    const bool endedBefore = job->ended();
    job->end("the client ended it", true);
    http::HttpResponse response = http::HttpResponse::text(200, "");
    if (endedBefore) {
        response.holdBack = kEndedJobDeleteHoldBack;
    }
    return response;
}

}  // namespace norvane::server::escl
