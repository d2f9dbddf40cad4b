// Files past 2 GiB, which a 32-bit system (armhf) handles only with 64-bit file offsets: a page
// file of that size is measured, sent and stored whole, and an activity log that grew that large
// is still replaced by a new one. The test makes and reads its files through the system's 64-bit
// calls, whatever offsets the code under test was built with.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "common/activity_log.h"
#include "common/own_file.h"
#include "common/tcp_listener.h"
#include "common/tcp_stream.h"
#include "common/wire.h"

namespace norvane {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
// 2.5 GiB: past what a 32-bit offset reaches, and past 2^31 by far more than one write.
constexpr std::uint64_t kLargeSize = 2 * kGiB + kGiB / 2;

// Where marks stand in a large file: its start, across 2 GiB, and its end.
constexpr std::array<std::uint64_t, 3> kMarkOffsets = {0, 2 * kGiB - 4, kLargeSize - 8};

std::string markAt(std::uint64_t offset) {
    std::string mark(8, '\0');
    for (int i = 0; i < 8; ++i) {
        mark[static_cast<std::size_t>(i)] = static_cast<char>('A' + (offset >> (i * 4)) % 26);
    }
    return mark;
}

class LargeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() /
                  ("norvane-large-file-test-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // A file of `size` bytes that takes no room but for its marks.
    fs::path sparseFile(const std::string& name, std::uint64_t size) const {
        const fs::path path = folder_ / name;
        const int fd =
            ::open64(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_LARGEFILE, 0600);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(::ftruncate64(fd, static_cast<off64_t>(size)), 0) << std::strerror(errno);
        for (const std::uint64_t offset : kMarkOffsets) {
            if (offset + 8 <= size) {
                const std::string mark = markAt(offset);
                EXPECT_EQ(::pwrite64(fd, mark.data(), mark.size(), static_cast<off64_t>(offset)),
                          8);
            }
        }
        ::close(fd);
        return path;
    }

    fs::path folder_;
};

std::uint64_t sizeOf(const fs::path& path) {
    struct stat64 info {};
    EXPECT_EQ(::stat64(path.c_str(), &info), 0) << path << ": " << std::strerror(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

// The wire's file calls take 64-bit lengths (the Norvane protocol's own length field is 32-bit,
// and the server refuses to announce a larger file).
TEST_F(LargeFileTest, PageFilePast2GiBIsMeasuredSentAndStoredWhole) {
    // The stored file takes its whole size, for the moment of the test.
    struct statvfs64 room {};
    ASSERT_EQ(::statvfs64(folder_.c_str(), &room), 0) << std::strerror(errno);
    if (static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize < kLargeSize + kGiB / 2) {
        GTEST_SKIP() << "less than 3 GiB free in " << folder_ << " for the stored file";
    }
    const fs::path page = sparseFile("temp.bmp", kLargeSize);
    const auto file = OwnFile::open(page);
    ASSERT_TRUE(file.has_value()) << "a page file of 2.5 GiB does not open";
    ASSERT_EQ(file->size(), kLargeSize);

    // Sent over loopback as a page goes to the client, and stored as the client stores it.
    TcpListener listener([&file](TcpStream& stream) { WireChannel(stream).writeRawFile(*file); });
    listener.start(0);
    auto stream = TcpStream::connect("127.0.0.1", listener.port());
    const fs::path stored = folder_ / "img_1.bmp";
    const int fd = ::open(stored.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    std::uint64_t reported = 0;
    WireChannel channel(*stream);
    EXPECT_NO_THROW(channel.readRawFileInto(static_cast<std::int64_t>(kLargeSize), fd,
                                            [&reported](std::size_t count) { reported += count; }));
    ::close(fd);
    listener.stop();

    EXPECT_EQ(reported, kLargeSize);
    EXPECT_EQ(sizeOf(stored), kLargeSize);
    const int check = ::open64(stored.c_str(), O_RDONLY | O_CLOEXEC | O_LARGEFILE);
    ASSERT_GE(check, 0) << std::strerror(errno);
    for (const std::uint64_t offset : kMarkOffsets) {
        std::string mark(8, '\0');
        EXPECT_EQ(::pread64(check, mark.data(), mark.size(), static_cast<off64_t>(offset)), 8);
        EXPECT_EQ(mark, markAt(offset)) << "at " << offset;
    }
    ::close(check);
}

// A log that grew past 2 GiB (written before the bound, or by hand) is replaced as any full log
// is, rather than refusing every entry.
TEST_F(LargeFileTest, ActivityLogPast2GiBMakesWayForANewOne) {
    const fs::path log = sparseFile("NorvaneServer.log", kLargeSize);
    ActivityLogFile file;
    ASSERT_NO_THROW(file.append(log, "day", "Connected"));

    EXPECT_EQ(sizeOf(ActivityLogFile::oldFilePath(log)), kLargeSize);
    EXPECT_LT(sizeOf(log), 100u);
}

}  // namespace
}  // namespace norvane
