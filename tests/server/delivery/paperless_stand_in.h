#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace norvane::testing {

// A stand-in of paperless-ngx's upload, POST /api/documents/post_document/, on loopback: it
// answers 401 to a request without "Authorization: Token <token>", 400 to one whose multipart
// form has no "document" file, the scripted statuses (a server failing for a while) to the next
// requests, and 200 with a task id otherwise, keeping what it received.
class PaperlessStandIn {
  public:
    struct Upload {
        std::string filename;
        std::string contentType;
        std::string content;
        std::vector<std::string> tags;
        std::string correspondent;
        std::string documentType;
        bool expectContinue = false;
        std::chrono::steady_clock::time_point received;
    };

    explicit PaperlessStandIn(std::string token, std::deque<int> scriptedStatuses = {});
    ~PaperlessStandIn();
    PaperlessStandIn(const PaperlessStandIn&) = delete;
    PaperlessStandIn& operator=(const PaperlessStandIn&) = delete;

    std::string url() const;
    std::vector<Upload> uploads() const;
    int requests() const;
    int refusedForToken() const;

  private:
    const std::string token_;
    std::unique_ptr<httplib::Server> server_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::deque<int> scripted_;
    std::vector<Upload> uploads_;
    int requests_ = 0;
    int refusedForToken_ = 0;
    std::thread thread_;
};

}  // namespace norvane::testing
