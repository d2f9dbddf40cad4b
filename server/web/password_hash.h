#pragma once

#include <string>
#include <string_view>

namespace norvane::server::web {

// Passwords of the web page's users, kept as yescrypt hashes (libcrypt, the hashes of the
// system's own accounts): memory-hard, so that a stolen settings file costs a guesser memory as
// well as time for every guess. The cost is libcrypt's default (16 MiB and some 15 ms a hash on
// a desktop processor), which a hash carries in its text, so hashes made at another cost (with
// mkpasswd, say) are checked at theirs.

// A new hash of `password` with a fresh random salt. Throws std::runtime_error when the system
// gives no random salt or cannot hash.
std::string hashPassword(std::string_view password);

// Whether `password` is the one `hash` was made of; false for a hash of another form.
bool passwordMatches(std::string_view password, const std::string& hash);

// Whether `text` is a yescrypt hash ("$y$..."); hashes of other methods, weaker ones among them,
// are refused.
bool isPasswordHash(std::string_view text);

}  // namespace norvane::server::web
