/*
 * Posts a job's files one by one to a paperless-ngx server over HTTP. send walks the job's record,
 * hands each file still to be delivered to post and marks it once post succeeds; the first failure
 * ends the attempt. post builds a new transfer, form and header list for its one file, and turns
 * the transfer's result and the HTTP status into a SendOutcome.
 */
#include "server/delivery/paperless_sender.h"

#include <string.h>

#include <memory>

#include "server/delivery/curl_transfer.h"

namespace norvane::server::delivery {

namespace {

void addField(curl_mime* form, const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, name);
    curl_mime_data(part, value.c_str(), CURL_ZERO_TERMINATED);
}

// The answer as one short line for the log.
std::string shortAnswer(const std::string& answer) {
    // Only the first 200 bytes are looked at. The cast keeps UTF-8 bytes, which are negative where
    // char is signed, from being taken for control characters.
    std::string line;
    for (const char c : answer.substr(0, 200)) {
        line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    }
    return line;
}

}  // namespace

PaperlessSender::PaperlessSender(const ReadyDestination& destination)
    : destination_(destination), endpoint_(destination.settings.url) {
    // Slashes at the end go first, so that a url ending in "/docs//" gives
    // "/docs/api/documents/post_document/" without a doubled slash.
    while (!endpoint_.empty() && endpoint_.back() == '/') {
        endpoint_.pop_back();
    }
    endpoint_ += "/api/documents/post_document/";
}

SendOutcome PaperlessSender::send(SpoolRecord& job, std::stop_token stop) {
    std::string answers;
    for (SpooledFile& file : job.files) {
        if (file.delivered) {
            continue;
        }
        SendOutcome outcome = post(file, stop);
        if (!outcome.delivered) {
            return outcome;
        }
        // The mark is set in the caller's record and so outlasts a later failure: with files 1 and
        // 2 taken and 3 refused, the next call with that record posts only 3.
        file.delivered = true;
        answers += (answers.empty() ? "" : ", ") + outcome.detail;
    }
    return {true, answers};
}

SendOutcome PaperlessSender::post(const SpooledFile& file, std::stop_token stop) const {
    CurlTransfer transfer("http,https", stop);
    CURL* curl = transfer.handle();
    CurlMime form(curl_mime_init(curl));
    curl_mimepart* document = curl_mime_addpart(form.get());
    curl_mime_name(document, "document");
    if (curl_mime_filedata(document, file.path.c_str()) != CURLE_OK) {
        return {false, "cannot read " + file.path.string()};
    }
    curl_mime_filename(document, std::filesystem::path(file.name).filename().c_str());
    curl_mime_type(document, std::string(mediaTypeOfName(file.name)).c_str());
    const Destination& settings = destination_.settings;
    // The field is repeated for each tag: tags 3 and 7 give two "tags" fields.
    for (const std::int64_t tag : settings.tags) {
        addField(form.get(), "tags", std::to_string(tag));
    }
    if (settings.correspondent) {
        addField(form.get(), "correspondent", std::to_string(*settings.correspondent));
    }
    if (settings.documentType) {
        addField(form.get(), "document_type", std::to_string(*settings.documentType));
    }
    std::string authorization = "Authorization: Token " + destination_.secret;
    // curl_slist_append copies the string, so the local one that holds the token can be wiped
    // right after.
    CurlList headers(curl_slist_append(nullptr, authorization.c_str()));
    ::explicit_bzero(authorization.data(), authorization.size());
    curl_slist_append(headers.get(), "Expect:");
    curl_slist_append(headers.get(), "Accept: application/json");
    curl_easy_setopt(curl, CURLOPT_URL, endpoint_.c_str());
    // libcurl keeps a pointer to the list and does not copy it, so headers must live until perform
    // has returned.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(curl, CURLOPT_MIMEPOST, form.get());
    if (const auto failure = transfer.perform()) {
        return {false, "paperless-ngx at " + settings.url + " was not reached: " + *failure};
    }
    const long status = transfer.responseCode();
    if (status < 200 || status > 299) {
        return {false,
                "paperless-ngx answered " + std::to_string(status) + " for " + file.name +
                    (transfer.answer().empty() ? "" : ": " + shortAnswer(transfer.answer()))};
    }
    return {true, "paperless-ngx task " + shortAnswer(transfer.answer())};
}

}  // namespace norvane::server::delivery
