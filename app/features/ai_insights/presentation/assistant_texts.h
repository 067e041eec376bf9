// The panel's small rules of text: the slash commands typed in the input bar, how long ago a
// call ended, and a call's length as the completed-call banner shows it. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"

namespace vennari {

enum class SlashCommand { call, message, note };

struct ParsedSlashCommand {
    std::optional<SlashCommand> command;  // none: the word after "/" is no known command
    std::string args;                     // the trimmed text after the first blank
    friend bool operator==(const ParsedSlashCommand&, const ParsedSlashCommand&) = default;
};

// "/call", "/message", "/note".
const char* slashTrigger(SlashCommand command);
// For a text starting with "/" after leading blanks: the lower-cased word up to the first blank
// matched against the triggers; none for any other text.
std::optional<ParsedSlashCommand> tryParseSlashCommand(std::string_view text);
// For a text starting with "/": the commands whose trigger starts with its lower-cased first
// word, in the order call, message, note; empty otherwise.
std::vector<SlashCommand> filterSlashCommands(std::string_view text);

// "just now", "N min ago", "N hrs ago", "N days ago" (with "1 min", "1 hr", "1 day").
std::string formatInsightsRelativeTime(WallTime time, WallTime now);
// "MM:SS" under an hour, else "H:MM:SS"; clamped to 0 .. 359999 seconds.
std::string formatCallLength(int64_t seconds);

}  // namespace vennari
