// The real application binary signed in against the sandbox world: a call plan made in the
// assistant's call-plan form for one of the user's contacts reaches the service as the form held
// it, and the call to that contact is tracked against it.

#include <QJsonObject>
#include <ostream>
#include <utility>

#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
namespace port = test::e2e_port;

// How the form is filled, and the plan it then holds as the service and the tracker show it.
struct PlanFilling {
    const char* name;
    bool fromTemplate;  // the second assigned template, else a category and three typed texts
    const char* callType;
    const char* teach;
    const char* learn;
    const char* outcome;
    const char* templateId;  // "" for none
    const char* chip;        // the saved plan's chip in the form
};

// Named in the test's name and its failures.
void PrintTo(const PlanFilling& filling, std::ostream* os) {
    *os << filling.name;
}

const PlanFilling kFillings[] = {
    {"FromATemplate", true, "General Call", "How onboarding works in the first month",
     "The tools they use today and what hurts", "A second meeting with their team lead",
     "tpl-discovery", "Discovery call"},
    {"ByHand", false, "Renewal", "The two-year price", "Who else signs the renewal",
     "The renewal signed this month", "", "Renewal"},
};

// The sandbox's contacts with one of the user's own whose number is the far end, and the
// assistant's fixture (its plan templates, the call categories and the prompts' answers).
class SignedInWithAContactToPlanFor : public SignedInApplication,
                                      public ::testing::WithParamInterface<PlanFilling> {
protected:
    void postFixtures() {
        const QString fixtures =
            qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/sandbox/fixtures/";
        ASSERT_TRUE(postContactsWithTheFarEnd());
        ASSERT_TRUE(curl({"-XPOST", "--data-binary", "@" + fixtures + "assistant.json",
                          localUrl("http", port::kGraphQL, "/__data")})
                        .contains("assistant"));
        // Every call has its record at the service, so the call screen's RECORD records it.
        ASSERT_TRUE(postData(QJsonObject{{"callDetails", QJsonObject{{"recordLiveCalls", true}}}})
                        .contains("callDetails"));
    }
};

// From the contact's row the assistant opens; its banner's Open shows the empty form, which a
// template assigned to the user or the user's own typing fills, and the save reaches the service
// with what the form holds. The form's call button calls the contact and 2000 answers; recorded
// from the call screen, the call opens the panel again on the plan the service now holds, with the
// live banner, and the assistant's answer about the plan tracks that plan until the hang-up.
TEST_P(SignedInWithAContactToPlanFor, APlanSavedInTheFormIsTrackedDuringTheCallToTheContact) {
    postFixtures();
    if (HasFatalFailure())
        return;
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s))
        << peerLog("farend").toStdString();

    ASSERT_TRUE(tap("tab_CONTACTS"));
    const qsizetype opened = out.size();
    ASSERT_TRUE(tap("contactInsights_demo-far", 20s)) << out.mid(opened).constData();
    ASSERT_TRUE(reportedSince(opened, "assistant opened", 20s)) << out.mid(opened).constData();
    ASSERT_TRUE(shows("callPlanBannerTitle", "Call Plan", 15s)) << out.mid(opened).constData();
    ASSERT_TRUE(tap("callPlanBannerAction"));
    ASSERT_TRUE(shows("callPlanTitle", "Plan your call with Fara", 15s))
        << out.mid(opened).constData();
    ASSERT_TRUE(shows("callPlanTemplate_1", "Discovery call", 15s)) << out.mid(opened).constData();
    EXPECT_TRUE(grabAtRest("plan_e2e_form_empty"));

    const PlanFilling& plan = GetParam();
    if (plan.fromTemplate) {
        ASSERT_TRUE(tap("callPlanTemplate_1"));
        EXPECT_TRUE(shows("callPlanChipName", "Discovery call")) << out.mid(opened).constData();
    } else {
        // The account's categories (the second is "Renewal"), then each goal typed in.
        ASSERT_TRUE(tap("dropdownField"));
        ASSERT_TRUE(tap("dropdownOption_1")) << out.mid(opened).constData();
        for (const auto& [field, text] :
             {std::pair{"teach", plan.teach}, std::pair{"learn", plan.learn},
              std::pair{"outcome", plan.outcome}})
            ASSERT_TRUE(ui(QString("type callPlanField_%1 %2").arg(field, text),
                           QString("typed callPlanField_") + field));
    }
    EXPECT_TRUE(shows("callPlanField_teach", plan.teach));
    EXPECT_TRUE(shows("callPlanField_learn", plan.learn));
    EXPECT_TRUE(shows("callPlanField_outcome", plan.outcome));
    EXPECT_TRUE(grab(QString("plan_e2e_form_filled_") + QString(plan.name).toLower()));

    const qsizetype saving = out.size();
    ASSERT_TRUE(ui("reveal callPlanSave", "revealed callPlanSave"));
    ASSERT_TRUE(shows("callPlanSave", "Save Call Plan")) << out.mid(saving).constData();
    ASSERT_TRUE(tap("callPlanSave"));
    const auto saves = sent("saveCallContactAiInsights");
    ASSERT_EQ(saves.size(), 1u) << out.mid(saving).constData();
    const QJsonObject input = saves.front()["variables"].toObject()["input"].toObject();
    EXPECT_EQ(input["contact_id"].toString(), "demo-far");
    EXPECT_EQ(input["call_plan_template_id"].toString(), plan.templateId);
    EXPECT_EQ(input.contains("call_plan_template_id"), *plan.templateId != 0);
    const QJsonObject content = input["call_plan"].toObject();
    EXPECT_EQ(content["call_type"].toString(), plan.callType);
    EXPECT_EQ(content["teach"].toString(), plan.teach);
    EXPECT_EQ(content["learn"].toString(), plan.learn);
    EXPECT_EQ(content["desired_outcome"].toString(), plan.outcome);
    // The service's answer decides "saved": the button and the banner say so only then.
    EXPECT_TRUE(shows("callPlanSave", "Update Call Plan")) << out.mid(saving).constData();
    ASSERT_TRUE(ui("reveal callPlanSavedBanner", "revealed callPlanSavedBanner"))
        << out.mid(saving).constData();
    EXPECT_TRUE(grabAtRest(QString("plan_e2e_form_saved_") + QString(plan.name).toLower()));

    const qsizetype calling = out.size();
    ASSERT_TRUE(ui("reveal callPlanCallNow", "revealed callPlanCallNow"));
    ASSERT_TRUE(tap("callPlanCallNow"));
    EXPECT_TRUE(reportedSince(calling, "calling sips:2000")) << out.mid(calling).constData();
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.mid(calling).constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.mid(calling).constData();
    ASSERT_TRUE(tap("actionRecord"));
    EXPECT_TRUE(reportedMatching(calling, "assistant asked for contact=demo-far phone=2000 cdr=.*")
                    .hasMatch())
        << out.mid(calling).constData();
    EXPECT_TRUE(reportedSince(calling, "assistant opened")) << out.mid(calling).constData();
    // Recorded, the call opens the panel beside the call screen on the plan the service now
    // holds: the banner is live and the form shows the saved plan under its template's name.
    EXPECT_TRUE(shows("callPlanBannerTitle", "Call Plan · Active", 20s))
        << out.mid(calling).constData();
    EXPECT_TRUE(shows("callPlanBannerAction", "")) << out.mid(calling).constData();
    EXPECT_TRUE(shows("insightsStatusPillText", "LIVE")) << out.mid(calling).constData();
    EXPECT_TRUE(shows("callPlanTitle", "Update your plan with Fara", 15s))
        << out.mid(calling).constData();
    EXPECT_TRUE(shows("callPlanChipName", plan.chip)) << out.mid(calling).constData();
    EXPECT_TRUE(shows("callPlanField_teach", plan.teach));
    EXPECT_TRUE(grabAtRest(QString("plan_e2e_banner_in_call_") + QString(plan.name).toLower()));

    // Asked how the plan goes, the service answers with the plan it tracks: the one saved.
    ASSERT_TRUE(tap("callPlanClose"));
    const qsizetype asked = out.size();
    ASSERT_TRUE(ui("type insightsInput how is my call plan going?", "typed insightsInput"));
    ASSERT_TRUE(tap("insightsSend"));
    EXPECT_TRUE(shows("callPlanTrackerTitle", "Your Call Plan · Fara End", 15s))
        << out.mid(asked).constData();
    EXPECT_TRUE(shows("callPlanTrackerType", QString("📞 ") + plan.callType))
        << out.mid(asked).constData();
    EXPECT_TRUE(shows("callPlanRowText_0", plan.teach));
    EXPECT_TRUE(shows("callPlanRowText_1", plan.learn));
    EXPECT_TRUE(shows("callPlanRowText_2", plan.outcome));
    EXPECT_TRUE(shows("callPlanTrackerCoverage", "50%")) << out.mid(asked).constData();
    EXPECT_TRUE(shows("callPlanBannerTitle", "Call Plan · Active"));
    // The card's entrance and its bar's growth have run before the frame is kept.
    EXPECT_TRUE(grabAtRest(QString("plan_e2e_tracker_in_call_") + QString(plan.name).toLower()));

    // Hung up, the banner says the plan's call is over.
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    EXPECT_TRUE(shows("callPlanBannerTitle", "Call Plan · Completed", 15s))
        << out.mid(up).constData();
}

INSTANTIATE_TEST_SUITE_P(, SignedInWithAContactToPlanFor, ::testing::ValuesIn(kFillings),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vennari
