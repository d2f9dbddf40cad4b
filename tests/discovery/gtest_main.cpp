// The main of a discovery test: the process enters its private network before anything else runs.
#include <gtest/gtest.h>

#include "tests/discovery/private_network.h"

int main(int argc, char** argv) {
    norvane::testing::enterPrivateNetwork();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
