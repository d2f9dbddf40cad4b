#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace norvane::server::delivery {

// libcurl's MIME parts and header lists, freed with the scope that made them.
struct CurlMimeFree {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
struct CurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlMime = std::unique_ptr<curl_mime, CurlMimeFree>;
using CurlList = std::unique_ptr<curl_slist, CurlListFree>;

// One libcurl transfer with what every transfer of ours needs: no signals (it runs on a thread of
// a program with many), no redirects, only the protocols named, a bound on connecting and on a
// transfer that makes no progress, and an end soon after `stop` is requested. The answer's first
// 4 KB are kept for the message of a failure.
class CurlTransfer {
  public:
    static constexpr long kConnectSeconds = 15;
    static constexpr long kStalledSeconds = 60;

    CurlTransfer(const char* protocols, std::stop_token stop);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* handle() const { return curl_; }
    // Nothing when the transfer went through; otherwise why not.
    std::optional<std::string> perform();
    // The server's answer code (HTTP status, SMTP reply).
    long responseCode() const;
    const std::string& answer() const { return answer_; }

  private:
    static int progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    static size_t keepAnswer(char* data, size_t size, size_t count, void* self);

    CURL* curl_;
    std::stop_token stop_;
    char error_[CURL_ERROR_SIZE] = {};
    std::string answer_;
};

}  // namespace norvane::server::delivery
