#include "server/delivery/curl_transfer.h"

#include <mutex>
#include <stdexcept>

namespace norvane::server::delivery {

namespace {

constexpr std::size_t kKeptAnswer = 4096;

void startCurl() {
    static std::once_flag started;
    std::call_once(started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

CurlTransfer::CurlTransfer(const char* protocols, std::stop_token stop) : stop_(std::move(stop)) {
    startCurl();
    curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        throw std::runtime_error("libcurl could not start a transfer");
    }
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, error_);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
    curl_easy_setopt(curl_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl_, CURLOPT_XFERINFOFUNCTION, &CurlTransfer::progress);
    curl_easy_setopt(curl_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlTransfer::keepAnswer);
    curl_easy_setopt(curl_, CURLOPT_WRITEDATA, this);
}

CurlTransfer::~CurlTransfer() {
    curl_easy_cleanup(curl_);
}

std::optional<std::string> CurlTransfer::perform() {
    error_[0] = '\0';
    answer_.clear();
    const CURLcode result = curl_easy_perform(curl_);
    if (result == CURLE_OK) {
        return std::nullopt;
    }
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        return "the server stops";
    }
    return error_[0] != '\0' ? std::string(error_) : std::string(curl_easy_strerror(result));
}

long CurlTransfer::responseCode() const {
    long code = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &code);
    return code;
}

int CurlTransfer::progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CurlTransfer*>(self)->stop_.stop_requested() ? 1 : 0;
}

size_t CurlTransfer::keepAnswer(char* data, size_t size, size_t count, void* self) {
    auto& answer = static_cast<CurlTransfer*>(self)->answer_;
    const size_t bytes = size * count;
    if (answer.size() < kKeptAnswer) {
        answer.append(data, std::min(bytes, kKeptAnswer - answer.size()));
    }
    return bytes;
}

}  // namespace norvane::server::delivery
