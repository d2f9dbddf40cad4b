#include "server/delivery/secret_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/delivery/destination.h"

namespace norvane::server::delivery {
namespace {

namespace fs = std::filesystem;

class SecretFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("norvane-secret-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path write(const std::string& name, const std::string& content, mode_t mode) {
        const fs::path path = folder_ / name;
        std::ofstream(path) << content;
        ::chmod(path.c_str(), mode);
        return path;
    }

    fs::path folder_;
};

TEST_F(SecretFileTest, ReadsTheFirstLineOfAFileOnlyTheServiceReads) {
    EXPECT_EQ(readSecretFile(write("token", "3f9a2c\n", 0600)), "3f9a2c");
    EXPECT_EQ(readSecretFile(write("own-group", "p4ss\r\nmore\n", 0640)), "p4ss");
}

TEST_F(SecretFileTest, RefusesAFileOthersCanReachWithoutShowingTheSecret) {
    struct Case {
        const char* name;
        mode_t mode;
        gid_t group;  // 0: the process's own
        const char* reason;
    };
    const Case cases[] = {
        {"world-readable", 0644, 0, "can be read by others"},
        {"world-only", 0604, 0, "can be read by others"},
        {"group-writable", 0660, 0, "group"},
        {"foreign-group", 0640, 4242, "group"},
    };
    for (const Case& c : cases) {
        const fs::path path = write(c.name, "s3cr3t-value\n", c.mode);
        if (c.group != 0 && ::chown(path.c_str(), static_cast<uid_t>(-1), c.group) != 0) {
            continue;  // not root: no foreign group to give it
        }
        try {
            readSecretFile(path);
            ADD_FAILURE() << "read " << c.name;
        } catch (const DestinationError& error) {
            const std::string message = error.what();
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
            EXPECT_NE(message.find(path.string()), std::string::npos) << message;
            EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
        }
    }
}

TEST_F(SecretFileTest, RefusesWhatIsNoSecretFile) {
    const fs::path target = write("target", "s3cr3t\n", 0600);
    fs::create_symlink(target, folder_ / "link");
    fs::create_directory(folder_ / "folder");
    for (const fs::path& path : {folder_ / "link", folder_ / "folder", folder_ / "missing",
                                 write("empty", "", 0600), write("blank-line", "\nx\n", 0600)}) {
        EXPECT_THROW(readSecretFile(path), DestinationError) << path;
    }
}

}  // namespace
}  // namespace norvane::server::delivery
