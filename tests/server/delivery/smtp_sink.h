#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace norvane::testing {

// The SMTP server of smtp_sink.py on a loopback port of its own, keeping what it receives in
// `folder`; with a login, it requires it. Nothing when python3 or aiosmtpd is missing (the
// reason in `why`).
class SmtpSink {
  public:
    static std::optional<SmtpSink> start(const std::filesystem::path& folder, std::string& why,
                                         const std::string& login = {},
                                         const std::string& password = {});
    SmtpSink(SmtpSink&& other) noexcept;
    SmtpSink& operator=(SmtpSink&&) = delete;
    ~SmtpSink();

    // "127.0.0.1:PORT"
    std::string server() const;
    // The N-th message received (from 1): the path of its .eml once it is whole.
    std::filesystem::path message(int n) const;
    std::filesystem::path attachments(int n) const;
    std::filesystem::path envelope(int n) const;

  private:
    SmtpSink(pid_t pid, int input, int port, std::filesystem::path folder)
        : pid_(pid), input_(input), port_(port), folder_(std::move(folder)) {}

    pid_t pid_ = -1;
    int input_ = -1;
    int port_ = 0;
    std::filesystem::path folder_;
};

}  // namespace norvane::testing
