// The call-plan state holder against a stand-in for the service: what each answer of the
// service turns into, and what the holder refuses to do.
#include "app/features/assistant/bloc/call_plan_cubit.h"

#include <gtest/gtest.h>

#include "app/core/state/delay.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "tests/app/loggers/log_fixture.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Kind = CallPlanState::Kind;

class FakeService final : public AiInsightsGraphqlDataSource {
public:
    explicit FakeService(Clock& clock) : AiInsightsGraphqlDataSource(clock) {}
    QCoro::Task<CallContactPlanFetch> fetchCallContactAiInsights(std::string id) override {
        fetched.push_back(id);
        co_return row;
    }
    QCoro::Task<SaveCallAiInsightsResult> saveCallContactAiInsights(CallPlanFormData plan,
                                                                    std::string id) override {
        saved.push_back({plan, id});
        auto answer = saveResult;
        co_await delay(*_clock, 100ms);
        co_return answer;
    }
    QCoro::Task<DeleteContactCallAiInsightResult> deleteContactCallAiInsight(
        std::string id) override {
        deleted.push_back(id);
        co_return deleteResult;
    }
    CallContactPlanFetch row;
    SaveCallAiInsightsResult saveResult = SaveCallAiInsightsOk{};
    DeleteContactCallAiInsightResult deleteResult = DeleteContactCallAiInsightOk{};
    std::vector<std::string> fetched;
    std::vector<std::pair<CallPlanFormData, std::string>> saved;
    std::vector<std::string> deleted;
};

class CallPlanCubitTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        ExecutedCallPlanRegistry::resetForTesting(&clock);
        service = std::make_shared<FakeService>(clock);
    }
    void TearDown() override {
        cubit.reset();
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        LogFixture::TearDown();
    }
    CallPlanCubit& make(std::string contactId, std::string phone = "+1 555 0100") {
        cubit = std::make_unique<CallPlanCubit>(
            std::move(contactId), service, std::move(phone),
            std::make_unique<CallPlanRepositoryImpl>(clock),
            [this](const std::string& contact, const std::string& event,
                   const KestraAnalytics::Fields& fields) {
                tracked.push_back(event + "|" + contact + "|" + fields.callCategory.value_or(""));
            });
        states = {};
        subscription = cubit->listen([this](const CallPlanState& s) { states.push_back(s.kind); });
        return *cubit;
    }
    // Runs a task to its end on fake time.
    template <class Task>
    void finish(Task task) {
        auto done = std::make_shared<bool>(false);
        auto wrap = [](Task t, std::shared_ptr<bool> out) -> QCoro::Task<> {
            co_await std::move(t);
            *out = true;
        };
        auto running = wrap(std::move(task), done);
        for (int i = 0; i < 20 && !*done; ++i)
            advance(100ms);
        ASSERT_TRUE(*done);
    }
    void saveSales(CallPlanCubit& c) {
        finish(c.save("sales", "pricing", "budget", "demo", std::nullopt));
    }

    std::shared_ptr<FakeService> service;
    std::unique_ptr<CallPlanCubit> cubit;
    std::vector<Kind> states;
    std::vector<std::string> tracked;
    Subscription subscription;
};

TEST_F(CallPlanCubitTest, SavedOnlyOnceTheServiceAcceptedThePlan) {
    auto& c = make(" c-1 ");
    ExecutedCallPlanRegistry::instance().markExecuted("c-1");
    saveSales(c);
    EXPECT_EQ(states, (std::vector<Kind>{Kind::saving, Kind::saved}));
    ASSERT_EQ(service->saved.size(), 1u);
    EXPECT_EQ(service->saved[0].second, "c-1");
    EXPECT_EQ(service->saved[0].first.key, "c-1");
    EXPECT_TRUE(c.state().plan->updatedAt);
    EXPECT_FALSE(ExecutedCallPlanRegistry::instance().wasExecuted("c-1"));
    saveSales(c);
    EXPECT_EQ(tracked, (std::vector<std::string>{"Saved Call Plan| c-1 |sales",
                                                 "Updated Call Plan| c-1 |sales"}));
}

TEST_F(CallPlanCubitTest, ARefusedSaveIsAnErrorThatKeepsThePlan) {
    for (const SaveCallAiInsightsResult& answer :
         {SaveCallAiInsightsResult(SaveCallAiInsightsFailed{"quota"}),
          SaveCallAiInsightsResult(SaveCallAiInsightsError{"network down"})}) {
        auto& c = make("c-1");
        ExecutedCallPlanRegistry::instance().markExecuted("c-1");
        service->saveResult = answer;
        saveSales(c);
        EXPECT_EQ(states, (std::vector<Kind>{Kind::saving, Kind::error}));
        EXPECT_EQ(c.state().message, CallPlanCubit::kSaveFailedMessage);
        ASSERT_TRUE(c.state().plan);
        EXPECT_EQ(c.state().plan->teach, std::optional<std::string>("pricing"));
        EXPECT_EQ(c.state().plan->desiredOutcome, std::optional<std::string>("demo"));
        EXPECT_TRUE(tracked.empty());
        // The consumed mark stays: nothing new was saved.
        EXPECT_TRUE(ExecutedCallPlanRegistry::instance().wasExecuted("c-1"));
    }
}

TEST_F(CallPlanCubitTest, SavesThatCannotOrNeedNotReachTheService) {
    auto& nothing = make(" ", "");
    saveSales(nothing);
    EXPECT_EQ(nothing.state(),
              (CallPlanState{Kind::error, std::nullopt, CallPlanCubit::kNoKeyMessage}));

    // A bare number's plan would be kept nowhere: it is not shown as saved, and the text stays.
    auto& bare = make("", "(555) 0100");
    saveSales(bare);
    EXPECT_EQ(bare.state().kind, Kind::error);
    EXPECT_EQ(bare.state().message, CallPlanCubit::kNoContactMessage);
    ASSERT_TRUE(bare.state().plan);
    EXPECT_EQ(bare.state().plan->key, "5550100");
    EXPECT_EQ(bare.state().plan->teach, std::optional<std::string>("pricing"));
    EXPECT_TRUE(service->saved.empty());

    // A second press while the first save runs does nothing.
    auto& c = make("c-1");
    auto first = c.save("sales", "a", "b", "c", std::nullopt);
    auto second = c.save("general", "x", "y", "z", std::nullopt);
    advance(200ms);
    EXPECT_EQ(service->saved.size(), 1u);
    EXPECT_EQ(c.state().plan->callType, std::optional<std::string>("sales"));
}

TEST_F(CallPlanCubitTest, Deletes) {
    auto& bare = make("", "+1 555 0100");
    std::optional<std::string> message;
    auto keep = [](QCoro::Task<std::optional<std::string>> t,
                   std::optional<std::string>* out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    };
    auto r1 = keep(bare.deletePlan(), &message);
    EXPECT_EQ(message, std::optional<std::string>(CallPlanCubit::kDeleteNeedsContactMessage));
    EXPECT_TRUE(service->deleted.empty());

    struct Case {
        DeleteContactCallAiInsightResult answer;
        std::optional<std::string> message;
    };
    for (const Case& cs :
         {Case{DeleteContactCallAiInsightFailed{"locked"}, "locked"},
          Case{DeleteContactCallAiInsightError{"boom"}, CallPlanCubit::kDeleteFailedMessage},
          Case{DeleteContactCallAiInsightOk{}, std::nullopt}}) {
        auto& c = make("c-1");
        saveSales(c);
        service->deleteResult = cs.answer;
        message = "unset";
        auto r = keep(c.deletePlan(), &message);
        EXPECT_EQ(message, cs.message);
        EXPECT_EQ(c.state().kind, cs.message ? Kind::saved : Kind::loaded);
        EXPECT_EQ(ExecutedCallPlanRegistry::instance().wasExecuted("c-1"), !cs.message);
    }
    EXPECT_EQ(tracked.back(), "Deleted Call Plan|c-1|");
}

TEST_F(CallPlanCubitTest, Loads) {
    // A plan consumed in this process loads as none without asking.
    ExecutedCallPlanRegistry::instance().markExecuted("c-1");
    auto& consumed = make("c-1");
    finish(consumed.load());
    EXPECT_EQ(consumed.state(), (CallPlanState{Kind::loaded}));
    EXPECT_TRUE(service->fetched.empty());
    ExecutedCallPlanRegistry::instance().clearFor("c-1");

    service->row.plan = CallPlanFormData{
        .key = "c-1", .callType = "sales", .teach = "pricing", .templateId = "t-2"};
    auto& c = make(" c-1 ");
    finish(c.load());
    EXPECT_EQ(states, (std::vector<Kind>{Kind::loading, Kind::loaded}));
    ASSERT_TRUE(c.state().plan);
    EXPECT_EQ(c.state().plan->key, "c-1");
    EXPECT_EQ(c.state().plan->templateId, std::optional<std::string>("t-2"));

    service->row.executed = true;
    auto& executed = make("c-1");
    finish(executed.load());
    EXPECT_EQ(executed.state(), (CallPlanState{Kind::loaded}));
}

}  // namespace
}  // namespace vennari
