/*
 * Turns typed text, times and contact data into the words the assistant panel shows. The
 * slash-command functions share one command table and one first-word splitter, so the offered list
 * and the parser agree on what a command is. The formatters are pure functions: the caller passes
 * in the current time, and odd input such as negative lengths or blank fields gets a fallback.
 */
#include "app/features/assistant/presentation/assistant_texts.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/utils/ascii_text.h"
#include "app/utils/initial_util.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

namespace {
// Both the parser and the filter walk this table, and its order is the order in which commands are
// offered. A new command needs an entry here and a case in slashTrigger, which otherwise answers
// "/call".
constexpr SlashCommand kCommands[] = {SlashCommand::call, SlashCommand::message,
                                      SlashCommand::note};

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The text up to its first blank, and where that word ends.
std::pair<std::string, size_t> firstWord(std::string_view text) {
    // The end stops at the text's size when there is no blank, so a later substr(end) is valid and
    // gives an empty string.
    size_t end = 0;
    while (end < text.size() && !isBlank(text[end]))
        ++end;
    return {ascii::lower(text.substr(0, end)), end};
}
}  // namespace

const char* slashTrigger(SlashCommand command) {
    switch (command) {
        case SlashCommand::message:
            return "/message";
        case SlashCommand::note:
            return "/note";
        case SlashCommand::call:
            break;
    }
    return "/call";
}

// "/CALL  Bob " parses to the call command with "Bob" as its arguments, because the word is
// lower-cased and the rest trimmed. An unknown word such as "/xyz hi" still returns a result, with
// its arguments but without a command assigned, so callers must look at the command too.
std::optional<ParsedSlashCommand> tryParseSlashCommand(std::string_view text) {
    // A blank before the slash makes the line a question: " /call" asks, it calls no one.
    if (text.empty() || text.front() != '/')
        return std::nullopt;
    const auto [word, end] = firstWord(text);
    ParsedSlashCommand parsed;
    parsed.args = ascii::trim(std::string(text.substr(end)));
    for (auto command : kCommands)
        if (word == slashTrigger(command))
            parsed.command = command;
    return parsed;
}

std::vector<SlashCommand> filterSlashCommands(std::string_view text) {
    if (text.empty() || text.front() != '/')
        return {};
    // Only the first word is matched, as a prefix of the trigger: "/" offers all three commands,
    // "/m" only message, "/call Bob" still call, and "/callx" none.
    const auto word = firstWord(text).first;
    std::vector<SlashCommand> out;
    for (auto command : kCommands)
        if (std::string_view(slashTrigger(command)).starts_with(word))
            out.push_back(command);
    return out;
}

std::string formatInsightsRelativeTime(WallTime time, WallTime now) {
    using namespace std::chrono;
    // A time later than now gives a negative count and so reads "just now". Each unit is cut, not
    // rounded: 119 seconds is "1 min ago" and 47 hours is "1 day ago".
    const auto seconds = duration_cast<std::chrono::seconds>(now - time).count();
    if (seconds < 60)
        return "just now";
    const auto minutes = seconds / 60;
    if (minutes < 60)
        return minutes == 1 ? "1 min ago" : std::to_string(minutes) + " min ago";
    const auto hours = minutes / 60;
    if (hours > 23) {
        const auto days = hours / 24;
        return days == 1 ? "1 day ago" : std::to_string(days) + " days ago";
    }
    return hours == 1 ? "1 hr ago" : std::to_string(hours) + " hrs ago";
}

std::string formatCallLength(int64_t seconds) {
    // The cap is 99:59:59, which keeps the text well inside its 16-byte buffer; negative lengths
    // read as 00:00. For example, 3725 seconds gives 1 hour, 2 minutes and 5 seconds, printed as
    // "1:02:05".
    seconds = std::clamp<int64_t>(seconds, 0, 359999);
    const auto hours = seconds / 3600;
    const auto minutes = (seconds % 3600) / 60;
    const auto rest = seconds % 60;
    char text[16];
    if (hours == 0)
        std::snprintf(text, sizeof text, "%02lld:%02lld", (long long)minutes, (long long)rest);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", (long long)hours, (long long)minutes,
                      (long long)rest);
    return text;
}

ContextStripTexts contextStripTexts(const std::optional<Contact>& contact, std::string_view number,
                                    bool beforeCall) {
    const std::string bare = ascii::trim(std::string(number));
    const std::string formatted =
        bare.empty() ? std::string() : PhoneNumberFormatter::prettyPrint(bare);
    ContextStripTexts texts;
    // The outer trim removes the joining space when one of the two names is missing, and leaves an
    // empty name when both are.
    if (contact)
        texts.name = ascii::trim(ascii::trim(contact->firstName.value_or("")) + " " +
                                 ascii::trim(contact->lastName.value_or("")));
    if (texts.name.empty())
        texts.name = formatted.empty() ? std::string("Contact") : formatted;
    // Initials come from the stored names only, never from the number or the "Contact" fallback
    // placed in texts.name.
    if (contact)
        texts.initials = initialUtil(ascii::trim(contact->firstName.value_or("")),
                                     ascii::trim(contact->lastName.value_or("")));
    // A party known by its number only shows a number sign in its avatar.
    if (texts.initials.empty() && !formatted.empty())
        texts.initials = "#";
    if (beforeCall) {
        std::string entity = contact ? ascii::trim(contact->entity.value_or("")) : std::string();
        if (entity.empty() && contact)
            entity = ascii::trim(contact->type.value_or(""));
        texts.meta = entity.empty() ? std::string("Contact") : entity;
        if (!formatted.empty())
            texts.meta += " " + formatted;
        // One non-blank id out of the three is enough to set the flag.
        texts.crm = contact && (!ascii::trim(contact->externalContactId.value_or("")).empty() ||
                                !ascii::trim(contact->clientConnectorId.value_or("")).empty() ||
                                !ascii::trim(contact->instanceId.value_or("")).empty());
    } else {
        std::string company =
            contact ? ascii::trim(contact->companyName.value_or("")) : std::string();
        if (company.empty() && contact)
            company = ascii::trim(contact->company.value_or(""));
        // The company wins, then the number; "In call" appears only when neither is known.
        texts.meta = !company.empty()     ? company
                     : !formatted.empty() ? formatted
                                          : std::string("In call");
    }
    return texts;
}

std::string contextStripDuration(int seconds) {
    // Minutes are not carried into hours here, unlike in formatCallLength: 3725 seconds shows as
    // "62:05".
    seconds = std::max(seconds, 0);
    char text[24];
    std::snprintf(text, sizeof text, "%02d:%02d", seconds / 60, seconds % 60);
    return text;
}

}  // namespace vennari
