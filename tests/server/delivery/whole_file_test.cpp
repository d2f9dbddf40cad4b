#include "server/delivery/whole_file.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace norvane::server::delivery {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class WholeFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("norvane-whole-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "destination");
        std::mt19937 random(7);
        content_.resize(4 << 20);
        for (char& c : content_) {
            c = static_cast<char>(random());
        }
        source_ = root_ / "job.pdf";
        std::ofstream(source_, std::ios::binary) << content_;
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    fs::path source_;
    std::string content_;
};

// A consumer that watches the folder takes a file as soon as its name appears: every name that is
// not a dot-name must hold the whole file from the moment it is there.
TEST_F(WholeFileTest, AWatchedFolderNeverShowsAPartialFile) {
    const fs::path folder = root_ / "destination";
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    std::atomic<bool> done{false};
    std::vector<std::string> seen;
    std::vector<std::string> partial;
    std::thread watcher([&] {
        alignas(inotify_event) char buffer[4096];
        while (true) {
            pollfd wait{watch, POLLIN, 0};
            if (::poll(&wait, 1, 20) <= 0) {
                if (done) {
                    return;
                }
                continue;
            }
            const ssize_t got = ::read(watch, buffer, sizeof buffer);
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                const std::string name = event->len > 0 ? event->name : "";
                if (name.empty() || name.starts_with(".")) {
                    continue;
                }
                struct stat status {};
                ::stat((folder / name).c_str(), &status);
                seen.push_back(name);
                if (static_cast<std::size_t>(status.st_size) != content_.size()) {
                    partial.push_back(name + " at " + std::to_string(status.st_size));
                }
            }
        }
    });
    constexpr int kFiles = 10;
    for (int i = 0; i < kFiles; ++i) {
        placeWholeCopy(source_, folder, "scan.pdf", 0644, 0755);
    }
    done = true;
    watcher.join();
    ::close(watch);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kFiles));
    EXPECT_TRUE(partial.empty()) << partial.front();
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("._")) << entry.path();
        EXPECT_EQ(contentOf(entry.path()), content_);
    }
}

TEST_F(WholeFileTest, NeverReplacesAFileAndTakesTheNextFreeName) {
    const fs::path folder = root_ / "destination";
    std::ofstream(folder / "scan.pdf") << "someone else's";
    EXPECT_EQ(placeWholeCopy(source_, folder, "scan.pdf", 0644, 0755), folder / "scan-2.pdf");
    EXPECT_EQ(placeWholeCopy(source_, folder, "scan.pdf", 0644, 0755), folder / "scan-3.pdf");
    EXPECT_EQ(contentOf(folder / "scan.pdf"), "someone else's");
    EXPECT_EQ(contentOf(folder / "scan-3.pdf"), content_);
}

TEST_F(WholeFileTest, AConsumerOfAnotherUserCanReadWhateverTheUmask) {
    const mode_t saved = ::umask(077);
    const fs::path placed =
        placeWholeCopy(source_, root_ / "destination", "2027/01/scan.pdf", 0644, 0755);
    ::umask(saved);
    EXPECT_EQ(fs::status(placed).permissions(), fs::perms(0644));
    EXPECT_EQ(fs::status(root_ / "destination/2027").permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(root_ / "destination/2027/01").permissions(), fs::perms(0755));
}

TEST_F(WholeFileTest, ALinkBelowTheFolderIsNotFollowed) {
    fs::create_directories(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "destination/2027");
    EXPECT_THROW(placeWholeCopy(source_, root_ / "destination", "2027/scan.pdf", 0644, 0755),
                 std::system_error);
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST(NameOnDiskTest, KeepsPlainNamesAndEncodesTheRest) {
    EXPECT_EQ(nameOnDisk("Office-2.scans"), "Office-2.scans");
    EXPECT_EQ(nameOnDisk("../Mail to Anna"), "%2E.%2FMail%20to%20Anna");
    for (const char* name : {"Office", "../Mail to Anna", "Bücher/%41", ".hidden"}) {
        EXPECT_EQ(nameFromDisk(nameOnDisk(name)), name);
        EXPECT_EQ(nameOnDisk(name).find('/'), std::string::npos);
    }
}

}  // namespace
}  // namespace norvane::server::delivery
