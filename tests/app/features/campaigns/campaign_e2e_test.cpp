// The campaign holders against the sandbox endpoint: the list's pages, filters and search with
// the variables the endpoint received; start, stop and delete, where an answer with success
// false is a failure; the details' three lists, their counters, live-call events of the open
// campaign (and only of it), monitor requests and a refused stop.
#include <gtest/gtest.h>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/campaigns.h"
#include "app/features/campaigns/bloc/campaign_bloc.h"
#include "app/graphql/simdjson.h"
#include "tests/app/features/history/history_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using CK = CampaignState::Kind;
using DK = CampaignDetailState::Kind;

Json campaign(int i) {
    return Json{{"campaignId", "cmp-" + std::to_string(i)},
                {"campaignName", (i % 2 ? "North " : "South ") + std::to_string(i)},
                {"active", i % 3 == 0},
                {"isDraft", false},
                {"createdAt", "2026-12-01T08:00:00.000Z"}};
}

Json campaignCall(const std::string& id, const std::string& outcome, int duration) {
    return Json{{"callId", id},
                {"contactId", "contact-" + id},
                {"contactName", "Contact " + id},
                {"contactPrimaryNumber", "+14155554000"},
                {"contactGroupId", "g-1"},
                {"userId", "u-2"},
                {"dialledAt", "2026-12-16T09:00:00.000Z"},
                {"outcome", outcome},
                {"duration", duration}};
}

Json upcoming(const std::string& contactId) {
    return Json{{"contactId", contactId}, {"primaryNumber", "+14155555000"},
                {"groupId", "g-1"},       {"busyRetries", 0},
                {"noAnswerRetries", 1},   {"voicemailRetries", 0},
                {"outcome", "Upcoming"}};
}

class CampaignWorld : public HistoryWorld {
protected:
    void TearDown() override {
        if (list)
            list->close();
        if (detail)
            detail->close();
        list.reset();
        detail.reset();
        HistoryWorld::TearDown();
    }
    std::unique_ptr<CampaignBloc> list;
    CampaignDetailFilterBloc detailFilter;
    std::unique_ptr<CampaignDetailBloc> detail;
};

TEST_F(CampaignWorld, ListPagesFiltersAndSearch) {
    Json all = Json::array();
    for (int i = 0; i < 230; ++i)
        all.push_back(campaign(i));
    load({{"campaigns", all}});
    list = std::make_unique<CampaignBloc>();
    list->add(LoadCampaignsEvent{});
    EXPECT_EQ(list->state().kind, CK::loading);
    ASSERT_TRUE(waitUntil([&] { return list->state().kind == CK::loaded; }, 10s));
    EXPECT_EQ(list->state().campaigns.size(), 100u);
    EXPECT_EQ(variablesOf("campaigns")[0].dump(),
              R"({"filter":null,"limit":100,"offset":0,"field":null,"sort":null})");

    list->add(LoadMoreCampaignsEvent{});
    list->add(LoadMoreCampaignsEvent{});
    ASSERT_TRUE(waitUntil([&] { return list->state().campaigns.size() == 230; }, 10s));
    EXPECT_EQ(variablesOf("campaigns")[1]["offset"], 100);
    EXPECT_EQ(variablesOf("campaigns")[2]["offset"], 200);
    EXPECT_EQ(list->allCampaigns().size(), 230u);

    list->add(SearchEvent{""});  // nothing
    list->add(SearchEvent{"north"});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 4; }, 10s));
    ASSERT_TRUE(waitUntil([&] { return list->state().kind == CK::loaded; }, 10s));
    EXPECT_EQ(variablesOf("campaigns")[3].dump(),
              R"({"filter":{"search":"north"},"limit":100,"offset":0,"field":null,"sort":null})");
    EXPECT_EQ(list->state().campaigns.size(), 100u);
    EXPECT_EQ(list->state().filters.search, "north");
    list->add(LoadMoreCampaignsEvent{});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 5; }, 10s));
    EXPECT_EQ(variablesOf("campaigns")[4]["offset"], 100);

    // New filters replace the search; the dates travel as one duration.
    CampaignFilters f;
    f.isActive = true;
    f.startDate = parseDateTime("2026-12-01T00:00:00Z");
    f.endDate = parseDateTime("2026-12-31T00:00:00Z");
    list->add(UpdateFiltersEvent{f});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 6; }, 10s));
    EXPECT_EQ(
        variablesOf("campaigns")[5]["filter"].dump(),
        R"({"isActive":true,"duration":{"startDate":"2026-12-01T00:00:00.000Z","endDate":"2026-12-31T00:00:00.000Z"}})");
}

TEST_F(CampaignWorld, ALoadAnsweredAfterANewerOneIsDropped) {
    Json all = Json::array();
    for (int i = 0; i < 230; ++i)
        all.push_back(campaign(i));
    // The first campaigns query (the search) is answered late, the second (its clearing) at once.
    load({{"campaigns", all}, {"delays", {{"campaigns", Json::array({1500, 0})}}}});
    list = std::make_unique<CampaignBloc>();
    list->add(SearchEvent{"north 1"});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 1; }, 10s));
    list->add(LoadCampaignsEvent{});
    ASSERT_TRUE(waitUntil([&] { return list->state().kind == CK::loaded; }, 10s));
    ASSERT_EQ(list->state().campaigns.size(), 100u);

    // The search's answer comes after the list it was asked for has gone: the list stays.
    settle();
    EXPECT_EQ(list->state().kind, CK::loaded);
    EXPECT_EQ(list->state().campaigns.size(), 100u);
    EXPECT_FALSE(list->state().filters.search);
    EXPECT_EQ(list->allCampaigns().size(), 100u);
}

TEST_F(CampaignWorld, ARefusedStartStopOrDeleteIsAFailure) {
    load({{"campaigns", Json::array({campaign(1), campaign(2)})}});
    {
        const auto& db = AppStorage::instance().campaignsDatabase();
        RCampaign stored;
        stored.campaignId = "cmp-1";
        stored.campaignName = "North 1";
        db->write([&] { db->add(stored); });
    }
    list = std::make_unique<CampaignBloc>();
    CampaignFilters f;
    f.isActive = true;
    list->add(LoadCampaignsEvent{f});
    ASSERT_TRUE(waitUntil([&] { return list->state().kind == CK::loaded; }, 10s));

    struct Case {
        std::string mutation;
        std::function<void()> send;
        std::string message;
    };
    const std::vector<Case> cases{
        {"startCampaign", [&] { list->add(StartCampaignEvent{"cmp-1"}); },
         "The campaign could not be started"},
        {"stopCampaign", [&] { list->add(StopListedCampaignEvent{"cmp-1"}); },
         "The campaign could not be stopped"},
        {"deleteCampaign", [&] { list->add(DeleteCampaignEvent{"cmp-1"}); },
         "The campaign could not be deleted"},
    };
    for (const auto& c : cases) {
        load({{"campaigns", Json::array({campaign(1), campaign(2)})},
              {"results", {{c.mutation, {{"success", false}, {"errors", Json::array()}}}}}});
        list->add(LoadCampaignsEvent{f});
        ASSERT_TRUE(waitUntil([&] { return list->state().kind == CK::loaded; }, 10s));
        c.send();
        ASSERT_TRUE(waitUntil([&] { return list->state().kind == CK::error; }, 10s)) << c.mutation;
        EXPECT_EQ(list->state().message, c.message);
        EXPECT_EQ(list->state().filters.isActive, true);
        EXPECT_FALSE(list->state().filters.isAll);
        EXPECT_EQ(variablesOf(c.mutation).back().dump(), R"({"id":"cmp-1"})");
        settle();
        EXPECT_EQ(variablesOf("campaigns").size(), 1u) << "no reload after a refusal";
    }
    // The refused delete left the stored campaign.
    EXPECT_TRUE(AppStorage::instance().campaignsDatabase()->find<RCampaign>(std::string("cmp-1")));

    // Accepted: a stop reloads with the filters, a delete without them and leaves the store.
    load({{"campaigns", Json::array({campaign(2)})}});
    list->add(LoadCampaignsEvent{f});
    ASSERT_TRUE(waitUntil([&] { return list->state().kind == CK::loaded; }, 10s));
    list->add(StopListedCampaignEvent{"cmp-2"});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 2; }, 10s));
    EXPECT_EQ(variablesOf("campaigns")[1]["filter"].dump(), R"({"isActive":true})");
    ASSERT_TRUE(waitUntil([&] { return list->state().kind == CK::loaded; }, 10s));
    list->add(DeleteCampaignEvent{"cmp-1"});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaigns").size() == 3; }, 10s));
    EXPECT_TRUE(variablesOf("campaigns")[2]["filter"].is_null());
    EXPECT_FALSE(AppStorage::instance().campaignsDatabase()->find<RCampaign>(std::string("cmp-1")));
}

Json campaignEvent(int64_t campaignId, const std::string& callId, const std::string& outcome,
                   int duration, const std::string& contactId = "") {
    Json data{{"callId", callId},
              {"campaignId", campaignId},
              {"campaignCallOutcome", outcome},
              {"numberTo", "+14155554000"},
              {"numberFrom", "+14155550111"},
              {"duration", duration},
              {"createdOn", "2026-12-16 09:00:00.000000"},
              {"answeredOn", "2026-12-16 09:00:04.000000"}};
    if (!contactId.empty())
        data["campaignContactId"] = contactId;
    return Json{{"eventType", "call_resolved"},
                {"userId", "u-2"},
                {"vennariMetadata", {{"vennari_user_id", "u-2"}, {"first_last_name", "Agent Two"}}},
                {"callData", data}};
}

TEST_F(CampaignWorld, DetailListsCountersAndOnlyTheOpenCampaignsEvents) {
    load({{"campaignCalls",
           {{"42",
             Json::array({campaignCall("a", "In Progress", 0), campaignCall("a", "In Progress", 0),
                          campaignCall("b", "Call Answered", 30), campaignCall("c", "No Answer", 0),
                          campaignCall("d", "call answered", 12)})}}},
          {"campaignUpcoming", {{"42", Json::array({upcoming("k-1"), upcoming("k-2")})}}}});
    detail = std::make_unique<CampaignDetailBloc>(context, detailFilter);
    detail->add(CampaignDetailLiveEvent{"42"});
    EXPECT_EQ(detail->state().kind, DK::loading);
    ASSERT_TRUE(waitUntil([&] { return detail->state().kind == DK::liveLoaded; }, 10s));
    ASSERT_EQ(detail->state().calls.size(), 1u);  // the page's repeated call id once
    EXPECT_EQ(
        variablesOf("campaignCallList")[0].dump(),
        R"({"filter":{"outcome":"In Progress"},"campaignId":"42","limit":50,"offset":0,"sort":null})");

    // Another campaign's call changes nothing; the open campaign's call is appended.
    liveCalls.add(liveCall(campaignEvent(7, "x", "In Progress", 0)));
    EXPECT_EQ(detail->state().calls.size(), 1u);
    liveCalls.add(liveCall(campaignEvent(42, "e", "In Progress", 0)));
    ASSERT_EQ(detail->state().calls.size(), 2u);
    EXPECT_EQ(detail->state().calls.back().callId, "e");
    EXPECT_EQ(detail->state().calls.back().userName, "Agent Two");
    // Answered: it leaves the live list; listed there, it is not counted.
    liveCalls.add(liveCall(campaignEvent(42, "e", "Call Answered", 20)));
    EXPECT_EQ(detail->state().calls.size(), 1u);
    EXPECT_EQ(detail->completedCallCount(), 0);

    detailFilter.add(OnPastFilterEvent{});
    detail->add(CampaignDetailPastEvent{"42"});
    ASSERT_TRUE(waitUntil([&] { return detail->state().kind == DK::pastLoaded; }, 10s));
    EXPECT_EQ(variablesOf("campaignCallList")[1]["filter"].dump(), R"({"pastCalls":true})");
    EXPECT_EQ(detail->completedCallCount(), 2);  // "Call Answered" and "call answered"
    EXPECT_EQ(detail->totalCallTime(), 42);
    liveCalls.add(liveCall(campaignEvent(7, "z", "Call Answered", 100)));
    EXPECT_EQ(detail->completedCallCount(), 2);
    liveCalls.add(liveCall(campaignEvent(42, "f", "Call Answered", 8)));
    EXPECT_EQ(detail->completedCallCount(), 3);
    EXPECT_EQ(detail->totalCallTime(), 50);
    liveCalls.add(liveCall(campaignEvent(42, "f", "Call Answered", 8)));
    EXPECT_EQ(detail->completedCallCount(), 3) << "a call already listed is replaced, not counted";

    detailFilter.add(OnUpcomingFilterEvent{});
    detail->add(CampaignDetailUpcomingEvent{"42"});
    ASSERT_TRUE(waitUntil([&] { return detail->state().kind == DK::upcomingLoaded; }, 10s));
    EXPECT_EQ(detail->completedCallCount(), 0);
    EXPECT_EQ(detail->state().upcomingCalls.size(), 2u);
    liveCalls.add(liveCall(campaignEvent(7, "g", "In Progress", 0, "k-1")));
    EXPECT_EQ(detail->state().upcomingCalls.size(), 2u);
    liveCalls.add(liveCall(campaignEvent(42, "g", "In Progress", 0, "k-1")));
    ASSERT_EQ(detail->state().upcomingCalls.size(), 1u);
    EXPECT_EQ(detail->state().upcomingCalls[0].contactId, "k-2");
}

TEST_F(CampaignWorld, APageAskedForBeforeTheNewestListLoadIsDropped) {
    const Json calls{{"42", Json::array({campaignCall("a", "In Progress", 0),
                                         campaignCall("b", "Call Answered", 30),
                                         campaignCall("d", "call answered", 12)})}};
    detail = std::make_unique<CampaignDetailBloc>(context, detailFilter);
    detailFilter.add(OnPastFilterEvent{});

    // Past tapped twice; the first tap's page comes last and is not counted again.
    load({{"campaignCalls", calls}, {"delays", {{"campaignCallList", Json::array({1500, 0})}}}});
    detail->add(CampaignDetailPastEvent{"42"});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaignCallList").size() == 1; }, 10s));
    detail->add(CampaignDetailPastEvent{"42"});
    ASSERT_TRUE(waitUntil([&] { return detail->state().kind == DK::pastLoaded; }, 10s));
    settle();
    EXPECT_EQ(detail->completedCallCount(), 2);
    EXPECT_EQ(detail->totalCallTime(), 42);

    // The past list's next page is on its way when Live is tapped: the live list stays.
    load({{"campaignCalls", calls}, {"delays", {{"campaignCallList", Json::array({1500, 0})}}}});
    detail->add(LoadMoreCampaignCallEvent{"42"});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaignCallList").size() == 1; }, 10s));
    detailFilter.add(OnLiveCampaignFilterEvent{});
    detail->add(CampaignDetailLiveEvent{"42"});
    ASSERT_TRUE(waitUntil([&] { return detail->state().kind == DK::liveLoaded; }, 10s));
    settle();
    EXPECT_EQ(detail->state().kind, DK::liveLoaded);
    ASSERT_EQ(detail->state().calls.size(), 1u);
    EXPECT_EQ(detail->state().calls[0].callId, "a");
    EXPECT_EQ(detail->completedCallCount(), 0);
}

TEST_F(CampaignWorld, ALoadForAListLeftMeanwhileIsDroppedAndARefusedStopIsReported) {
    load({{"campaignCalls",
           {{"42", Json::array(
                       {campaignCall("a", "In Progress", 0), campaignCall("b", "No Answer", 0)})}}},
          {"delays", {{"campaignCallList", {800}}}}});
    detail = std::make_unique<CampaignDetailBloc>(context, detailFilter);
    detail->add(CampaignDetailLiveEvent{"42"});
    ASSERT_TRUE(waitUntil([&] { return variablesOf("campaignCallList").size() == 1; }));
    detailFilter.add(OnPastFilterEvent{});
    detail->add(CampaignDetailPastEvent{"42"});
    ASSERT_TRUE(waitUntil([&] { return detail->state().kind == DK::pastLoaded; }, 10s));
    settle();
    EXPECT_EQ(detail->state().kind, DK::pastLoaded);

    load({{"results",
           {{"initiateMWB",
             {{"success", false},
              {"errors", Json::array({{{"code", "BAD_REQUEST"}, {"message", "Not allowed"}}})}}},
            {"stopCampaign", {{"success", false}, {"errors", Json::array()}}}}}});
    detail->add(MWBCampaignEvent{"Monitor", "+14155550111", "Campaign", "a"});
    ASSERT_TRUE(waitUntil([&] { return detail->state().kind == DK::mwbError; }, 10s));
    EXPECT_EQ(detail->state().message, "Not allowed");
    EXPECT_EQ(variablesOf("initiateMWB").back()["input"]["mode"], "MONITOR");
    EXPECT_EQ(variablesOf("initiateMWB").back()["input"]["managerId"], "u-1");

    detail->add(StopCampaignEvent{"42"});
    ASSERT_TRUE(waitUntil([&] { return detail->state().kind == DK::stopFailed; }, 10s));
    EXPECT_EQ(detail->state().message, "The campaign could not be stopped");
}

}  // namespace
}  // namespace vennari::test
