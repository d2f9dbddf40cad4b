/*
 * Checks the rules behind button polling without a scanner or a thread: when a run of readings
 * makes a press, whether one reading shows a mapped button down, and which sensors of a backend
 * are buttons. Each is a table of cases fed to the code under test, with times handed in instead
 * of taken from a clock. The last test holds the README to the same button table the server uses.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "server/buttons/backend_buttons.h"
#include "server/buttons/button_mapping.h"
#include "server/buttons/press_detector.h"
#include "tests/source_tree.h"

namespace norvane::server::buttons {
namespace {

using namespace std::chrono_literals;
using Seen = PressDetector::Seen;

// One detector goes through all the steps in order and carries its state along, so a step's result
// depends on those before it; inserting or moving one can change later results.
TEST(PressDetectorTest, TellsPressesFromHeldButtonsRepeatsAndBusySpells) {
    struct Step {
        std::chrono::milliseconds at;
        bool down;  // false with `missed`: no reading, the scanner was busy
        Seen seen;
        bool missed = false;
    };
    // The 2.5 s run from the last press that counted, and a repeat does not restart them: 7200 ms
    // is 2.6 s after the press at 4600 but just 2 s after the repeat at 5200, and it is a new
    // press. A press while busy does not start them either: 12600 ms is 0.6 s after the one at
    // 12000 and still counts. After a missed reading the same limit decides: 14000 is 1.4 s after
    // 12600, so the same press, while 18000 is 5.4 s after it.
    const Step steps[] = {
        {0ms, true, Seen::PressWhileBusy},  // down at the first reading: from before polling
        {300ms, false, Seen::Nothing},
        {600ms, true, Seen::Press},
        {900ms, true, Seen::Nothing},   // held
        {4000ms, true, Seen::Nothing},  // held past 2.5 s: still the same press
        {4300ms, false, Seen::Nothing},
        {4600ms, true, Seen::Press},  // 4 s after the last that counted
        {4900ms, false, Seen::Nothing},
        {5200ms, true, Seen::SamePress},  // 0.6 s after it: a double press
        {5500ms, false, Seen::Nothing},
        {7200ms, true, Seen::Press},  // 2.6 s after it
        {7500ms, false, Seen::Nothing},
        {7800ms, false, Seen::Nothing, true},
        {12000ms, true, Seen::PressWhileBusy},  // found down after the busy spell
        {12300ms, false, Seen::Nothing},
        {12600ms, true, Seen::Press},
        // The press's own job held the scanner for a moment: still down, or pressed again, within
        // 2.5 s of it is that press; later, a press while busy.
        {13000ms, false, Seen::Nothing, true},
        {14000ms, true, Seen::SamePress},
        {14300ms, false, Seen::Nothing},
        {14600ms, false, Seen::Nothing, true},
        {18000ms, true, Seen::PressWhileBusy},
    };
    PressDetector detector;
    // The clock's epoch serves as the start, since the expected results rest on the distances
    // between readings.
    const auto start = PressDetector::Clock::time_point{};
    for (const Step& step : steps) {
        if (step.missed) {
            // A missed poll carries no time and gives no result, so the step's `at` and `seen` go
            // unchecked.
            detector.missed();
            continue;
        }
        EXPECT_EQ(detector.read(step.down, start + step.at), step.seen) << step.at.count() << " ms";
    }
}

TEST(ButtonMappingTest, AReadingShowsTheMappedButtonDown) {
    using Kind = SensorReading::Kind;
    struct Case {
        std::optional<std::string> value;
        SensorReading reading;
        bool down;
    };
    // Without a value, down means a switch at yes, a number other than 0, or a text that is
    // neither empty nor "none". With a value, text matches without regard to case and numbers by
    // their amount, so "2.0" matches a reading of "2".
    const Case cases[] = {
        {std::nullopt, {Kind::Switch, "yes"}, true}, {std::nullopt, {Kind::Switch, "no"}, false},
        {std::nullopt, {Kind::Number, "0"}, false},  {std::nullopt, {Kind::Number, "2"}, true},
        {std::nullopt, {Kind::Text, "none"}, false}, {std::nullopt, {Kind::Text, ""}, false},
        {std::nullopt, {Kind::Text, "email"}, true}, {"email", {Kind::Text, "Email"}, true},
        {"email", {Kind::Text, "scan"}, false},      {"2", {Kind::Number, "2"}, true},
        {"2.0", {Kind::Number, "2"}, true},          {"2", {Kind::Number, "1"}, false},
        {"yes", {Kind::Switch, "yes"}, true},        {"yes", {Kind::Switch, "no"}, false},
    };
    for (const Case& c : cases) {
        ButtonMapping mapping;
        mapping.value = c.value;
        EXPECT_EQ(showsPress(mapping, c.reading), c.down)
            << c.value.value_or("(none)") << " / " << c.reading.text;
    }
}

TEST(BackendButtonsTest, FindsTheBackendsButtonsByDeviceName) {
    struct Case {
        const char* device;
        const char* sensor;
        bool named;
    };
    // The backend is the part of the device name before the first colon. Numbered buttons match by
    // pattern: "button 3" and "button 12" are named, "button x" is not.
    const Case cases[] = {
        {"genesys:libusb:001:004", "scan", true},
        {"genesys:libusb:001:004", "start", false},
        {"epjitsu:libusb:002:003", "email", true},
        {"fujitsu:fi-7160:123", "function", true},
        {"canon_dr:libusb:001:002", "stop", true},
        {"hp5590:libusb:001:002", "button-pressed", true},
        {"pixma:04A91912_123", "button-2", true},
        {"plustek:libusb:001:002", "button 3", true},
        {"hp3900:libusb:001:002", "button 12", true},
        {"plustek:libusb:001:002", "button x", false},
        {"avision:libusb:001:002", "message", true},
    };
    for (const Case& c : cases) {
        const BackendButtons* row = buttonsOfDevice(c.device);
        // Stops the test on a missing row, as the next check dereferences it.
        ASSERT_NE(row, nullptr) << c.device;
        EXPECT_EQ(namesSensor(*row, c.sensor), c.named) << c.device << " " << c.sensor;
    }
    EXPECT_EQ(buttonsOfDevice("test:0"), nullptr);
    EXPECT_EQ(backendOf("genesys:libusb:001:004"), "genesys");
}

// Puts each name in backquotes with a comma and a space between them; an empty list gives an empty
// string.
std::string codeList(const std::vector<std::string_view>& names) {
    std::string list;
    for (const std::string_view name : names) {
        list += (list.empty() ? "`" : ", `") + std::string(name) + "`";
    }
    return list;
}

// The README's table of the backends' buttons is the table the server knows, written out.
TEST(BackendButtonsTest, TheReadmeShowsTheTable) {
    std::string table =
        "| Backends | Sensors | How they read |\n"
        "|---|---|---|\n";
    for (const BackendButtons& row : backendButtons()) {
        table += "| " + codeList(row.backends) + " | " + codeList(row.sensors) + " | " +
                 std::string(row.note) + " |\n";
    }
    // Binary mode keeps the line ends as they are in the file. If the file cannot be opened the
    // text stays empty and the check below fails.
    std::ifstream file(norvane::testing::sourceTree() / "README.md", std::ios::binary);
    const std::string readme{std::istreambuf_iterator<char>(file), {}};
    // The whole table must stand in one piece, character for character and in the server's row
    // order, so a changed row needs the README changed with it. On failure the message prints the
    // table to paste.
    EXPECT_NE(readme.find(table), std::string::npos)
        << "README.md should hold, in its section on the buttons:\n"
        << table;
}

}  // namespace
}  // namespace norvane::server::buttons
