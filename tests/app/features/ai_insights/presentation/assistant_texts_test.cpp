// The panel's text rules: which slash command a text spells and which the menu lists, how long
// ago a call ended, and a call's length.
#include "app/features/ai_insights/presentation/assistant_texts.h"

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
        {"  /note call back", ParsedSlashCommand{Cmd::note, "call back"}, {}},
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

}  // namespace
}  // namespace vennari
