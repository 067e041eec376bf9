// The real application binary signed in against the sandbox world: a call plan made in the
// assistant's call-plan form for one of the user's contacts reaches the service as the form held
// it, and the call to that contact is tracked against it.

#include "tests/app/main/signed_in_world.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
namespace port = test::e2e_port;

// The sandbox's contacts with one of the user's own whose number is the far end, and the
// assistant's fixture (its plan templates, the call categories and the prompts' answers).
class SignedInWithAContactToPlanFor : public SignedInApplication {
protected:
    void postFixtures() {
        const QString fixtures =
            qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/sandbox/fixtures/";
        QFile in(fixtures + "contacts.json");
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QJsonObject data = QJsonDocument::fromJson(in.readAll()).object();
        QJsonArray contacts = data["contacts"].toArray();
        contacts.append(QJsonObject{
            {"id", "demo-far"},
            {"firstName", "Fara"},
            {"lastName", "End"},
            {"type", "Private"},
            {"entity", "Local"},
            {"createdByUserId", "user-1"},
            {"phones", QJsonArray{QJsonObject{{"name", "Main"}, {"number", kFarEnd}}}}});
        data["contacts"] = contacts;
        ASSERT_TRUE(graphql("/__data", data).contains("contacts"));
        ASSERT_TRUE(curl({"-XPOST", "--data-binary", "@" + fixtures + "assistant.json",
                          localUrl("http", port::kGraphQL, "/__data")})
                        .contains("assistant"));
        // Every call has its record at the service, so the call screen's RECORD records it.
        ASSERT_TRUE(
            graphql("/__data", QJsonObject{{"callDetails", QJsonObject{{"recordLiveCalls", true}}}})
                .contains("callDetails"));
    }
    QByteArray graphql(const char* path, const QJsonObject& body) {
        return curl({"-XPOST", "--data-binary",
                     QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)),
                     localUrl("http", port::kGraphQL, path)});
    }
    // The bodies of `operation` the sandbox has received, once there is one (bounded).
    std::vector<QJsonObject> sent(const char* operation) {
        std::vector<QJsonObject> found;
        test::waitUntil(
            [&] {
                out += app.readAll();
                found = sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                                       operation);
                return !found.empty();
            },
            15s);
        return found;
    }
};

// From the contact's row the assistant opens; its banner's Open shows the empty form, a template
// assigned to the user fills it, and the save reaches the service with what the form holds. The
// form's call button calls the contact, 2000 answers, and the banner tracks the saved plan during
// the call until it is hung up.
TEST_F(SignedInWithAContactToPlanFor, APlanSavedInTheFormIsTrackedDuringTheCallToTheContact) {
    postFixtures();
    if (HasFatalFailure())
        return;
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor("RegistrationStateEnum.REGISTERED", 30s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s))
        << peerLog("farend").toStdString();

    ASSERT_TRUE(tap("tab_CONTACTS"));
    const qsizetype opened = out.size();
    ASSERT_TRUE(tap("contactInsights_demo-far", 20s)) << out.mid(opened).constData();
    ASSERT_TRUE(
        wroteSince(opened, "[KestraToggle] _runOpenSequence DONE phase=_KestraPhase.open", 20s))
        << out.mid(opened).constData();
    ASSERT_TRUE(shows("callPlanBannerTitle", "Call Plan", 15s)) << out.mid(opened).constData();
    ASSERT_TRUE(tap("callPlanBannerAction"));
    ASSERT_TRUE(shows("callPlanTitle", "Plan your call with Fara", 15s))
        << out.mid(opened).constData();
    ASSERT_TRUE(shows("callPlanTemplate_1", "Discovery call", 15s)) << out.mid(opened).constData();
    QThread::msleep(600);
    EXPECT_TRUE(grab("plan_e2e_form_empty"));

    ASSERT_TRUE(tap("callPlanTemplate_1"));
    EXPECT_TRUE(shows("callPlanChipName", "Discovery call")) << out.mid(opened).constData();
    EXPECT_TRUE(shows("callPlanField_teach", "How onboarding works in the first month"));
    EXPECT_TRUE(shows("callPlanField_learn", "The tools they use today and what hurts"));
    EXPECT_TRUE(shows("callPlanField_outcome", "A second meeting with their team lead"));
    EXPECT_TRUE(grab("plan_e2e_form_filled"));

    const qsizetype saving = out.size();
    ASSERT_TRUE(ui("reveal callPlanSave", "revealed callPlanSave"));
    ASSERT_TRUE(shows("callPlanSave", "Save Call Plan")) << out.mid(saving).constData();
    ASSERT_TRUE(tap("callPlanSave"));
    const auto saves = sent("saveCallContactAiInsights");
    ASSERT_EQ(saves.size(), 1u) << out.mid(saving).constData();
    const QJsonObject input = saves.front()["variables"].toObject()["input"].toObject();
    EXPECT_EQ(input["contact_id"].toString(), "demo-far");
    EXPECT_EQ(input["call_plan_template_id"].toString(), "tpl-discovery");
    const QJsonObject plan = input["call_plan"].toObject();
    EXPECT_EQ(plan["call_type"].toString(), "General Call");
    EXPECT_EQ(plan["teach"].toString(), "How onboarding works in the first month");
    EXPECT_EQ(plan["learn"].toString(), "The tools they use today and what hurts");
    EXPECT_EQ(plan["desired_outcome"].toString(), "A second meeting with their team lead");
    EXPECT_TRUE(wroteSince(saving, "[CallPlanCubit] backend save ok contactId=demo-far"))
        << out.mid(saving).constData();
    EXPECT_TRUE(shows("callPlanSave", "Update Call Plan")) << out.mid(saving).constData();
    ASSERT_TRUE(ui("reveal callPlanSavedBanner", "revealed callPlanSavedBanner"))
        << out.mid(saving).constData();
    QThread::msleep(400);
    EXPECT_TRUE(grab("plan_e2e_form_saved"));

    const qsizetype calling = out.size();
    ASSERT_TRUE(ui("reveal callPlanCallNow", "revealed callPlanCallNow"));
    ASSERT_TRUE(tap("callPlanCallNow"));
    EXPECT_TRUE(wroteSince(calling, "→ INVITE sips:2000@")) << out.mid(calling).constData();
    ASSERT_TRUE(waitFor("CallManager: EventCallConfirmed", 15s)) << out.mid(calling).constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.mid(calling).constData();
    ASSERT_TRUE(tap("actionRecord"));
    EXPECT_TRUE(wroteSince(calling,
                           "[KestraAutoOpen] active plan found — auto-opening panel "
                           "contactId=demo-far phone=2000"))
        << out.mid(calling).constData();
    // Recorded, the call opens the panel beside the call screen on the plan the service now
    // holds: the banner is live and the form shows the saved plan under its template's name.
    EXPECT_TRUE(shows("callPlanBannerTitle", "Call Plan · Active", 20s))
        << out.mid(calling).constData();
    EXPECT_TRUE(shows("callPlanBannerAction", "")) << out.mid(calling).constData();
    EXPECT_TRUE(shows("insightsStatusPillText", "LIVE")) << out.mid(calling).constData();
    EXPECT_TRUE(shows("callPlanTitle", "Update your plan with Fara", 15s))
        << out.mid(calling).constData();
    EXPECT_TRUE(shows("callPlanChipName", "Discovery call")) << out.mid(calling).constData();
    EXPECT_TRUE(shows("callPlanField_teach", "How onboarding works in the first month"));
    QThread::msleep(600);
    EXPECT_TRUE(grab("plan_e2e_banner_in_call"));

    // Asked how the plan goes, the service answers with the plan it tracks: the one saved.
    ASSERT_TRUE(tap("callPlanClose"));
    const qsizetype asked = out.size();
    ASSERT_TRUE(ui("type insightsInput how is my call plan going?", "typed insightsInput"));
    ASSERT_TRUE(tap("insightsSend"));
    EXPECT_TRUE(shows("callPlanTrackerTitle", "Your Call Plan · Fara End", 15s))
        << out.mid(asked).constData();
    EXPECT_TRUE(shows("callPlanTrackerType", "📞 General Call")) << out.mid(asked).constData();
    EXPECT_TRUE(shows("callPlanRowText_0", "How onboarding works in the first month"));
    EXPECT_TRUE(shows("callPlanRowText_1", "The tools they use today and what hurts"));
    EXPECT_TRUE(shows("callPlanRowText_2", "A second meeting with their team lead"));
    EXPECT_TRUE(shows("callPlanTrackerCoverage", "50%")) << out.mid(asked).constData();
    EXPECT_TRUE(shows("callPlanBannerTitle", "Call Plan · Active"));
    // The card's entrance and its bar's growth have run before the frame is kept.
    QThread::msleep(1600);
    EXPECT_TRUE(grab("plan_e2e_tracker_in_call"));

    // Hung up, the banner says the plan's call is over.
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(wroteSince(up, "→ BYE sip")) << out.mid(up).constData();
    EXPECT_TRUE(shows("callPlanBannerTitle", "Call Plan · Completed", 15s))
        << out.mid(up).constData();
}

}  // namespace
}  // namespace vennari
