#include "server/http/growing_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace norvane::server::http {
namespace {

// A page past 2 GiB (a large colour page at a high resolution) is read where a client asks,
// beyond what a 32-bit offset reaches: a part across 2 GiB and the part at its end.
TEST(GrowingFileTest, PartsOfAFilePast2GiBAreReadWhereTheyLie) {
    constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
    constexpr std::uint64_t kSize = 2 * kGiB + kGiB / 2;
    const auto path = std::filesystem::temp_directory_path() /
                      ("growing-file-large-" + std::to_string(::getpid()) + ".bmp");
    // Sparse but for two marks, made through the system's 64-bit calls whatever offsets the
    // code under test was built with.
    const int fd =
        ::open64(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_LARGEFILE, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate64(fd, static_cast<off64_t>(kSize)), 0);
    ASSERT_EQ(::pwrite64(fd, "across", 6, static_cast<off64_t>(2 * kGiB - 3)), 6);
    ASSERT_EQ(::pwrite64(fd, "end", 3, static_cast<off64_t>(kSize - 3)), 3);
    ::close(fd);
    GrowingFile file(path);
    file.complete();

    struct Case {
        std::uint64_t offset;
        std::string expected;
    };
    for (const auto& [offset, expected] : {Case{2 * kGiB - 3, "across"}, Case{kSize - 3, "end"}}) {
        GrowingFileReader reader(file, offset, expected.size());
        std::string read(expected.size(), '\0');
        const GrowingFileReader::Read got = reader.read(read.data(), read.size());
        EXPECT_EQ(got.status, GrowingFileReader::Status::Data) << offset;
        EXPECT_TRUE(got.last) << offset;
        EXPECT_EQ(read, expected) << offset;
    }
    // Read to its end, the file ends there.
    GrowingFileReader toEnd(file, kSize - 3, std::nullopt);
    char tail[16];
    EXPECT_EQ(toEnd.read(tail, sizeof tail).bytes, 3U);
    EXPECT_EQ(toEnd.read(tail, sizeof tail).status, GrowingFileReader::Status::End);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace norvane::server::http
