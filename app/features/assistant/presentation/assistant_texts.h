// The panel's small rules of text: the slash commands typed in the input bar, how long ago a
// call ended, and a call's length as the completed-call banner shows it. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/entities/models/contact.h"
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
// For a text starting with "/" (a leading blank makes it plain text): the lower-cased word up to
// the first blank matched against the triggers; none for any other text.
std::optional<ParsedSlashCommand> tryParseSlashCommand(std::string_view text);
// For a text starting with "/": the commands whose trigger starts with its lower-cased first
// word, in the order call, message, note; empty otherwise.
std::vector<SlashCommand> filterSlashCommands(std::string_view text);

// "just now", "N min ago", "N hrs ago", "N days ago" (with "1 min", "1 hr", "1 day").
std::string formatInsightsRelativeTime(WallTime time, WallTime now);
// "MM:SS" under an hour, else "H:MM:SS"; clamped to 0 .. 359999 seconds.
std::string formatCallLength(int64_t seconds);

// The context strip over the panel before and during a call: who the call is with and a meta
// line. Before a call the meta line is the contact's entity (else its type, else "Contact")
// with the formatted number; during it the contact's company name (else company), else the
// formatted number, else "In call". The name is the contact's first and last name, else the
// formatted number, else "Contact"; a CRM contact (one with an external, connector or instance
// id) gets the "CRM" pill before the call. The avatar has the contact's initials, else "#" for a
// number, else none.
struct ContextStripTexts {
    std::string name;
    std::string meta;
    std::string initials;
    bool crm = false;
    friend bool operator==(const ContextStripTexts&, const ContextStripTexts&) = default;
};
ContextStripTexts contextStripTexts(const std::optional<Contact>& contact, std::string_view number,
                                    bool beforeCall);
// The strip's running call time: minutes (never capped) and seconds, two digits each.
std::string contextStripDuration(int seconds);

}  // namespace vennari
