#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/posted_outcome.h"

namespace vennari {
namespace {

using Outcome = PostedOutcome<std::string>;

QCoro::Task<> waitFor(std::shared_ptr<Outcome> outcome, std::string name,
                      std::vector<std::string>& seen) {
    Outcome::Awaiter waiting{outcome};
    co_await waiting;
    seen.push_back(name + "=" + outcome->value());
}

// The waiters resume only once the event loop turns, not inside the settle, in the order they
// came; the first settle wins over a later one (a fetch against its timeout); a task that asks
// afterwards does not wait at all.
TEST(PostedOutcome, WaitersResumeOnALaterTurnAndTheFirstSettleWins) {
    auto outcome = std::make_shared<Outcome>();
    std::vector<std::string> seen;
    auto first = waitFor(outcome, "first", seen);
    auto second = waitFor(outcome, "second", seen);
    outcome->settle("fetched");
    outcome->settle("timed out");
    EXPECT_TRUE(outcome->settled());
    EXPECT_TRUE(seen.empty());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"first=fetched", "second=fetched"}));
    auto late = waitFor(outcome, "late", seen);
    EXPECT_EQ(seen.back(), "late=fetched");
    EXPECT_EQ(seen.size(), 3u);
}

}  // namespace
}  // namespace vennari
