/*
 * Tests the two halves of setting up a web login: a command that turns a typed password into a
 * printed hash, and a parser that takes "name hash" apart. The second test joins them, feeding the
 * printed hash back through the parser.
 */
#include "server/shell/web_login_setup.h"

#include <gtest/gtest.h>

#include <sstream>

#include "server/web/password_hash.h"

namespace norvane::server {
namespace {

// Blanks and tabs between name and hash are skipped, but a blank before the name or text after the
// hash makes the entry invalid.
TEST(WebLoginSetup, AWebUserIsANameAndAWholeHash) {
    const std::string hash = web::hashPassword("secret");
    const struct {
        std::string text;
        bool taken;
        std::string why;  // part of the error
    } cases[] = {
        {"anna " + hash, true, ""},
        {"anna \t  " + hash, true, ""},
        {"anna", false, "needs a password hash"},
        {"anna secret", false, "needs a password hash"},
        {"anna " + hash + " extra", false, "needs a password hash"},
        {"an=na " + hash, false, "Not a web user's name"},
        {" " + hash, false, "Not a web user's name"},
    };
    for (const auto& c : cases) {
        std::string why;
        const auto user = parseWebUser(c.text, why);
        EXPECT_EQ(user.has_value(), c.taken) << c.text;
        if (user) {
            EXPECT_EQ(user->name, "anna");
            EXPECT_EQ(user->hash, hash);
        } else {
            // A refusal has to explain itself, so part of the message is compared too.
            EXPECT_NE(why.find(c.why), std::string::npos) << c.text << ": " << why;
        }
    }
}

TEST(WebLoginSetup, TheHashCommandPrintsAHashOfTheFirstLine) {
    std::istringstream in("correct horse\nsomething else\n");
    std::ostringstream out;
    std::ostringstream errors;
    EXPECT_EQ(hashPasswordCommand(in, out, errors, false), 0) << errors.str();
    std::string printed = out.str();
    ASSERT_TRUE(printed.ends_with('\n'));
    // The line end belongs to the output, not to the hash, and would spoil the comparison.
    printed.pop_back();
    EXPECT_TRUE(web::passwordMatches("correct horse", printed)) << printed;
    std::string why;
    EXPECT_TRUE(parseWebUser("anna " + printed, why)) << why;

    // No input at all and an empty first line both give status 2 and print no hash.
    for (const char* nothing : {"", "\n"}) {
        std::istringstream empty(nothing);
        std::ostringstream none;
        EXPECT_EQ(hashPasswordCommand(empty, none, errors, false), 2);
        EXPECT_TRUE(none.str().empty());
    }
}

}  // namespace
}  // namespace norvane::server
