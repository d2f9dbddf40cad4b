/*
 * Checks that the copy of a job's files reaches the scanner's archive destination after the job
 * finishes, and what happens when the archive goes away first. The fixture wires real Deliveries
 * with one folder destination to an Archive, through a settings text that gives the fake scanner
 * that destination. A test asks copyFor() for a JobCopy, hands it a file with keep() and closes it
 * with finish(); the delivery may take a moment after that, so its result is polled for.
 */
#include "server/shell/archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/job_folder.h"
#include "server/delivery/ready_destination.h"
#include "server/settings/settings_file.h"
#include "tests/eventually.h"
#include "tests/fakes/fake_scanner.h"

namespace norvane::server {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kDevice = "Fake Scanner A";

class ArchiveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("norvane-archive-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "state");
        fs::create_directories(root_ / "archive");
        // The temporary stream closes at the end of the statement, so the page is on disk before a
        // test hands it over.
        std::ofstream(root_ / "page.png") << "the client's page";

        delivery::Destination destination;
        destination.name = "Archive";
        destination.kind = delivery::DestinationKind::Folder;
        destination.path = root_ / "archive";
        std::vector<delivery::ReadyDestination> ready;
        ready.push_back(delivery::prepareDestination(destination));
        deliveries_ = std::make_unique<delivery::Deliveries>(
            delivery::DeliveryPlaces::in(root_ / "state"), std::move(ready),
            [this](std::string_view text) { note(text); });
        // The section's name must equal kDevice and the `archive` value the destination's name
        // above; otherwise copyFor() would find no archive for the device.
        const auto book = std::make_shared<const settings::ScannerBook>(settings::parseSettings(
            std::string("[scanner ") + kDevice + "]\narchive = Archive\n", "test.conf"));
        names_ = std::make_unique<NamedScanners>(
            scanner_, [] { return std::vector<std::string>{kDevice}; }, book);
        archive_ = std::make_unique<Archive>(*deliveries_, *names_,
                                             [this](std::string_view text) { note(text); });
    }
    void TearDown() override {
        // The archive is built on the deliveries, so it goes first. Both log through note(), and
        // mutex_ and log_ are declared after them and so destroyed earlier; resetting here ends
        // the callbacks while those members still exist.
        archive_.reset();
        deliveries_.reset();
        fs::remove_all(root_);
    }

    // Locked because a delivery may report from outside the test's own thread; log() returns a
    // copy for the same reason.
    void note(std::string_view text) {
        std::lock_guard lock(mutex_);
        log_.emplace_back(text);
    }
    std::vector<std::string> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    fs::path root_;
    testing::FakeScanner scanner_;
    std::unique_ptr<delivery::Deliveries> deliveries_;
    std::unique_ptr<NamedScanners> names_;
    std::unique_ptr<Archive> archive_;
    std::mutex mutex_;
    std::vector<std::string> log_;
};

// A scanner without an archive has no copy made; one with an archive gets the client's file once
// the job is over, and the client keeps its own.
TEST_F(ArchiveTest, AJobsFilesReachTheArchiveOnceTheJobIsOver) {
    EXPECT_EQ(archive_->copyFor("Fake Scanner B", "someone"), nullptr);

    const std::unique_ptr<JobCopy> copy = archive_->copyFor(kDevice, "the eSCL client 127.0.0.1");
    ASSERT_NE(copy, nullptr);
    copy->keep(root_ / "page.png");
    EXPECT_TRUE(fs::is_empty(root_ / "archive")) << "nothing before the job is over";
    copy->finish();
    ASSERT_TRUE(testing::eventually([&] { return !fs::is_empty(root_ / "archive"); }));
    EXPECT_TRUE(fs::exists(root_ / "page.png"));
}

// A job whose last holder lets go of it after the archive is gone (the server stopped) keeps
// nothing, says so, and leaves no file of its own behind.
TEST_F(ArchiveTest, ACopyThatOutlivesItsArchiveKeepsNothingAndSaysSo) {
    std::unique_ptr<JobCopy> copy = archive_->copyFor(kDevice, "the web page at 127.0.0.1");
    ASSERT_NE(copy, nullptr);
    copy->keep(root_ / "page.png");
    // Order matters: the archive goes while the copy still holds a kept page, so finish() has no
    // archive left to deliver through.
    archive_.reset();
    copy->finish();
    copy.reset();
    EXPECT_THAT(log(), Contains(HasSubstr("was not kept: the server stopped")));
    EXPECT_TRUE(fs::is_empty(root_ / "archive"));
    EXPECT_TRUE(fs::exists(root_ / "page.png"));
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(jobFolder())) {
        if (entry.path().filename().string().starts_with("archive-copy-")) {
            left.push_back(entry.path());
        }
    }
    EXPECT_THAT(left, IsEmpty());
}

}  // namespace
}  // namespace norvane::server
