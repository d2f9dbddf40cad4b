/*
 * Tests the book that gives each scanner a lasting number, found by its uuid and kept in a file
 * between runs. Numbers start at 1, and a newcomer gets the lowest one free. The set passed with
 * each request names the scanners being served, which matters once the book is full.
 */
#include "server/site/scanner_slots.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

namespace norvane::server::site {
namespace {

namespace fs = std::filesystem;

class ScannerSlotsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs going on at the same time out of each other's folder.
        folder_ = fs::temp_directory_path() / ("norvane-slots-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path file() const { return folder_ / "escl-ports"; }
    fs::path folder_;
};

TEST_F(ScannerSlotsTest, ScannerKeepsItsNumberAcrossRestartsAndAbsences) {
    {
        // This book is gone before the next one opens the same file, so the numbers found later
        // must come from the disk.
        ScannerSlots slots(file());
        EXPECT_EQ(slots.slotOf("uuid-a", "A", {"uuid-a", "uuid-b"}), 1);
        EXPECT_EQ(slots.slotOf("uuid-b", "B", {"uuid-a", "uuid-b"}), 2);
        EXPECT_EQ(slots.slotOf("uuid-a", "A", {"uuid-a", "uuid-b"}), 1);
    }
    // Next start: B comes first, and A is away; C takes the number neither holds.
    ScannerSlots slots(file());
    EXPECT_EQ(slots.slotOf("uuid-b", "B", {"uuid-b", "uuid-c"}), 2);
    EXPECT_EQ(slots.slotOf("uuid-c", "C", {"uuid-b", "uuid-c"}), 3);
    EXPECT_EQ(slots.slotOf("uuid-a", "A", {"uuid-a", "uuid-b", "uuid-c"}), 1);
    EXPECT_EQ(fs::status(file()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ScannerSlotsTest, UnreadableLinesAreLeftOut) {
    // Fields are separated by tabs: number, uuid, title. Just the first and the last line are
    // usable.
    std::ofstream(file()) << "2\tuuid-b\tB\n"
                             "x\tuuid-x\tnot a number\n"
                             "0\tuuid-zero\tno such number\n"
                             "99999\tuuid-big\ttoo high\n"
                             "2\tuuid-twice\tnumber taken\n"
                             "\n"
                             "5\n"
                             "3\tuuid-c\ttitle with \t tab\n";
    ScannerSlots slots(file());
    EXPECT_EQ(slots.slotOf("uuid-b", "B", {}), 2);
    EXPECT_EQ(slots.slotOf("uuid-c", "C", {}), 3);
    // The line for uuid-twice was dropped because 2 was taken, so it counts as new and gets 1;
    // with 1, 2 and 3 in use the next newcomer gets 4.
    EXPECT_EQ(slots.slotOf("uuid-twice", "T", {}), 1);
    EXPECT_EQ(slots.slotOf("uuid-new", "N", {}), 4);
}

TEST_F(ScannerSlotsTest, FullBookMakesRoomWithScannersNotServed) {
    ScannerSlots slots(file());
    std::set<std::string> served;
    for (std::size_t i = 0; i < ScannerSlots::kMostKept; ++i) {
        // Fills the book in order, so uuid-0 holds 1 and uuid-5 holds 6.
        slots.slotOf("uuid-" + std::to_string(i), "", {});
    }
    for (std::size_t i = 1; i < ScannerSlots::kMostKept; ++i) {
        served.insert("uuid-" + std::to_string(i));
    }
    // Only uuid-0 is away: it gives its number up.
    served.insert("uuid-new");
    EXPECT_EQ(slots.slotOf("uuid-new", "", served), 1);
    EXPECT_EQ(slots.slotOf("uuid-5", "", served), 6);
}

TEST_F(ScannerSlotsTest, WithoutFileOrWithOneThatCannotBeWrittenNumbersHoldForTheRun) {
    ScannerSlots memory;
    EXPECT_EQ(memory.slotOf("a", "", {}), 1);
    EXPECT_EQ(memory.slotOf("b", "", {}), 2);
    // The parent folder does not exist, so the file cannot be created.
    ScannerSlots unwritable(folder_ / "missing" / "escl-ports");
    EXPECT_EQ(unwritable.slotOf("a", "", {}), 1);
    EXPECT_EQ(unwritable.slotOf("a", "", {}), 1);
}

}  // namespace
}  // namespace norvane::server::site
