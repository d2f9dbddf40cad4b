#pragma once

#include <istream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "server/web/web_logins.h"

namespace norvane::server {

// A `web-user` setting, "NAME HASH" (a name of letters, digits and . _ @ -, blanks, a yescrypt
// hash as --hash-password prints it): the user, or nothing with `why` set.
std::optional<web::WebUser> parseWebUser(std::string_view text, std::string& why);

// `PROGRAM --hash-password`: reads a password from `in` (on a terminal asked twice, without
// echo; otherwise its first line), and writes its hash to `out` and what went wrong to `errors`.
// The exit code.
int hashPasswordCommand(std::istream& in, std::ostream& out, std::ostream& errors, bool terminal);

// The command above when the arguments are "--hash-password" alone, on the standard streams;
// nothing for any other arguments.
std::optional<int> serveAsPasswordHasher(int argc, char* argv[]);

}  // namespace norvane::server
