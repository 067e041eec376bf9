// The test mains' verdict on a suite whose set-up failed: this executable runs itself again on
// helper suites (the helpers do nothing in a normal run) and reads the child's output and exit
// status as ctest does: a "[  SKIPPED ]" line makes ctest count the case as not run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/run_self.h"

namespace {

constexpr const char* kHelperVariable = "VENNARI_SUITE_SET_UP_HELPER";

bool helperRun() {
    return std::getenv(kHelperVariable) != nullptr;
}

class SetUpFailsHelper : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (helperRun())
            FAIL() << "the world did not come up";
    }
};

TEST_F(SetUpFailsHelper, FirstCase) {
    if (!helperRun())
        GTEST_SKIP() << "runs only as the child process";
}

TEST_F(SetUpFailsHelper, SecondCase) {
    if (!helperRun())
        GTEST_SKIP() << "runs only as the child process";
}

TEST(SkipsHelper, SkipsOnPurpose) {
    GTEST_SKIP() << "a tool is missing";
}

TEST(SuiteSetUpFailures, EachCaseOfAFailedSetUpFailsAndAPlainSkipStaysASkip) {
    struct Case {
        const char* filter;
        bool fails;
        const char* mustShow;
    };
    const Case cases[] = {
        {"SetUpFailsHelper.*", true, "[  FAILED  ] SetUpFailsHelper.SecondCase"},
        {"SetUpFailsHelper.SecondCase", true, "the world did not come up"},
        {"SkipsHelper.*", false, "[  SKIPPED ] SkipsHelper.SkipsOnPurpose"},
    };
    for (const Case& c : cases) {
        const vennari::test::Child child = vennari::test::runSelf(kHelperVariable, c.filter);
        EXPECT_EQ(child.status != 0, c.fails) << c.filter << "\n" << child.output;
        EXPECT_NE(child.output.find(c.mustShow), std::string::npos) << c.filter << "\n"
                                                                    << child.output;
        if (c.fails) {
            EXPECT_EQ(child.output.find("[  SKIPPED ]"), std::string::npos) << child.output;
        }
    }
}

}  // namespace
