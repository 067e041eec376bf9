#include "tests/support/live_objects_check.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "app/core/state/process_state_resets.h"
#include "platform/live_objects/live_objects.h"

namespace vennari::test {
namespace {

class LiveObjectsCheck final : public ::testing::EmptyTestEventListener {
public:
    explicit LiveObjectsCheck(std::function<void()> settle) : _settle(std::move(settle)) {}

    void OnTestStart(const ::testing::TestInfo&) override {
        settle();
        _before = live::counts();
    }

    // GoogleTest calls the listeners' OnTestEnd last-added first, so the result printer, added
    // before this one, prints the case as failed; the fixture is already destroyed here.
    void OnTestEnd(const ::testing::TestInfo& info) override {
        settle();
        const auto after = live::counts();
        for (std::size_t kind = 0; kind < live::kKinds; ++kind) {
            if (after[kind] <= _before[kind])
                continue;
            const std::string leak = std::string(info.test_suite_name()) + "." + info.name() +
                                     " left " + std::to_string(after[kind] - _before[kind]) + " " +
                                     std::string(live::kKindNames[kind]) +
                                     " alive after its teardown (" + std::to_string(_before[kind]) +
                                     " before the case, " + std::to_string(after[kind]) + " after)";
            if (_onlyReport)
                std::fprintf(stderr, "live objects: %s\n", leak.c_str());
            else
                ADD_FAILURE() << leak;
        }
    }

private:
    void settle() {
        if (_settle)
            _settle();
    }

    std::function<void()> _settle;
    std::array<int64_t, live::kKinds> _before{};
    const bool _onlyReport = [] {
        const char* mode = std::getenv("VENNARI_LIVE_OBJECTS");
        return mode && std::string_view(mode) == "report";
    }();
};

class ProcessStateResets final : public ::testing::EmptyTestEventListener {
public:
    void OnTestEnd(const ::testing::TestInfo&) override {
        process_state::resetAll(process_state::Between::kCase);
    }
    void OnTestSuiteEnd(const ::testing::TestSuite&) override {
        process_state::resetAll(process_state::Between::kSuite);
    }
};

}  // namespace

void resetProcessStateBetweenCases() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateResets);
}

void checkLiveObjectsAfterEveryCase(std::function<void()> settle) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LiveObjectsCheck(std::move(settle)));
}

}  // namespace vennari::test
