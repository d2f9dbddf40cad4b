/*
 * Checks the activity log through the bytes it leaves on disk. The fixture points TEMP at a fresh
 * folder for each test, so the server and client writers put their files there, and the tests
 * compare the content with text built on day_, the header of today's section. The server writer
 * needs LogEnabled set before it writes, while the client writer is used without a switch. The
 * tests of the lock wait and of the size limit drive ActivityLogFile directly, because its
 * constructor takes both values.
 */
#include "common/activity_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace norvane {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so a missing log shows up as a text mismatch
// and not as an exception.
std::string readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces any earlier content. The temporary stream is destroyed at the end of the statement, so
// the bytes are on file before the caller goes on.
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class ActivityLogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep test processes that run side by side out of each
        // other's folders.
        folder_ = fs::temp_directory_path() /
                  ("norvane_log_test_" + std::to_string(::getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, and a log left by a killed run would change the numbering
        // that the tests expect.
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ::setenv("TEMP", folder_.c_str(), 1);
        // Built from todaySectionName() so that the expected texts depend neither on the date nor
        // on its format.
        day_ = "[" + todaySectionName() + "]\r\n";
    }
    void TearDown() override {
        ::unsetenv("TEMP");
        fs::remove_all(folder_);
    }

    fs::path folder_;
    std::string day_;
};

TEST_F(ActivityLogTest, FirstEntryCreatesTheFileWithTodaysSection) {
    ServerActivityLog log;
    log.LogEnabled = 1;
    log.WriteLog("Server started");
    // Percent signs, the trailing blank and the tab in the next entry must come back byte for
    // byte: the text is neither expanded nor trimmed.
    log.WriteLog("OS=%OS% ");
    log.WriteLog("Feeder: \t1 = on");
    EXPECT_EQ(
        readFile(folder_ / "NorvaneServer.log"),
        day_ + "Message1=Server started\r\nMessage2=OS=%OS% \r\nMessage3=Feeder: \t1 = on\r\n");
    // The mask keeps the nine permission bits, so this demands exactly 0600.
    EXPECT_EQ(fs::status(folder_ / "NorvaneServer.log").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ActivityLogTest, NewDayAppendsSectionAndRestartsNumbering) {
    // Numbers count per section: Message2 is taken under the old day, yet the new day's first
    // entry is Message1.
    writeFile(folder_ / "NorvaneClient.log", "[01.01.2000]\r\nMessage1=old\r\nMessage2=older\r\n");
    ClientActivityLog log;
    log.WriteLog("Traing to receive scanner's list...");
    EXPECT_EQ(readFile(folder_ / "NorvaneClient.log"),
              "[01.01.2000]\r\nMessage1=old\r\nMessage2=older\r\n" + day_ +
                  "Message1=Traing to receive scanner's list...\r\n");
}

TEST_F(ActivityLogTest, GapLeftByHandIsReusedThenNumberingGoesOn) {
    // With 1 and 3 taken, "b" gets 2, the lowest free number, and "d" then gets 4. New lines go to
    // the end of the section, so the file reads 1, 3, 2, 4.
    writeFile(folder_ / "NorvaneServer.log", day_ + "Message1=a\r\nMessage3=c\r\n");
    ServerActivityLog log;
    log.LogEnabled = 1;
    log.WriteLog("b");
    log.WriteLog("d");
    EXPECT_EQ(readFile(folder_ / "NorvaneServer.log"),
              day_ + "Message1=a\r\nMessage3=c\r\nMessage2=b\r\nMessage4=d\r\n");
}

TEST_F(ActivityLogTest, EntryGoesIntoTodaysSectionEvenWhenItIsNotTheLast) {
    // A second section for another date format came after today's, then the format changed back.
    writeFile(folder_ / "NorvaneServer.log", day_ + "Message1=a\r\n[2026-12-13]\r\nMessage1=x\r\n");
    ServerActivityLog log;
    log.LogEnabled = 1;
    // Both entries have to be inserted before the second header with the rest of the file kept
    // behind them; plain appending would put them under the wrong section.
    log.WriteLog("b");
    log.WriteLog("c");
    EXPECT_EQ(readFile(folder_ / "NorvaneServer.log"),
              day_ + "Message1=a\r\nMessage2=b\r\nMessage3=c\r\n[2026-12-13]\r\nMessage1=x\r\n");
}

TEST_F(ActivityLogTest, ChangesByAnotherWriterBetweenEntriesAreSeen) {
    ServerActivityLog log;
    log.LogEnabled = 1;
    log.WriteLog("a");
    // The same log object lives on across this rewrite. A next number remembered from the first
    // entry would be 2 and would collide with the line added here.
    writeFile(folder_ / "NorvaneServer.log", day_ + "Message1=a\r\nMessage2=by hand\r\n");
    log.WriteLog("b");
    EXPECT_EQ(readFile(folder_ / "NorvaneServer.log"),
              day_ + "Message1=a\r\nMessage2=by hand\r\nMessage3=b\r\n");
}

TEST_F(ActivityLogTest, SwitchOffTouchesNothing) {
    ServerActivityLog log;
    // LogEnabled keeps its initial value here, and not even an empty file may appear.
    log.WriteLog("not written");
    EXPECT_FALSE(fs::exists(folder_ / "NorvaneServer.log"));
}

TEST_F(ActivityLogTest, UnwritableFolderRaisesOnServerAndIsSilentOnClient) {
    // This folder is not created, so no log file can be opened in it.
    const fs::path missing = folder_ / "missing";
    ::setenv("TEMP", missing.c_str(), 1);
    ServerActivityLog server;
    server.LogEnabled = 1;
    try {
        server.WriteLog("x");
        // Reached only if WriteLog() returned normally. FAIL() also leaves the test, so the client
        // part is then not run.
        FAIL() << "no error raised";
    } catch (const ActivityLogError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Unable to write to " + (missing / "NorvaneServer.log").string());
    }
    ClientActivityLog client;
    EXPECT_NO_THROW(client.WriteLog("x"));
}

TEST_F(ActivityLogTest, SymbolicLinkAtTheLogPathIsNotFollowed) {
    const fs::path target = folder_ / "victim";
    writeFile(target, "precious");
    // The link leads to a writable file, so following it would succeed; only a refusal of the link
    // itself gives the error.
    fs::create_symlink(target, folder_ / "NorvaneServer.log");
    ServerActivityLog log;
    log.LogEnabled = 1;
    EXPECT_THROW(log.WriteLog("x"), ActivityLogError);
    EXPECT_EQ(readFile(target), "precious");
}

// In a shared temporary folder another user can create the log file first and keep it locked.
TEST_F(ActivityLogTest, AnotherUsersLogFileIsRefused) {
    // Only root may give a file away. Root could also write to the file regardless of its
    // permission bits, so the refusal cannot come from those.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give the file to another user";
    }
    const fs::path path = folder_ / "NorvaneServer.log";
    writeFile(path, "planted");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ServerActivityLog log;
    log.LogEnabled = 1;
    EXPECT_THROW(log.WriteLog("x"), ActivityLogError);
    EXPECT_EQ(readFile(path), "planted");
}

TEST_F(ActivityLogTest, ALockHeldForGoodFailsTheEntryInsteadOfHangingIt) {
    const fs::path path = folder_ / "NorvaneClient.log";
    writeFile(path, "");
    // flock() locks belong to the open file description, so this descriptor blocks the one that
    // append() opens, although both are in the same process.
    const int holder = ::open(path.c_str(), O_RDWR);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ActivityLogFile file(std::chrono::milliseconds(100));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(file.append(path, "day", "x"), ActivityLogError);
    // The wait is 100 ms; the bound of two seconds leaves room for a slow machine and still
    // catches a wait without end.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    ::close(holder);
    EXPECT_NO_THROW(file.append(path, "day", "x")) << "the lock given up, entries go on";
}

TEST_F(ActivityLogTest, TwoThreadsNeverTakeTheSameNumber) {
    ServerActivityLog log;
    log.LogEnabled = 1;
    // The two objects share only the file, so unique numbers have to come from reading and writing
    // it under a lock.
    ServerActivityLog otherWriter;  // a second object, as a second program would have
    otherWriter.LogEnabled = 1;
    constexpr int kEach = 200;
    std::thread first([&] {
        for (int i = 0; i < kEach; ++i) {
            log.WriteLog("first");
        }
    });
    std::thread second([&] {
        for (int i = 0; i < kEach; ++i) {
            otherWriter.WriteLog("second");
        }
    });
    first.join();
    second.join();
    const std::string text = readFile(folder_ / "NorvaneServer.log");
    for (int n = 1; n <= 2 * kEach; ++n) {
        // The line break before and the "=" after make the match exact, so Message1 is not found
        // inside Message10. The section header supplies the line break for the first entry.
        const std::string key = "\nMessage" + std::to_string(n) + "=";
        const auto at = text.find(key);
        ASSERT_NE(at, std::string::npos) << n;
        // Searching on from just behind the first hit finds a number that was given twice.
        EXPECT_EQ(text.find(key, at + 1), std::string::npos) << n;
    }
}

// A flood of entries (a peer that makes the server log at its own pace) must not fill the folder
// that also holds the job files: the file is bounded, one old file is kept.
TEST_F(ActivityLogTest, AFullFileBecomesTheOldOneAndTheFolderStaysBounded) {
    constexpr std::int64_t kMax = 4096;
    const fs::path path = folder_ / "NorvaneServer.log";
    const fs::path old = ActivityLogFile::oldFilePath(path);
    EXPECT_EQ(old, folder_ / "NorvaneServer.log.1");
    ActivityLogFile file(ActivityLogFile::kDefaultLockWait, kMax);
    ActivityLogFile otherWriter(ActivityLogFile::kDefaultLockWait, kMax);
    const std::string entry(100, 'e');
    // Each line is over 110 bytes, so 500 of them make more than 55,000 bytes and the file fills
    // up many times. The two objects take turns, so each must cope with the other having moved the
    // file away.
    for (int i = 0; i < 500; ++i) {
        (i % 2 == 0 ? file : otherWriter).append(path, "day", entry + std::to_string(i));
    }
    const auto lineOf = [&](int i) { return entry + std::to_string(i) + "\r\n"; };
    // The 200 bytes of slack cover one line of at most 115 bytes and the section header, since an
    // entry may carry the file past the limit.
    EXPECT_LE(fs::file_size(path), kMax + 200);
    // The lower bound shows that the file is moved away only once it has reached the limit.
    EXPECT_GE(fs::file_size(old), kMax);
    EXPECT_LE(fs::file_size(old), kMax + 200);
    // The new file is a log of its own: its section, numbered from 1, the last entry at its end.
    const std::string text = readFile(path);
    EXPECT_TRUE(text.starts_with("[day]\r\nMessage1=")) << text.substr(0, 40);
    EXPECT_TRUE(text.ends_with(lineOf(499)));
    // Nothing is lost between the two files.
    const std::string previous = readFile(old);
    // The first "=" ends "Message1=", and skipping the 100 letters leads to the entry's own
    // number, where stoi() stops at the line end. If the new file starts with entry 468, the old
    // one must end with entry 467.
    const auto firstNew = text.find('=') + 1;
    const int firstNumber = std::stoi(text.substr(firstNew + entry.size()));
    EXPECT_TRUE(previous.ends_with(lineOf(firstNumber - 1)));
}

TEST_F(ActivityLogTest, AnOldFileThatCannotBeReplacedStartsTheFileAfresh) {
    constexpr std::int64_t kMax = 2048;
    const fs::path path = folder_ / "NorvaneClient.log";
    // A directory that is not empty stands at the old file's path, so a file cannot be renamed
    // over it.
    fs::create_directories(ActivityLogFile::oldFilePath(path) / "in the way");
    ActivityLogFile file(ActivityLogFile::kDefaultLockWait, kMax);
    // All entries together would take about 4,200 bytes, twice the limit, so the failing
    // replacement is certain to be tried.
    for (int i = 0; i < 200; ++i) {
        file.append(path, "day", "entry " + std::to_string(i));
    }
    EXPECT_LE(fs::file_size(path), kMax + 100);
    EXPECT_TRUE(readFile(path).ends_with("=entry 199\r\n"));
}

}  // namespace
}  // namespace norvane
