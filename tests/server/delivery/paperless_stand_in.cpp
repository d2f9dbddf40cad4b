#include "tests/server/delivery/paperless_stand_in.h"

#include <httplib.h>

namespace norvane::testing {

PaperlessStandIn::PaperlessStandIn(std::string token, std::deque<int> scriptedStatuses)
    : token_(std::move(token)),
      server_(std::make_unique<httplib::Server>()),
      scripted_(std::move(scriptedStatuses)) {
    server_->Post("/api/documents/post_document/", [this](const httplib::Request& request,
                                                          httplib::Response& response) {
        std::lock_guard lock(mutex_);
        ++requests_;
        if (request.get_header_value("Authorization") != "Token " + token_) {
            ++refusedForToken_;
            response.status = 401;
            response.set_content(R"({"detail":"Invalid token."})", "application/json");
            return;
        }
        if (!request.has_file("document") || request.get_file_value("document").filename.empty()) {
            response.status = 400;
            response.set_content(R"({"document":["No file was submitted."]})", "application/json");
            return;
        }
        if (!scripted_.empty()) {
            response.status = scripted_.front();
            scripted_.pop_front();
            response.set_content("Server Error", "text/plain");
            return;
        }
        const auto document = request.get_file_value("document");
        Upload upload{document.filename,
                      document.content_type,
                      document.content,
                      {},
                      {},
                      {},
                      request.has_header("Expect"),
                      std::chrono::steady_clock::now()};
        const auto tags = request.files.equal_range("tags");
        for (auto tag = tags.first; tag != tags.second; ++tag) {
            upload.tags.push_back(tag->second.content);
        }
        if (request.has_file("correspondent")) {
            upload.correspondent = request.get_file_value("correspondent").content;
        }
        if (request.has_file("document_type")) {
            upload.documentType = request.get_file_value("document_type").content;
        }
        uploads_.push_back(std::move(upload));
        response.set_content("\"a3c5e1b0-" + std::to_string(uploads_.size()) + "\"",
                             "application/json");
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) {
        std::this_thread::yield();
    }
}

PaperlessStandIn::~PaperlessStandIn() {
    server_->stop();
    thread_.join();
}

std::string PaperlessStandIn::url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::vector<PaperlessStandIn::Upload> PaperlessStandIn::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

int PaperlessStandIn::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int PaperlessStandIn::refusedForToken() const {
    std::lock_guard lock(mutex_);
    return refusedForToken_;
}

}  // namespace norvane::testing
