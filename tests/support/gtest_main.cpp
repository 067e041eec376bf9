#include <gtest/gtest.h>

#include "tests/support/live_objects_check.h"
#include "tests/support/suite_set_up_failures.h"
#include "tests/support/test_env.h"

int main(int argc, char** argv) {
    vennari::test::prepareTestEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    vennari::test::failCasesOfFailedSuiteSetUps();
    vennari::test::checkLiveObjectsAfterEveryCase();
    vennari::test::resetProcessStateBetweenCases();
    return RUN_ALL_TESTS();
}
