#pragma once

#include <gmock/gmock.h>

#include <string>
#include <utility>
#include <vector>

namespace norvane::testing {

// Matches a list of recorded calls in which `expected` stand in this order, other calls allowed
// before, between and after them. For the calls whose order is the protocol (open before
// acquire, the teardown's steps), so that a test does not fail for a change of the order nothing
// depends on, nor for a call added where it does no harm.
MATCHER_P(HasCallsInOrder, expected,
          std::string(negation ? "lacks " : "has ") + ::testing::PrintToString(expected) +
              " in this order") {
    auto next = expected.begin();
    for (const auto& call : arg) {
        if (next != expected.end() && call == *next) {
            ++next;
        }
    }
    if (next != expected.end()) {
        *result_listener << "no " << ::testing::PrintToString(*next) << " where expected";
        return false;
    }
    return true;
}

inline auto CallsInOrder(std::vector<std::string> expected) {
    return HasCallsInOrder(std::move(expected));
}

}  // namespace norvane::testing
