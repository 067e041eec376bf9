// The conversions behind the live feed's ports in the signed-in session.
#include <gtest/gtest.h>

#include "app/features/history/presentation/history_bindings.h"

namespace vennari {
namespace {

using Answer = callbloc::RecordingControl::ConsentType;

// Each banner answer has a feed value of its own, so a dismissal must not fold into a refusal. A
// failing row prints the feed value's name.
TEST(LiveFeedBindings, TheBannersAnswerReachesTheFeedAsGiven) {
    const struct {
        Answer banner;
        LiveFeedConsent feed;
    } cases[] = {{Answer::YES, LiveFeedConsent::yes},
                 {Answer::NO, LiveFeedConsent::no},
                 {Answer::DISMISS, LiveFeedConsent::dismiss}};
    for (const auto& c : cases)
        EXPECT_EQ(liveFeedConsentOf(c.banner), c.feed) << consentTypeName(c.feed);
}

TEST(LiveFeedBindings, AConsentAnswerAsksTheRecordingControlForItsStatus) {
    // A refusal ends recording for the call; a closed banner leaves consent still to be asked.
    EXPECT_EQ(recordingStatusOf(RecordingStateChange::none), dial::CallRecordingEnum::NONE);
    EXPECT_EQ(recordingStatusOf(RecordingStateChange::consentRequired),
              dial::CallRecordingEnum::CONSENT_REQUIRED);
}

// The contact goes out through liveFeedContactOf and back through crmContactOf, so an id, entity
// or link lost in either direction fails here. The feed holds the link as plain text and Contact
// as an optional, hence OptText in the last comparison.
TEST(LiveFeedBindings, AContactKeepsItsIdEntityAndLinkBothWays) {
    Contact contact;
    contact.id = "c-7";
    contact.firstName = "Ada";
    contact.entity = "lead";
    contact.deeplinkUrl = "https://crm.example.test/lead/7";
    contact.phoneNumbers = {"+15550100"};

    const LiveFeedContact feed = liveFeedContactOf(contact);
    EXPECT_EQ(feed.id, "c-7");
    EXPECT_EQ(feed.entity, OptText("lead"));
    EXPECT_EQ(feed.deeplinkUrl, "https://crm.example.test/lead/7");

    const Contact crm = crmContactOf(feed);
    EXPECT_EQ(crm.id, "c-7");
    EXPECT_EQ(crm.entity, OptText("lead"));
    EXPECT_EQ(crm.deeplinkUrl, OptText("https://crm.example.test/lead/7"));
}

// A missing link becomes empty text on the feed's side, and the way back has to turn that empty
// text into no value again.
TEST(LiveFeedBindings, AContactWithoutALinkGivesTheOpenerNoLink) {
    Contact contact;
    contact.id = "c-8";
    const LiveFeedContact feed = liveFeedContactOf(contact);
    EXPECT_TRUE(feed.deeplinkUrl.empty());
    EXPECT_FALSE(feed.entity.has_value());
    // The opener skips a contact without a link, rather than being handed an empty address.
    EXPECT_FALSE(crmContactOf(feed).deeplinkUrl.has_value());
}

TEST(LiveFeedBindings, ACallTheCallLayerLetGoReadsEmptyAndTakesNoWrites) {
    SoftphoneCallOfFeed call;
    call.point({});
    // The writes come before the reads: a value the wrapper kept for itself, with no call behind
    // it, would show up below. Absent ids read as empty text, an absent campaign as no value.
    call.setCachedLumoraCallId("lumora-1");
    call.setCampaign("camp-1", "Spring");
    EXPECT_EQ(call.lumoraCallId(), "");
    EXPECT_EQ(call.cdrCallId(), "");
    EXPECT_FALSE(call.campaignId().has_value());
    EXPECT_FALSE(call.campaignName().has_value());
}

// A finished download says so; "Show File" opens its folder, "Cancel" only closes.
TEST(LiveFeedBindings, TheDownloadNoticeOpensTheFolderFromShowFileOnly) {
    // A list rather than a flag, so the final comparison catches a wrong folder as well as a
    // second opening. The callback holds it by reference, so it is declared before the modal and
    // outlives it.
    std::vector<std::string> opened;
    const auto modal = voicemailDownloadedModal(
        "/home/u/Downloads", [&](const std::string& folder) { opened.push_back(folder); });
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(modal->view, AppModal::View::alert);
    EXPECT_EQ(modal->title, "Download Complete");
    EXPECT_EQ(modal->text, "Your voicemail has been downloaded successfully.");
    ASSERT_EQ(modal->buttons.size(), 2u);
    const auto& cancel = modal->buttons[0];
    const auto& show = modal->buttons[1];
    EXPECT_EQ(cancel.label, "Cancel");
    EXPECT_FALSE(cancel.primary);
    EXPECT_EQ(show.label, "Show File");
    EXPECT_TRUE(show.primary);
    // Cancel may come without a handler; either way the list must still be empty before Show File
    // is pressed.
    if (cancel.onPressed)
        cancel.onPressed();
    EXPECT_TRUE(opened.empty());
    ASSERT_TRUE(show.onPressed);
    show.onPressed();
    EXPECT_EQ(opened, std::vector<std::string>{"/home/u/Downloads"});
}

}  // namespace
}  // namespace vennari
