/*
 * Follows the private job folder under TEMP through its life: jobFolder() creates it and then
 * keeps returning it, removeJobFolder() deletes it, and removeStaleJobFolders() clears what ended
 * processes left behind. The fixture gives each test its own TEMP. A forked child plays a second
 * running server, and two pipes fix the order of its steps and the parent's.
 */
#include "common/job_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace norvane {
namespace {

namespace fs = std::filesystem;

class JobFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        temp_ = fs::temp_directory_path() /
                ("norvane_job_folder_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(temp_);
        fs::create_directories(temp_);
        ::setenv("TEMP", temp_.c_str(), 1);
    }
    void TearDown() override {
        // The folder is remembered for the whole process, so it must go before the next test
        // starts with another TEMP.
        removeJobFolder();
        ::unsetenv("TEMP");
        fs::remove_all(temp_);
    }

    fs::path temp_;
};

TEST_F(JobFolderTest, APrivateFolderOfItsOwnInsideTemp) {
    const fs::path folder = jobFolder();
    EXPECT_EQ(folder.parent_path(), temp_);
    EXPECT_TRUE(folder.filename().string().starts_with("NorvaneProSRV-")) << folder;
    struct stat info {};
    // lstat() does not follow links, so a symbolic link to a directory would fail the check below.
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask includes the set-id and sticky bits, so the mode must be exactly 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(jobFolder(), folder) << "one folder for the life of the process";

    // Another temporary folder gets a folder of its own; the removal takes both.
    const fs::path otherTemp = temp_ / "other";
    fs::create_directories(otherTemp);
    ::setenv("TEMP", otherTemp.c_str(), 1);
    const fs::path other = jobFolder();
    EXPECT_EQ(other.parent_path(), otherTemp);
    // With a file inside, the removal has to cope with a folder that is not empty.
    std::ofstream(other / "temp.pdf") << "job";
    removeJobFolder();
    EXPECT_FALSE(fs::exists(other));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_NE(jobFolder(), other) << "a new folder after the removal";
}

// A planted file or folder at a fixed name in a shared TEMP cannot take the job files' names.
TEST_F(JobFolderTest, NamesPlantedInTempAreNotTheJobFolders) {
    fs::create_directories(temp_ / "temp.pdf" / "inside");
    fs::create_directories(temp_ / "NorvaneProSRV-" / "x");
    const fs::path folder = jobFolder();
    EXPECT_NE(folder, temp_);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(JobFolderTest, AtStartStaleFoldersAndEarlierJobFilesGoAndLiveOnesStay) {
    // A folder and job files left by a server that was killed.
    const fs::path stale = temp_ / "NorvaneProSRV-AbCdEf";
    fs::create_directories(stale);
    std::ofstream(stale / "temp.bmp") << std::string(1000, 'x');
    std::ofstream(temp_ / "temp.bmp") << "left by an earlier version";
    std::ofstream(temp_ / "temp.tif") << "left by an earlier version";
    std::ofstream(temp_ / "NorvaneServer.log") << "kept";
    std::ofstream(temp_ / "someone else's.pdf") << "kept";

    // A server that still runs, in another process, holds its folder.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    // The fork comes before the parent's first jobFolder() call, so the child creates a folder of
    // its own and does not inherit one.
    const pid_t running = ::fork();
    if (running == 0) {
        const std::string folder = jobFolder().string();
        std::ofstream(folder + "/temp.pdf") << "in service";
        [[maybe_unused]] auto written = ::write(ready[1], folder.data(), folder.size());
        char done = 0;
        // Blocks until the parent writes to the pipe, which keeps the folder in use. The _exit()
        // that follows skips destructors and exit handlers, so the folder stays on disk as after a
        // kill.
        [[maybe_unused]] auto read = ::read(release[0], &done, 1);
        ::_exit(0);
    }
    char name[4096] = {};
    // Returns once the child has sent its folder name, which it does only after writing the job
    // file.
    const ssize_t length = ::read(ready[0], name, sizeof name);
    ASSERT_GT(length, 0);
    const fs::path live(std::string(name, static_cast<std::size_t>(length)));
    const fs::path own = jobFolder();

    removeStaleJobFolders();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(temp_ / "temp.bmp"));
    EXPECT_FALSE(fs::exists(temp_ / "temp.tif"));
    EXPECT_TRUE(fs::exists(live / "temp.pdf"));
    EXPECT_TRUE(fs::exists(own));
    EXPECT_TRUE(fs::exists(temp_ / "NorvaneServer.log"));
    EXPECT_TRUE(fs::exists(temp_ / "someone else's.pdf"));

    // Once that server has ended without removing its folder, the next start does.
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ::waitpid(running, &status, 0);
    // The child has been waited for by now, so nothing holds its folder any more, while the
    // parent's own must still survive.
    removeStaleJobFolders();
    EXPECT_FALSE(fs::exists(live));
    EXPECT_TRUE(fs::exists(own));
    for (int fd : {ready[0], ready[1], release[0], release[1]}) {
        ::close(fd);
    }
}

}  // namespace
}  // namespace norvane
