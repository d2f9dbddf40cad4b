/*
 * Checks that nearestAllowed turns a wanted value into one the option's constraint permits, or
 * leaves it alone when there is no constraint. The descriptors are built by hand, so no device is
 * needed.
 */
#include "server/sane/sane_options.h"

#include <gtest/gtest.h>

namespace norvane::server {
namespace {

SANE_Option_Descriptor numeric(SANE_Value_Type type) {
    SANE_Option_Descriptor descriptor{};
    descriptor.type = type;
    descriptor.size = sizeof(SANE_Word);
    return descriptor;
}

TEST(NearestAllowed, RangesWithStepsAndWordLists) {
    const SANE_Range dpiRange{1, 1200, 0};
    const SANE_Range steppedRange{SANE_FIX(0.0), SANE_FIX(215.9), SANE_FIX(0.5)};
    // The first word of a SANE word list is its length, so 4 is no permitted value: a wanted 1
    // gives 75.
    const SANE_Word dpiList[] = {4, 75, 150, 300, 600};

    SANE_Option_Descriptor range = numeric(SANE_TYPE_INT);
    range.constraint_type = SANE_CONSTRAINT_RANGE;
    range.constraint.range = &dpiRange;
    SANE_Option_Descriptor stepped = numeric(SANE_TYPE_FIXED);
    stepped.constraint_type = SANE_CONSTRAINT_RANGE;
    stepped.constraint.range = &steppedRange;
    SANE_Option_Descriptor list = numeric(SANE_TYPE_INT);
    list.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    list.constraint.word_list = dpiList;
    const SANE_Option_Descriptor free = numeric(SANE_TYPE_INT);

    struct Case {
        const SANE_Option_Descriptor* option;
        double wanted;
        double expected;
    };
    // 100.3 is 200.6 steps of 0.5, so it goes to step 201, which is 100.5. In the list, 100 is
    // nearer to 75 than to 150, and 120 is nearer to 150.
    const Case cases[] = {
        {&range, 300, 300},   {&range, 0, 1},           {&range, 5000, 1200},
        {&stepped, 210, 210}, {&stepped, 100.3, 100.5}, {&stepped, 297, 215.9},
        {&stepped, -4, 0},    {&list, 100, 75},         {&list, 120, 150},
        {&list, 9999, 600},   {&list, 1, 75},           {&free, 123.4, 123.4},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(nearestAllowed(*c.option, c.wanted), c.expected, 1e-4) << c.wanted;
    }
}

}  // namespace
}  // namespace norvane::server
