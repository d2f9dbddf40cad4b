/*
 * Throws different kinds of objects and checks the line that reportCaughtFault() writes to
 * std::cerr. The function gets only the context text, so it has to find the exception being
 * handled by itself and must be called inside the catch block.
 */
#include "common/caught_fault.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>

#include "tests/common/captured_standard_error.h"

namespace norvane {
namespace {

using testing::CapturedStandardError;

TEST(CaughtFaultTest, OneLineWithProgramContextAndText) {
    const std::string program = program_invocation_short_name;
    struct Case {
        const char* name;
        std::function<void()> fault;
        std::string line;
    };
    // Each control character becomes one blank, so "\r\n" leaves two blanks and the report stays
    // on one line.
    const Case cases[] = {
        {"standard exception", [] { throw std::runtime_error("Connection closed by peer"); },
         program + ": connection ended: Connection closed by peer\n"},
        {"text with line breaks", [] { throw std::runtime_error("first\r\nsecond\tthird"); },
         program + ": connection ended: first  second third\n"},
        {"no standard exception", [] { throw 42; },
         program + ": connection ended: a fault without a text\n"},
    };
    for (const auto& testCase : cases) {
        // A fresh capture for each case keeps the earlier lines out of the comparison.
        const CapturedStandardError standardError;
        try {
            testCase.fault();
        } catch (...) {
            reportCaughtFault("connection ended");
        }
        EXPECT_EQ(standardError.text(), testCase.line) << testCase.name;
    }
}

TEST(CaughtFaultTest, NothingOutsideACatchBlock) {
    const CapturedStandardError standardError;
    reportCaughtFault("connection ended");
    EXPECT_EQ(standardError.text(), "");
}

}  // namespace
}  // namespace norvane
