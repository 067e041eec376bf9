#include "tests/support/suite_set_up_failures.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vennari::test {
namespace {

class SuiteSetUpFailures final : public ::testing::EmptyTestEventListener {
public:
    void OnTestSuiteStart(const ::testing::TestSuite&) override { _first = true; }

    // Nothing runs between SetUpTestSuite and the first case's start, so a failure in the
    // suite's own result then is the set-up's, and GoogleTest skips every case of the suite.
    // Later failures outside any case are not the set-up's: they keep the suite's result only.
    void OnTestStart(const ::testing::TestInfo&) override {
        const ::testing::TestSuite* suite =
            ::testing::UnitTest::GetInstance()->current_test_suite();
        if (std::exchange(_first, false))
            _setUpFailure = suite ? describe(suite->ad_hoc_test_result()) : std::string();
        if (!_setUpFailure.empty())
            ADD_FAILURE() << "the suite's set-up (SetUpTestSuite) failed, so this case did not "
                             "run:\n"
                          << _setUpFailure;
    }

private:
    static std::string describe(const ::testing::TestResult& result) {
        if (!result.Failed())
            return {};
        std::string text;
        for (int i = 0; i < result.total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result.GetTestPartResult(i);
            if (!part.failed())
                continue;
            text += std::string(part.file_name() ? part.file_name() : "?") + ":" +
                    std::to_string(part.line_number()) + ": " + part.summary() + "\n";
        }
        return text.empty() ? std::string("a failure without a message\n") : text;
    }

    bool _first = false;
    std::string _setUpFailure;
};

}  // namespace

void failCasesOfFailedSuiteSetUps() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SuiteSetUpFailures);
}

}  // namespace vennari::test
