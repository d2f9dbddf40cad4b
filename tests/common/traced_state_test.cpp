/*
 * Checks that a TracedState writes a line to standard error for a real change while the trace is
 * on, and nothing while it is off. The trace switch is shared by the whole process, so the
 * fixture's destructor turns it off after each test. Standard error is captured before the first
 * change and compared as a whole, which also catches extra lines.
 */
#include "common/traced_state.h"

#include <gtest/gtest.h>

#include <string>

#include "common/trace.h"
#include "tests/common/captured_standard_error.h"

namespace norvane {
namespace {

using testing::CapturedStandardError;

enum class Door { Shut, Open };

std::string_view doorName(Door door) {
    return door == Door::Open ? "open" : "shut";
}

class TracedStateTest : public ::testing::Test {
  protected:
    ~TracedStateTest() override { setTraceOn(false); }
};

TEST_F(TracedStateTest, EachChangeIsTracedWithItsCauseAndNothingElse) {
    setTraceOn(true);
    const std::string program = program_invocation_short_name;
    TracedState<Door, doorName> door("door 7", Door::Shut);
    const CapturedStandardError standardError;
    door.set(Door::Open, "a visitor came");
    // The door is open already, so this is no change and its cause never appears.
    door.set(Door::Open, "another visitor");
    door.set(Door::Shut, "");
    EXPECT_EQ(door.get(), Door::Shut);
    EXPECT_EQ(standardError.text(), program + ": trace: door 7: shut -> open (a visitor came)\n" +
                                        program + ": trace: door 7: open -> shut\n");
}

TEST_F(TracedStateTest, ChangesWithoutTheTraceAreSilent) {
    TracedState<Door, doorName> door("door", Door::Shut);
    const CapturedStandardError standardError;
    door.set(Door::Open, "why");
    EXPECT_EQ(door.get(), Door::Open);
    EXPECT_EQ(standardError.text(), "");
}

}  // namespace
}  // namespace norvane
