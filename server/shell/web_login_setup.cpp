/*
 * Turns a password into the hash for a web-user setting, and splits such a setting back into name
 * and hash. The command runs from serveAsPasswordHasher, which finds out whether standard input is
 * a terminal, through hashPasswordCommand to askedLine. Prompts and messages go to the error
 * stream, so that the output carries the hash alone. Exit code 2 stands for unusable input, 1 for
 * a hash that could not be made or written.
 */
#include "server/shell/web_login_setup.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <iostream>

#include "server/web/password_hash.h"

namespace norvane::server {

namespace {

// Turns the terminal's echo off while it lives.
class NoEcho {
  public:
    NoEcho() : saved_{}, changed_(::tcgetattr(STDIN_FILENO, &saved_) == 0) {
        if (changed_) {
            termios quiet = saved_;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // From here changed_ says whether echo was really switched off, so the destructor
            // restores nothing it did not change. TCSAFLUSH also drops input typed ahead.
            changed_ = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
        }
    }
    ~NoEcho() {
        if (changed_) {
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_);
        }
    }
    NoEcho(const NoEcho&) = delete;
    NoEcho& operator=(const NoEcho&) = delete;

  private:
    // Must stay declared before changed_, whose initializer fills it: in the other order saved_{}
    // would wipe what tcgetattr read.
    termios saved_;
    bool changed_;
};

std::optional<std::string> askedLine(std::istream& in, std::ostream& errors, const char* prompt,
                                     bool terminal) {
    std::string line;
    if (terminal) {
        errors << prompt << std::flush;
        const NoEcho quiet;
        std::getline(in, line);
        // The user's Enter was not echoed either, so the line break is written here.
        errors << "\n";
    } else {
        std::getline(in, line);
    }
    // A last line without a newline still counts, as it has text. An empty line comes back as an
    // empty string, which the caller refuses.
    if (!in && line.empty()) {
        return std::nullopt;
    }
    return line;
}

}  // namespace

std::optional<web::WebUser> parseWebUser(std::string_view text, std::string& why) {
    const auto blank = text.find_first_of(" \t");
    const std::string_view name = text.substr(0, blank);
    // In "ann  HASH" blank is 3 and hashAt is 5. With a name alone hashAt is npos and the hash
    // stays empty, which the check below refuses.
    const auto hashAt =
        blank == std::string_view::npos ? blank : text.find_first_not_of(" \t", blank);
    const std::string_view hash =
        hashAt == std::string_view::npos ? std::string_view() : text.substr(hashAt);
    if (!web::isWebUserName(name)) {
        why = "Not a web user's name (1 to 64 letters, digits and . _ @ -): " + std::string(name);
        return std::nullopt;
    }
    if (!web::isPasswordHash(hash)) {
        why = "The web user " + std::string(name) +
              " needs a password hash as NorvaneProSRV --hash-password prints it ($y$...)";
        return std::nullopt;
    }
    return web::WebUser{std::string(name), std::string(hash)};
}

int hashPasswordCommand(std::istream& in, std::ostream& out, std::ostream& errors, bool terminal) {
    const auto password = askedLine(in, errors, "Password: ", terminal);
    if (!password || password->empty()) {
        errors << "No password was given\n";
        return 2;
    }
    if (terminal) {
        const auto again = askedLine(in, errors, "The same password again: ", terminal);
        if (!again || *again != *password) {
            errors << "The passwords differ: nothing was made\n";
            return 2;
        }
    }
    try {
        out << web::hashPassword(*password) << std::endl;
    } catch (const std::exception& error) {
        errors << "The password could not be hashed: " << error.what() << "\n";
        return 1;
    }
    // The endl above has flushed, so a failed write shows in the stream's state.
    return out ? 0 : 1;
}

std::optional<int> serveAsPasswordHasher(int argc, char* argv[]) {
    if (argc != 2 || std::strcmp(argv[1], "--hash-password") != 0) {
        return std::nullopt;
    }
    return hashPasswordCommand(std::cin, std::cout, std::cerr, ::isatty(STDIN_FILENO) == 1);
}

}  // namespace norvane::server
