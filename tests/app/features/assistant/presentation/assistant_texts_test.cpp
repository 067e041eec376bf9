// The panel's text rules: which slash command a text spells and which the menu lists, how long
// ago a call ended, and a call's length.
#include "app/features/assistant/presentation/assistant_texts.h"
#include "app/utils/phone_number_formatter.h"

#include <gtest/gtest.h>

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Cmd = SlashCommand;

TEST(AssistantTexts, SlashCommandsParseAndFilter) {
    struct Case {
        const char* text;
        std::optional<ParsedSlashCommand> parsed;
        std::vector<Cmd> listed;
    };
    const Case cases[] = {
        {"/", ParsedSlashCommand{std::nullopt, ""}, {Cmd::call, Cmd::message, Cmd::note}},
        {"/no", ParsedSlashCommand{std::nullopt, ""}, {Cmd::note}},
        {"/call", ParsedSlashCommand{Cmd::call, ""}, {Cmd::call}},
        {"/MESSAGE  hello there ", ParsedSlashCommand{Cmd::message, "hello there"}, {Cmd::message}},
        // A blank before the slash makes the line a question.
        {"  /note call back", std::nullopt, {}},
        {" /call", std::nullopt, {}},
        {"/unknown text", ParsedSlashCommand{std::nullopt, "text"}, {}},
        {"/callx", ParsedSlashCommand{std::nullopt, ""}, {}},
        {"hello /call", std::nullopt, {}},
        {"", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tryParseSlashCommand(c.text), c.parsed) << c.text;
        EXPECT_EQ(filterSlashCommands(c.text), c.listed) << c.text;
    }
}

TEST(AssistantTexts, HowLongAgoAndHowLong) {
    const WallTime now{std::chrono::hours(1000)};
    const std::pair<Microseconds, const char*> ago[] = {
        {-5s, "just now"},   {59s, "just now"},           {60s, "1 min ago"}, {59min, "59 min ago"},
        {60min, "1 hr ago"}, {23h + 59min, "23 hrs ago"}, {24h, "1 day ago"}, {48h, "2 days ago"},
    };
    for (const auto& [before, text] : ago)
        EXPECT_EQ(formatInsightsRelativeTime(now - before, now), text) << text;

    const std::pair<int64_t, const char*> lengths[] = {
        {-4, "00:00"}, {65, "01:05"}, {3599, "59:59"}, {3600, "1:00:00"}, {400000, "99:59:59"}};
    for (const auto& [seconds, text] : lengths)
        EXPECT_EQ(formatCallLength(seconds), text) << seconds;
}

// The strip names the contact, else the number, else "Contact"; before a call its meta line is
// the record kind with the number and a CRM contact gets the pill, during it the company, else
// the number, else "In call".
TEST(AssistantTexts, TheContextStripNamesTheCallsPartyBeforeAndDuringTheCall) {
    Contact crm;
    crm.firstName = " Dana ";
    crm.lastName = "Reyes";
    crm.entity = "Lead";
    crm.type = "CRM";
    crm.companyName = "Acme Freight";
    crm.externalContactId = "ext-1";
    Contact local;
    local.firstName = "Bo";
    local.type = "Private";
    local.company = " Lin & Co ";
    Contact connector = local;
    connector.clientConnectorId = "cc-1";
    Contact blank;
    blank.externalContactId = " ";
    struct Case {
        const char* name;
        std::optional<Contact> contact;
        const char* number;
        bool before;
        ContextStripTexts texts;
    };
    const Case cases[] = {
        {"CRM contact before", crm, "+15550100", true, {"Dana Reyes", "Lead #", "DR", true}},
        {"CRM contact during",
         crm,
         "+15550100",
         false,
         {"Dana Reyes", "Acme Freight", "DR", false}},
        {"own contact before", local, "", true, {"Bo", "Private", "", false}},
        {"own contact during", local, "", false, {"Bo", "Lin & Co", "", false}},
        {"connector id is CRM", connector, "", true, {"Bo", "Private", "", true}},
        {"blank ids are not CRM", blank, "", true, {"Contact", "Contact", "", false}},
        {"number only, during", std::nullopt, "+15550100", false, {"#", "#", "#", false}},
        {"nothing at all, during", std::nullopt, "", false, {"Contact", "In call", "", false}},
    };
    // "#" stands for the number as the application prints it.
    const std::string printed = PhoneNumberFormatter::prettyPrint("+15550100");
    ASSERT_FALSE(printed.empty());
    auto expand = [&](std::string text) {
        if (const auto at = text.find('#'); at != std::string::npos)
            text.replace(at, 1, printed);
        return text;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto texts = contextStripTexts(c.contact, c.number, c.before);
        EXPECT_EQ(texts.name, expand(c.texts.name));
        EXPECT_EQ(texts.meta, expand(c.texts.meta));
        EXPECT_EQ(texts.initials, c.texts.initials);
        EXPECT_EQ(texts.crm, c.texts.crm);
    }
    const std::pair<int, const char*> durations[] = {
        {0, "00:00"}, {-3, "00:00"}, {65, "01:05"}, {3665, "61:05"}, {4500, "75:00"}};
    for (const auto& [seconds, text] : durations)
        EXPECT_EQ(contextStripDuration(seconds), text) << seconds;
}

}  // namespace
}  // namespace vennari
