/*
 * Checks password hashing as a round trip: a hash made here must be recognised as one, admit the
 * password it came from and refuse near misses, while other crypt formats and cut-off hashes are
 * turned away.
 */
#include "server/web/password_hash.h"

#include <gtest/gtest.h>

namespace norvane::server::web {
namespace {

TEST(PasswordHash, AHashAdmitsItsPasswordOnly) {
    const std::string hash = hashPassword("correct horse");
    EXPECT_TRUE(hash.starts_with("$y$")) << hash;
    EXPECT_TRUE(isPasswordHash(hash));
    EXPECT_TRUE(passwordMatches("correct horse", hash));
    // Empty, one character short, one blank too many, another case: a comparison that truncated,
    // trimmed or folded case would let one of these through.
    for (const char* wrong : {"", "correct hors", "correct horse ", "Correct horse"}) {
        EXPECT_FALSE(passwordMatches(wrong, hash)) << wrong;
    }
    // A fresh salt every time: the same password gives another hash.
    EXPECT_NE(hashPassword("correct horse"), hash);
}

TEST(PasswordHash, OnlyWholeYescryptHashesAreTaken) {
    const std::string hash = hashPassword("x");
    const std::string sha512 =
        "$6$saltsalt$qFmFH.bQmmtXzyBY0s9v7Oicd2z4XSIecDzlB5KiA2/jctKu9YterLp8wwnSq.qc."
        "eoxqOmSuNp2xS0ktL3nh/";
    const struct {
        std::string text;
        bool taken;
    } cases[] = {
        {hash, true},
        {sha512, false},                               // SHA-512 crypt: not memory-hard
        {hash.substr(0, hash.rfind('$')), false},      // the setting without the hash
        {hash.substr(0, hash.rfind('$') + 1), false},  // and with its '$'
        {hash + " ", false},
        {"plain password", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPasswordHash(c.text), c.taken) << c.text;
    }
    // Text that isPasswordHash refuses must not admit anyone through passwordMatches either.
    EXPECT_FALSE(passwordMatches("x", sha512));
}

}  // namespace
}  // namespace norvane::server::web
