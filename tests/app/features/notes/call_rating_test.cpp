// The call rating: the record's texts, the holder's stars, tags and comment, and the rating
// sheet's submit and skip with the dialog that follows. One screenshot per sheet state
// (tests/screenshots/rating_*.png).
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlEngine>
#include <QTest>

#include "app/features/notes/bloc/call_rating_bloc.h"
#include "app/features/notes/bloc/notes_category_bloc.h"
#include "app/features/notes/domain/call_rating_record.h"
#include "app/features/notes/presentation/call_rating_face.h"
#include "app/features/notes/presentation/notes_scope.h"
#include "app/utils/date_time_text.h"
#include "tests/app/features/notes/notes_fakes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_History();
void qml_register_types_Vennari_Notes();

namespace vennari::notes {
namespace {

using vennari::test::QuickHarness;
using vennari::test::runTask;
using vennari::test::waitUntil;
using Json = nlohmann::ordered_json;

CallRatingRecord::Time at(const char* text) {
    return *parseDateTime(text);
}

TEST(CallRatingRecord, AnalyticsPropertiesFillWhatIsMissing) {
    CallRatingRecord bare;
    bare.callId = "call-1";
    bare.rating = 2;
    bare.networkTestRun = true;
    const auto props = bare.toSegmentProperties(at("2026-12-17T10:00:00.000Z"));
    EXPECT_EQ(props.dump(), Json({{"user_id", nullptr},
                                  {"call_id", "call-1"},
                                  {"user_data_call_id", nullptr},
                                  {"platform", nullptr},
                                  {"app_version", nullptr},
                                  {"call_duration_sec", nullptr},
                                  {"feedback_score", 2},
                                  {"issue_tags", Json::array()},
                                  {"comment", ""},
                                  {"network_test_run", false},
                                  {"from_call_details", false},
                                  {"timestamp", "2026-12-17T10:00:00.000Z"}})
                                .dump());

    CallRatingRecord full = bare;
    full.issueTags = std::vector<std::string>{"Call drops", "Echo issues"};
    full.feedback = "Robotic voice";
    full.createdAt = at("2026-12-17T09:30:00.000Z");
    full.fromCallDetails = true;
    const auto fullProps = full.toSegmentProperties(at("2026-12-17T10:00:00.000Z"));
    EXPECT_EQ(fullProps["issue_tags"], Json::array({"Call drops", "Echo issues"}));
    EXPECT_EQ(fullProps["comment"], "Robotic voice");
    EXPECT_EQ(fullProps["timestamp"], "2026-12-17T09:30:00.000Z");
    EXPECT_EQ(fullProps["from_call_details"], true);
    // The assessment's nine keys keep absent fields as null.
    const auto rating = bare.ratingProperties();
    EXPECT_EQ(rating.size(), 9u);
    EXPECT_TRUE(rating["issue_tags"].is_null());
    EXPECT_TRUE(rating["comment"].is_null());
}

TEST(CallRatingRecord, JsonFormAndTheCallLayersRecord) {
    const auto offered = CallRatingRecord::fromJsonText(
        R"j({"callId":"call-1","userDataCallId":"cdr-1","createdAt":"2026-12-17T09:00:00.000Z",)j"
        R"j("userId":"user-1","platform":"Windows","appVersion":"1.4.0(1)","callDurationSec":95})j");
    EXPECT_EQ(offered.callId, "call-1");
    EXPECT_EQ(offered.userDataCallId, "cdr-1");
    EXPECT_EQ(offered.userId, "user-1");
    EXPECT_EQ(offered.appVersion, "1.4.0(1)");
    EXPECT_EQ(offered.callDurationSec, 95);
    EXPECT_EQ(offered.createdAt, at("2026-12-17T09:00:00.000Z"));
    EXPECT_EQ(CallRatingRecord::fromJsonText("not json"), CallRatingRecord{});

    std::vector<std::string> keys;
    const auto json = offered.toJson();
    for (const auto& [key, value] : json.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"callId", "userDataCallId", "rating", "issueTags",
                                              "feedback", "createdAt", "userId", "platform",
                                              "appVersion", "callDurationSec", "networkTestRun",
                                              "packetLossPct", "jitterMs", "latencyMs"}));
    EXPECT_TRUE(json["rating"].is_null());
    EXPECT_EQ(json["appVersion"], "1.4.0(1)");
}

TEST(CallRatingBloc, StarsTagsAndComment) {
    CallRatingBloc bloc(
        []([[maybe_unused]] CallRatingRecord record) -> QCoro::Task<bool> { co_return true; });
    bloc.updateRating(2);
    bloc.toggleIssueTag("Call drops");
    bloc.toggleIssueTag("Echo issues");
    EXPECT_EQ(bloc.state().issueTags, (std::vector<std::string>{"Call drops", "Echo issues"}));
    bloc.toggleIssueTag("Call drops");
    EXPECT_EQ(bloc.state().issueTags, std::vector<std::string>{"Echo issues"});
    bloc.updateRating(3);
    EXPECT_EQ(bloc.state().issueTags.size(), 1u);
    // Four or five stars drop the tags, and going back does not bring them back.
    bloc.updateRating(5);
    EXPECT_TRUE(bloc.state().issueTags.empty());
    bloc.updateRating(2);
    EXPECT_TRUE(bloc.state().issueTags.empty());
    bloc.updateFeedback("Fine");
    EXPECT_EQ(bloc.state().feedback, "Fine");
    bloc.reset();
    EXPECT_EQ(bloc.state(), CallRatingState{});
}

TEST(CallRatingBloc, SubmitOutcomes) {
    struct Case {
        const char* name;
        int outcome;  // 1 sent, 0 not sent, -1 throws
        CallRatingStatus want;
        std::optional<std::string> wantError;
    };
    const Case cases[] = {
        {"sent", 1, CallRatingStatus::success, std::nullopt},
        {"not sent", 0, CallRatingStatus::error, "Failed to submit rating"},
        {"throws", -1, CallRatingStatus::error, "transport closed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CallRatingRecord> sent;
        const int outcome = c.outcome;
        CallRatingBloc bloc([&sent, outcome](CallRatingRecord record) -> QCoro::Task<bool> {
            sent.push_back(record);
            if (outcome < 0)
                throw std::runtime_error("transport closed");
            co_return outcome == 1;
        });
        bloc.updateRating(4);
        CallRatingRecord record;
        record.rating = 4;
        runTask(bloc.submit(record));
        EXPECT_EQ(sent.size(), 1u);
        EXPECT_EQ(bloc.state().status, c.want);
        EXPECT_EQ(bloc.state().errorMessage, c.wantError);
        EXPECT_EQ(bloc.state().rating, 4);
    }
}

class RatingPage {
public:
    explicit RatingPage(bool fromCallDetails = false, bool withAssessment = true)
        : notes(world.ports()), rating([this](CallRatingRecord record) -> QCoro::Task<bool> {
              submitted.push_back(record);
              co_return true;
          }) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_History();
        qml_register_types_Vennari_Notes();
        request.callId = "call-1";
        request.record = CallRatingRecord::fromJsonText(
            R"j({"callId":"call-1","userDataCallId":"cdr-1","userId":"user-1",)j"
            R"j("platform":"Windows","appVersion":"1.4.0(1)","callDurationSec":95})j");
        request.fromCallDetails = fromCallDetails;
        NotesHooks hooks;
        hooks.ratingRequest = [this] { return std::optional(request); };
        hooks.dismiss = [this] { ++dismissed; };
        hooks.showDialog = [this](const NotesDialog& dialog) { dialogs.push_back(dialog); };
        hooks.now = [] { return at("2026-12-17T10:00:00.000Z"); };
        hooks.track = [this](const std::string& event, const Json& properties) {
            events.emplace_back(event, properties);
        };
        if (withAssessment)
            hooks.runAssessment = [this](const Json& record) { assessments.push_back(record); };
        NotesScope::attach(harness.engine(), std::make_unique<NotesScope>(notes, hooks, &rating));
    }
    bool load() {
        return harness.load(QUrl("qrc:/qt/qml/Vennari/Notes/CallRatingPanel.qml"), {390, 600});
    }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    bool visible(const char* name) {
        auto* found = item(name);
        return found && found->isVisible();
    }
    bool click(const char* name) { return harness.click(QString::fromLatin1(name)); }
    void screenshot(const char* name) {
        // The stars paint a frame later.
        vennari::test::drainLoop();
        EXPECT_TRUE(harness.framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("rating_") + name)));
    }
    CallRatingFace* face() { return harness.root()->findChild<CallRatingFace*>(); }

    test::NotesWorld world;
    NotesCategoryBloc notes;
    CallRatingBloc rating;
    QuickHarness harness;
    CallRatingRequest request;
    std::vector<CallRatingRecord> submitted;
    std::vector<NotesDialog> dialogs;
    std::vector<std::pair<std::string, Json>> events;
    std::vector<Json> assessments;
    int dismissed = 0;
};

TEST(CallRatingSheet, ALowRatingWithTagsOffersTheAssessment) {
    RatingPage page;
    page.rating.updateRating(5);  // an earlier showing's stars do not stay
    ASSERT_TRUE(page.load());
    auto* face = page.face();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->rating(), 0);
    EXPECT_EQ(face->ratingLabel(), " ");
    EXPECT_FALSE(face->submitEnabled());
    EXPECT_FALSE(page.visible("ratingTags"));
    EXPECT_EQ(face->skipLabel(), "Later");
    page.screenshot("empty");

    ASSERT_TRUE(page.click("ratingStar2"));
    EXPECT_EQ(face->rating(), 2);
    EXPECT_EQ(face->ratingLabel(), "2/5 stars");
    ASSERT_TRUE(page.visible("ratingTags"));
    // The chips are laid out a frame after they show: below the stars' label.
    ASSERT_TRUE(waitUntil([&] {
        return page.item("ratingTag_Call drops")->mapToScene({0, 0}).y() >
               page.item("ratingLabel")->mapToScene({0, 0}).y();
    }));
    ASSERT_TRUE(page.click("ratingTag_Echo issues"));
    ASSERT_TRUE(page.click("ratingTag_Call drops"));
    page.item("ratingComment")->setProperty("text", QStringLiteral("Robotic voice at the start"));
    EXPECT_EQ(face->counterText(), "26/200");
    page.screenshot("two_stars_tags");

    ASSERT_TRUE(page.click("ratingSubmit"));
    ASSERT_TRUE(waitUntil([&] { return page.submitted.size() == 1; }));
    // A second tap while the sheet slides away, and a Later after it, send nothing more.
    EXPECT_FALSE(face->submitEnabled());
    page.click("ratingSubmit");
    page.click("ratingSkip");
    EXPECT_EQ(page.submitted.size(), 1u);
    EXPECT_EQ(page.dismissed, 1);
    const auto& sent = page.submitted[0];
    EXPECT_EQ(sent.callId, "call-1");
    EXPECT_EQ(sent.userDataCallId, "cdr-1");
    EXPECT_EQ(sent.rating, 2);
    EXPECT_EQ(sent.issueTags, (std::vector<std::string>{"Echo issues", "Call drops"}));
    EXPECT_EQ(sent.feedback, "Robotic voice at the start");
    EXPECT_EQ(sent.callDurationSec, 95);
    EXPECT_EQ(sent.createdAt, at("2026-12-17T10:00:00.000Z"));
    EXPECT_EQ(sent.fromCallDetails, false);
    EXPECT_EQ(page.dismissed, 1);
    ASSERT_EQ(page.dialogs.size(), 1u);
    EXPECT_EQ(page.dialogs[0].title, "Thank you for the feedback!");
    EXPECT_EQ(page.dialogs[0].primary, "Run Assessment");
    EXPECT_EQ(page.dialogs[0].secondary, "Skip");

    page.dialogs[0].onSecondary();
    ASSERT_EQ(page.events.size(), 1u);
    EXPECT_EQ(page.events[0].first, "network_assessment_skipped");
    EXPECT_EQ(page.events[0].second["feedback_score"], 2);
    page.dialogs[0].onPrimary();
    ASSERT_EQ(page.assessments.size(), 1u);
    EXPECT_EQ(page.assessments[0]["rating"], 2);
}

TEST(CallRatingSheet, WhichDialogFollowsASubmit) {
    struct Case {
        const char* name;
        int stars;
        bool fromCallDetails;
        bool withAssessment;
        const char* wantTitle;
    };
    const Case cases[] = {
        {"four stars", 4, false, true, "Thanks"},
        {"low rating from the call details", 2, true, true, "Thanks"},
        {"low rating without an assessment in the build", 1, false, false, "Thanks"},
        {"three stars after a call", 3, false, true, "Thank you for the feedback!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RatingPage page(c.fromCallDetails, c.withAssessment);
        ASSERT_TRUE(page.load());
        page.face()->rate(c.stars);
        page.face()->submit();
        ASSERT_EQ(page.dialogs.size(), 1u);
        EXPECT_EQ(page.dialogs[0].title, c.wantTitle);
        if (c.fromCallDetails) {
            EXPECT_EQ(page.face()->skipLabel(), "Cancel");
            EXPECT_EQ(page.submitted.at(0).fromCallDetails, true);
        }
    }
}

TEST(CallRatingSheet, CommentStopsAtTwoHundredAndSkipSendsNothing) {
    RatingPage page;
    ASSERT_TRUE(page.load());
    auto* face = page.face();
    ASSERT_TRUE(page.click("ratingStar4"));
    EXPECT_FALSE(page.visible("ratingTags"));
    auto* comment = page.item("ratingComment");
    comment->setProperty("text", QString(200, QLatin1Char('a')));
    EXPECT_TRUE(face->counterAtLimit());
    EXPECT_EQ(face->counterText(), "200/200");
    comment->setProperty("text", QString(201, QLatin1Char('a')));
    EXPECT_EQ(comment->property("text").toString().size(), 200);
    EXPECT_EQ(face->feedback().size(), 200);
    page.screenshot("comment_full");

    ASSERT_TRUE(page.click("ratingSkip"));
    EXPECT_EQ(page.dismissed, 1);
    EXPECT_TRUE(page.submitted.empty());
    EXPECT_TRUE(page.dialogs.empty());
    EXPECT_TRUE(page.events.empty());
    EXPECT_EQ(page.rating.state().status, CallRatingStatus::skipped);

    // Shown again for the same call (the home screen keeps the panel's view): no stars and an
    // empty comment field, and what is typed now is what is sent.
    page.harness.root()->setVisible(false);
    page.harness.root()->setVisible(true);
    EXPECT_EQ(face->rating(), 0);
    EXPECT_EQ(comment->property("text").toString(), "");
    ASSERT_TRUE(page.click("ratingStar5"));
    comment->setProperty("text", QStringLiteral("Clear"));
    ASSERT_TRUE(page.click("ratingSubmit"));
    ASSERT_TRUE(waitUntil([&] { return page.submitted.size() == 1; }));
    EXPECT_EQ(page.submitted[0].feedback, "Clear");
}

}  // namespace
}  // namespace vennari::notes
