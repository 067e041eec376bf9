#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/shared_result.h"

namespace vennari {
namespace {

using Result = SharedResult<std::string>;

QCoro::Task<> waitFor(std::shared_ptr<Result> result, std::string name,
                      std::vector<std::string>& seen) {
    auto joined = result->wait();
    co_await joined;
    seen.push_back(name + "=" + result->value());
}

// The tasks that joined before the result resume once it is set, in the order they came; one
// that asks afterwards does not wait at all.
TEST(SharedResult, JoinedTasksResumeInOrderOnceSetAndLaterOnesAtOnce) {
    auto result = std::make_shared<Result>();
    std::vector<std::string> seen;
    auto first = waitFor(result, "first", seen);
    auto second = waitFor(result, "second", seen);
    EXPECT_FALSE(result->ready());
    EXPECT_TRUE(seen.empty());
    result->set("done");
    EXPECT_TRUE(result->ready());
    EXPECT_EQ(seen, (std::vector<std::string>{"first=done", "second=done"}));
    auto late = waitFor(result, "late", seen);
    EXPECT_EQ(seen.back(), "late=done");
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace vennari
