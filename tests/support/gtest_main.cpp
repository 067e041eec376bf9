#include <gtest/gtest.h>

#include "tests/support/test_env.h"

int main(int argc, char** argv) {
    vennari::test::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
