/*
 * Drives the process-wide categories cache with a fake clock and a scripted request, so freshness
 * and request sharing can be checked without waiting. The fixture installs its own fetch function
 * before a test and removes it afterwards; each request is recorded in `sent`, then answers one
 * fake second later. Tests change `answer` or `failNext`, read names through a helper that moves
 * the clock only when needed, and count the requests made.
 */
#include "app/features/assistant/data/call_plan_categories_cache.h"

#include <gtest/gtest.h>

#include "app/core/state/delay.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

class CategoriesCacheTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        CallPlanCategoriesCache::resetForTesting(
            [this](std::optional<std::string> entity) { return fetch(std::move(entity)); }, &clock);
    }
    void TearDown() override {
        // The cache instance outlives the test, while the lambda captures this fixture and the
        // clock belongs to it, so both are withdrawn before the base teardown.
        CallPlanCategoriesCache::resetForTesting(nullptr, nullptr);
        LogFixture::TearDown();
    }

    // Answers after one fake second, with the names queued for it (or fails).
    QCoro::Task<std::vector<graphql::Category>> fetch(std::optional<std::string> entity) {
        sent.push_back(entity);
        // Outcome and names are taken before the wait, so changing `failNext` or `answer`
        // afterwards does not alter a request already under way.
        const bool fail = failNext;
        const auto names = answer;
        co_await delay(clock, 1s);
        if (fail)
            throw std::runtime_error("network down");
        std::vector<graphql::Category> out;
        for (const auto& name : names)
            out.push_back(graphql::Category{.name = name});
        co_return out;
    }

    CallPlanCategoriesCache& cache() { return CallPlanCategoriesCache::instance(); }

    Names names(std::optional<std::string> entity) {
        auto task = cache().getNames(std::move(entity));
        auto result = std::make_shared<std::optional<Names>>();
        auto keep = [](QCoro::Task<Names> t,
                       std::shared_ptr<std::optional<Names>> out) -> QCoro::Task<> {
            *out = co_await std::move(t);
        };
        auto running = keep(std::move(task), result);
        // A cached answer is there at once and leaves the clock alone, which the age sums below
        // rely on; otherwise one second lets the fetch finish.
        if (!*result)
            advance(1s);
        EXPECT_TRUE(result->has_value());
        return result->value_or(Names{});
    }

    Names answer{"Sales", " sales ", "", "Renewal"};
    bool failNext = false;
    std::vector<std::optional<std::string>> sent;
};

TEST_F(CategoriesCacheTest, ConcurrentReadersOfOneEntityShareOneRequest) {
    auto first = cache().getNames(std::string("Candidate"));
    cache().prefetch(std::string("  CANDIDATE "));
    auto second = cache().getNames(std::string("candidate"));
    advance(1s);
    // " sales " equals "Sales" once trimmed and compared without case, and the empty name is
    // dropped, so four answers become two.
    const Names expected{"Sales", "Renewal"};
    EXPECT_EQ(test::runTask(std::move(first)), expected);
    EXPECT_EQ(test::runTask(std::move(second)), expected);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], std::optional<std::string>("Candidate"));
    drain();
    bool logged = false;
    for (const auto& line : consoleLines())
        logged |= line.find("[CallPlanCategoriesCache] refreshed entity=Candidate count=2") !=
                  std::string::npos;
    EXPECT_TRUE(logged);
    // The cached names were handed out as copies.
    EXPECT_EQ(names(std::string("candidate")), expected);
    EXPECT_EQ(names(std::string("candidate")), expected);
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(CategoriesCacheTest, FreshForTenMinutesThenFetchedAgain) {
    names(std::string("Contact"));
    // Counted from the arrival of the first answer, an age of 9 min 59 s still serves the held
    // names; one more second makes ten minutes and a second request.
    advance(9min + 59s);
    names(std::string("contact"));
    EXPECT_EQ(sent.size(), 1u);
    advance(1s);
    names(std::string("contact"));
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(CategoriesCacheTest, AnEmptyAnswerIsNeverFresh) {
    answer = {};
    EXPECT_TRUE(names(std::nullopt).empty());
    EXPECT_TRUE(names(std::string("")).empty());
    ASSERT_EQ(sent.size(), 2u);
    // An empty entity is not sent as a filter.
    EXPECT_EQ(sent[1], std::nullopt);
}

TEST_F(CategoriesCacheTest, MissingAndBlankEntitiesShareOneSlot) {
    names(std::nullopt);
    names(std::string("   "));
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(CategoriesCacheTest, AFailedRefreshKeepsTheNamesHeldBefore) {
    EXPECT_EQ(names(std::string("Lead")), (Names{"Sales", "Renewal"}));
    advance(11min);
    failNext = true;
    EXPECT_EQ(names(std::string("Lead")), (Names{"Sales", "Renewal"}));
    // Still stale: the failure did not stamp the slot.
    failNext = false;
    answer = {"Demo"};
    // Had the failure counted as a refresh, this read would return the old names with no third
    // request.
    EXPECT_EQ(names(std::string("Lead")), (Names{"Demo"}));
    EXPECT_EQ(sent.size(), 3u);
    drain();
    bool logged = false;
    for (const auto& line : consoleLines())
        logged |= line.find("[CallPlanCategoriesCache] refresh error entity=Lead error=") !=
                  std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace vennari
