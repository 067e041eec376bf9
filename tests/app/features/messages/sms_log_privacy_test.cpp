// Message texts, names and phone numbers never reach the log file or the console in the clear:
// the SMS lines that name them carry them masked.
#include <gtest/gtest.h>

#include <QDirIterator>

#include "app/features/messages/bloc/sms_messages_bloc.h"
#include "app/managers/subscription_manager.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

class SmsLogPrivacy : public test::LogFixture {};

// Runs a conversation through picking a recipient, reacting and sending, with personal values in
// every step, then searches the captured console lines and every log file for those values.
TEST_F(SmsLogPrivacy, TextsNamesAndNumbersAreMasked) {
    // The number is listed with and without its +1, so a line that drops the prefix before writing
    // is caught as well.
    const std::vector<std::string> personal = {"Alice Wonderland", "+15551234567", "5551234567",
                                               "meet me at the clinic", "Bob Builder"};
    {
        // The inner block ends the bloc and its world before the log is read, so lines written
        // while closing are searched too.
        test::MessageWorld w;
        SubscriptionManager subs;
        SmsMessagesBloc bloc(SmsMessagesDeps{
            .repository = w.repository(),
            .local = w.local,
            .subscriptions = &subs,
            .sync = &w.sync,
            .clock = &w.clock,
            .currentUserId = [] { return std::optional<std::string>("me"); },
            .setClipboard = {},
        });
        Thread t = test::thread("t", test::kNow);
        t.phoneNumber = "+15551234567";
        t.contactName = "Bob Builder";
        t.name = "+15551234567";
        w.local->saveThreads({toRThread(t)});
        w.remote->chats["t"] = {test::message("m1", "t", test::kNow - 5, "meet me at the clinic")};
        w.remote->recipients["t"] =
            MemberInfo{std::nullopt, std::nullopt, "Alice Wonderland", "+15551234999"};
        // Makes the fake's number lookup fail, so that whatever is logged about the failure is
        // searched as well.
        w.remote->failing = {"findThreadByNumber"};
        bloc.add(InitNewThreadEvent{});
        bloc.add(SetRecipientEvent{.contactId = "",
                                   .name = "Alice Wonderland",
                                   .phoneNumber = "+15559876543",
                                   .pickedName = std::string("Alice Wonderland")});
        // The second choice has no picked name and uses the listed number; the first one's number
        // is not in the list, so for that call the name is what is checked.
        bloc.add(SetRecipientEvent{
            .contactId = "", .name = "Alice Wonderland", .phoneNumber = "+15551234567"});
        // Lets the recipient handling run on before the next events are added.
        test::drainLoop();
        bloc.add(ReactToMessageEvent{"m1", "👍"});
        bloc.add(CreateChannelAndSendMessageEvent{.message = "meet me at the clinic",
                                                  .toPhoneNumber = "+15551234567",
                                                  .contactName = std::string("Alice Wonderland")});
        test::drainLoop();
        bloc.close();
    }
    // Must come before reading: lines still waiting to be written would be missed, and the search
    // would pass without having seen them.
    drain();
    std::vector<std::string> texts = consoleLines();
    QDirIterator it(QString::fromStdString(folder()), QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        texts.push_back(readFile(it.next().toStdString()));
        ++files;
    }
    // Without files the loop below would have less to search and could pass for that reason alone.
    EXPECT_GT(files, 0);
    bool sawRecipientLine = false;
    for (const auto& text : texts) {
        // Shows that the recipient handler did log something. Were its line removed or renamed,
        // the absence of personal values would prove nothing about it.
        sawRecipientLine = sawRecipientLine || text.find("[_onSetRecipient]") != std::string::npos;
        for (const auto& value : personal)
            EXPECT_EQ(text.find(value), std::string::npos) << value << " in: " << text;
    }
    EXPECT_TRUE(sawRecipientLine);
}

}  // namespace
}  // namespace vennari
