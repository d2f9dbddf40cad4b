/*
 * Checks that ReadFileVersion() returns the version embedded in this test program, and an empty
 * string instead of an error for a text file, a missing path and a program that carries none.
 */
#include "common/file_version.h"

#include <gtest/gtest.h>

#include <fstream>

namespace norvane {
namespace {

TEST(ReadFileVersionTest, ReadsTheVersionEmbeddedAtBuildTime) {
    EXPECT_EQ(ReadFileVersion(currentExecutablePath()), "9.8.7.6");
}

TEST(ReadFileVersionTest, EmptyForFilesWithoutOne) {
    const auto text = std::filesystem::temp_directory_path() / "norvane_not_elf.txt";
    std::ofstream(text) << "not a program";
    EXPECT_EQ(ReadFileVersion(text), "");
    std::filesystem::remove(text);
    EXPECT_EQ(ReadFileVersion("/nonexistent/program"), "");
    EXPECT_EQ(ReadFileVersion("/bin/sh"), "");
}

}  // namespace
}  // namespace norvane
