// Whether a contact has a saved plan still to run: the local keys first, then the service's row,
// which may have been executed or deleted meanwhile; a failing service leaves the local answer.
#include "app/features/assistant/data/has_active_call_plan_use_case.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/call_plan_repository.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "tests/app/loggers/log_fixture.h"

namespace vennari {
namespace {

// In-memory store for the use case. Only lookups matter here, so upsert hands the plan back
// without adding it to `plans`; tests fill the map directly.
class LocalPlans final : public CallPlanRepository {
public:
    std::map<std::string, CallPlanFormData> plans;
    std::string failingKey;
    QCoro::Task<std::optional<CallPlanFormData>> getByKey(std::string key) override {
        // While `failingKey` is left empty, only a lookup of the empty key throws. The exception
        // is kept in the task and reaches the caller at its co_await.
        if (key == failingKey)
            throw std::runtime_error("store locked");
        auto it = plans.find(key);
        co_return it == plans.end() ? std::nullopt : std::optional(it->second);
    }
    QCoro::Task<CallPlanFormData> upsert(CallPlanFormData plan) override { co_return plan; }
    QCoro::Task<> deleteByKey(std::string) override { co_return; }
    QCoro::Task<> migrate() override { co_return; }
};

class PlanRowService final : public AiInsightsGraphqlDataSource {
public:
    using AiInsightsGraphqlDataSource::AiInsightsGraphqlDataSource;
    QCoro::Task<CallContactPlanFetch> fetchCallContactAiInsights(std::string id) override {
        // Recorded ahead of the failure check, so an empty `fetched` proves that the service was
        // not asked at all, not merely that it failed.
        fetched.push_back(id);
        if (fails)
            throw std::runtime_error("network down");
        co_return row;
    }
    CallContactPlanFetch row;
    bool fails = false;
    std::vector<std::string> fetched;
};

CallPlanFormData planWith(std::string key, const char* teach) {
    CallPlanFormData p;
    p.key = std::move(key);
    p.callType = "sales";
    p.teach = teach;
    return p;
}

CallPlanFormData blankPlan(std::string key) {
    CallPlanFormData p;
    p.key = std::move(key);
    // Whitespace instead of an empty string, so the blank check has to trim before it decides that
    // the plan holds nothing.
    p.teach = "  ";
    return p;
}

class HasActiveCallPlanTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        // The registry is shared by the whole process. A fresh one per test keeps a contact marked
        // as executed in one test from changing the answers of another, and the teardown takes the
        // fixture's clock back out.
        ExecutedCallPlanRegistry::resetForTesting(&clock);
    }
    void TearDown() override {
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        LogFixture::TearDown();
    }
    // Asks the use case and returns its answer synchronously. The fakes never suspend, so the
    // coroutine runs to its end inside the call to run(); that is also why it may hold references
    // to the local use case and answer. A fake that waited would leave `answer` empty and fail the
    // expectation.
    bool ask(std::string contactId, std::string phone) {
        HasActiveCallPlanUseCase useCase(plans, service);
        std::optional<bool> answer;
        auto run = [](HasActiveCallPlanUseCase& u, std::string id, std::string number,
                      std::optional<bool>& out) -> QCoro::Task<> {
            out = co_await u.call(std::move(id), std::move(number));
        };
        auto task = run(useCase, std::move(contactId), std::move(phone), answer);
        EXPECT_TRUE(answer.has_value()) << "every fake answers at once";
        return answer.value_or(false);
    }
    LocalPlans plans;
    PlanRowService service{clock};
};

TEST_F(HasActiveCallPlanTest, AnswersFromTheLocalPlanAndTheServiceRow) {
    // Each row pairs the local plans with the service's reply, whose two flags mean executed and
    // deleted, in that order. A spent service plan cancels a local one only when their contents
    // match: " pricing " equals "pricing" after trimming, so the answer is no, while a local
    // "budget" against a deleted "pricing" is a different plan and still counts.
    struct Case {
        const char* name;
        std::map<std::string, CallPlanFormData> local;
        CallContactPlanFetch row;
        bool fails;
        bool answer;
    } cases[] = {
        {"nothing anywhere", {}, {}, false, false},
        {"a local plan, the service has none",
         {{"c1", planWith("c1", "pricing")}},
         {},
         false,
         true},
        {"a local plan under the phone key",
         {{"+15550100", planWith("+15550100", "x")}},
         {},
         false,
         true},
        {"only the service's plan", {}, {planWith("c1", "pricing"), false, false}, false, true},
        {"the service's plan is blank", {}, {blankPlan("c1"), false, false}, false, false},
        {"a blank local plan does not count", {{"c1", blankPlan("c1")}}, {}, false, false},
        {"executed, same as the local copy",
         {{"c1", planWith("c1", "pricing")}},
         {planWith("c1", " pricing "), true, false},
         false,
         false},
        {"deleted, the local copy is newer",
         {{"c1", planWith("c1", "budget")}},
         {planWith("c1", "pricing"), false, true},
         false,
         true},
        {"executed, nothing local", {}, {planWith("c1", "pricing"), true, false}, false, false},
        {"the service fails, a local plan", {{"c1", planWith("c1", "pricing")}}, {}, true, true},
        {"the service fails, nothing local", {}, {}, true, false},
    };
    for (const auto& c : cases) {
        plans.plans = c.local;
        service.row = c.row;
        service.fails = c.fails;
        // The padded id and the formatted number must be normalised to the keys used above: " c1 "
        // becomes "c1" and "+1 (555) 0100" becomes "+15550100".
        EXPECT_EQ(ask(" c1 ", "+1 (555) 0100"), c.answer) << c.name;
    }
}

TEST_F(HasActiveCallPlanTest, APlanOfANumberAloneOrAnExecutedContactIsNotAsked) {
    plans.plans = {{"+15550100", planWith("+15550100", "pricing")}};
    // The plan exists under this very number, but without a contact id the answer is no. In the
    // table above the same key counts, because a contact id comes with it.
    EXPECT_FALSE(ask("  ", "+1 555 0100")) << "phone-only plan";
    EXPECT_FALSE(ask("", "")) << "no keys";
    ExecutedCallPlanRegistry::instance().markExecuted("c1");
    // The service offers a live plan here, so only the mark in the registry can turn the answer to
    // no.
    service.row = {planWith("c1", "pricing"), false, false};
    EXPECT_FALSE(ask("c1", "+1 555 0100")) << "executed since start";
    // Covers all three questions above: each was settled before any request was sent.
    EXPECT_TRUE(service.fetched.empty());
}

TEST_F(HasActiveCallPlanTest, AFailedLocalReadMovesToTheNextKey) {
    plans.failingKey = "c1";
    plans.plans = {{"+15550100", planWith("+15550100", "pricing")}};
    // The service row is empty, so a yes can only come from the phone key, tried after the lookup
    // of "c1" threw.
    EXPECT_TRUE(ask("c1", "+1 555 0100"));
    drain();
    bool logged = false;
    for (const auto& line : consoleLines())
        logged = logged || line.find("[HasActiveCallPlan] local lookup failed key=c1 error=") !=
                               std::string::npos;
    EXPECT_TRUE(logged);
}

}  // namespace
}  // namespace vennari
