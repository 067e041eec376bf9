/*
 * Recognises reaction and removal texts with regular expressions, attaches them to the messages
 * they quote, and writes such texts for sending. The raw helpers match one form each and return
 * the quote as captured; the public parse methods add the reactor's name where the form has one
 * and peel nested quotes. collapseReactions builds on both: it sorts pointers by time, classifies
 * each text, replays reactions and removals in order, then writes the resulting lists back into
 * the messages. The matching has to agree with truncateForQuote, because a shortened quote is
 * recognised only by shortening the candidate message in the same way.
 */
#include "app/features/messages/domain/message_display_filter.h"

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <unordered_map>

#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

constexpr std::string_view kOpenCurly = "\xE2\x80\x9C";   // “
constexpr std::string_view kCloseCurly = "\xE2\x80\x9D";  // ”
// Counted in UTF-16 units rather than bytes or code points, so an emoji above 0xFFFF uses up two.
constexpr size_t kQuoteUnits = 120;
constexpr int kPeelSteps = 4;

// Code points of UTF-8 text; a malformed byte counts as one code point of its own value.
std::vector<char32_t> codePoints(std::string_view text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the sequence length; a stray continuation byte falls
        // through to 1.
        int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is read as single bytes, which keeps the loop
        // below inside the buffer.
        if (i + static_cast<size_t>(n) > text.size())
            n = 1;
        // The mask strips the length bits: for n = 3 it is 0x0F. The bytes E2 9D A4 give 0x2, then
        // 0x9D, then 0x2764.
        char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
        for (int k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + static_cast<size_t>(k)]) & 0x3F);
        out.push_back(cp);
        i += static_cast<size_t>(n);
    }
    return out;
}

// Code points above 0xFFFF need a surrogate pair in UTF-16.
size_t utf16Units(char32_t cp) {
    return cp > 0xFFFF ? 2 : 1;
}

// Joiners and variation selectors belong to the class as well, so an emoji built from several code
// points passes when isEmoji tests them one by one. Plain ASCII digits and letters do not.
bool inEmojiClass(char32_t c) {
    static const char32_t singles[] = {0x00A9, 0x00AE, 0x203C, 0x2049,  0x2122,  0x2139, 0x2328,
                                       0x23CF, 0x24C2, 0x25B6, 0x25C0,  0x2B50,  0x2B55, 0x3030,
                                       0x303D, 0x3297, 0x3299, 0x1F004, 0x1F0CF, 0x200D, 0x20E3};
    for (char32_t s : singles)
        if (c == s)
            return true;
    static const std::pair<char32_t, char32_t> ranges[] = {
        {0x2194, 0x2199},   {0x21A9, 0x21AA},   {0x231A, 0x231B},   {0x23E9, 0x23F3},
        {0x23F8, 0x23FA},   {0x25AA, 0x25AB},   {0x25FB, 0x25FE},   {0x2600, 0x26FF},
        {0x2700, 0x27BF},   {0x2934, 0x2935},   {0x2B05, 0x2B07},   {0x2B1B, 0x2B1C},
        {0x1F170, 0x1F251}, {0x1F300, 0x1F5FF}, {0x1F600, 0x1F64F}, {0x1F680, 0x1F6FF},
        {0x1F1E0, 0x1F1FF}, {0x1F900, 0x1F9FF}, {0x1FA00, 0x1FA6F}, {0x1FA70, 0x1FAFF},
        {0xFE00, 0xFE0F}};
    for (auto [lo, hi] : ranges)
        if (c >= lo && c <= hi)
            return true;
    return false;
}

// Every recogniser but the product's own form needs a quotation mark.
bool mayHoldQuote(std::string_view text) {
    return text.find('"') != std::string_view::npos ||
           text.find(kOpenCurly) != std::string_view::npos;
}

// The index is a Pattern value and is not range-checked. std::regex works on bytes here, so a
// curly mark of three bytes has to be an alternative in a group; inside square brackets its bytes
// would match separately. The quote group is greedy and runs to the last closing mark, which keeps
// nested quotes whole.
const std::regex& pattern(int which) {
    static const auto flags = std::regex::ECMAScript | std::regex::optimize;
    static const std::regex patterns[] = {
        std::regex("^(Loved|Liked|Disliked|Laughed "
                   "at|Emphasi[sz]ed|Questioned)\\s+(?:\"|“)([\\s\\S]+)(?:\"|”)\\s*$",
                   flags),
        std::regex(
            "^(?:([\\s\\S]+?)\\s+)?reacted\\s+(\\S+)\\s+to\\s+(?:\"|“)([\\s\\S]+)(?:\"|”)\\s*$",
            flags | std::regex::icase),
        std::regex(
            "^(?:([\\s\\S]+?)\\s+)?removed\\s+(\\S+)\\s+from\\s+(?:\"|“)([\\s\\S]+)(?:\"|”)\\s*$",
            flags | std::regex::icase),
        std::regex("^(?:([\\s\\S]+?)\\s+)?removed\\s+an?\\s+([a-z "
                   "]+?)\\s+from\\s+(?:\"|“)([\\s\\S]+)(?:\"|”)\\s*$",
                   flags | std::regex::icase),
        std::regex("^(\\S+)\\s+(?:\"|“)([\\s\\S]+)(?:\"|”)\\s*$", flags),
        std::regex("^_\\*\\*([\\s\\S]+)$", flags),
        // "… sent X to …", found anywhere in the text, quoted and then unquoted.
        std::regex(".+\\s+sent\\s+\"(.+)\"\\s+to\\b", flags),
        std::regex(".+\\s+sent\\s+(.+?)\\s+to\\b", flags),
    };
    return patterns[which];
}

// The order must follow the patterns array above, because each value is used as an index into it.
enum Pattern {
    tapback = 0,
    reactedTo,
    removed,
    iosRemoval,
    emojiQuoted,
    vennari,
    sentQuoted,
    sentUnquoted
};

// Each reaction emoji other phones name in words: by the verb of their reaction texts ("Loved
// “...”") and by the noun of their removals ("Alice removed a heart from “...”").
struct NamedReaction {
    std::string_view emoji;
    std::vector<std::string_view> verbs;
    std::vector<std::string_view> nouns;
};

const std::vector<NamedReaction>& namedReactions() {
    static const std::vector<NamedReaction> reactions{
        {"\u2764\uFE0F", {"Loved"}, {"heart", "love"}},
        {"\U0001F44D", {"Liked"}, {"like"}},
        {"\U0001F44E", {"Disliked"}, {"dislike"}},
        {"\U0001F602", {"Laughed at"}, {"laugh"}},
        {"\u203C\uFE0F", {"Emphasized", "Emphasised"}, {"exclamation", "emphasis"}},
        {"\u2753", {"Questioned"}, {"question", "question mark"}},
    };
    return reactions;
}

// The emoji a word names: a verb or a noun (`words`) of one of the named reactions.
std::optional<std::string> emojiNamed(std::string_view word,
                                      std::vector<std::string_view> NamedReaction::*words) {
    for (const auto& reaction : namedReactions()) {
        const auto& names = reaction.*words;
        if (std::find(names.begin(), names.end(), word) != names.end())
            return std::string(reaction.emoji);
    }
    return std::nullopt;
}

std::optional<std::string> verbEmoji(const std::string& verb) {
    return emojiNamed(verb, &NamedReaction::verbs);
}

// The removal pattern ignores case, so “Heart” can arrive here and is lowered to match the table's
// “heart”.
std::optional<std::string> nounEmoji(std::string noun) {
    return emojiNamed(ascii::lower(ascii::trimmed(noun)), &NamedReaction::nouns);
}

// The group stays unmatched when the text starts with the verb. A bare phone number in that place
// also gives no name, because isDisplayableName turns it down.
std::optional<std::string> displayableName(const std::smatch& m, int group) {
    if (!m[group].matched)
        return std::nullopt;
    std::string name = ascii::trim(m[group].str());
    if (!MessageDisplayFilter::isDisplayableName(name))
        return std::nullopt;
    return name;
}

// Raw forms: the quote as captured, no name.
bool containsWordAnyCase(const std::string& text, std::string_view word) {
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == b;
    });
    return it != text.end();
}

std::optional<TapbackReaction> reactedToRaw(const std::string& t) {
    std::smatch m;
    if (!mayHoldQuote(t) || !containsWordAnyCase(t, "reacted") ||
        !std::regex_match(t, m, pattern(reactedTo)))
        return std::nullopt;
    const std::string emoji = ascii::trim(m[2].str());
    // The pattern takes any run of non-space characters here, so “reacted badly to "x"” matches it
    // and is turned down only by this test.
    if (!MessageDisplayFilter::isEmoji(emoji))
        return std::nullopt;
    return TapbackReaction{emoji, m[3].str(), std::nullopt};
}

// Tries the form with an emoji first, then the form with a noun, such as “removed a heart from”.
// The name comes back through the pointer, which may be null and is written only on a hit.
std::optional<TapbackReaction> removedRaw(const std::string& t, std::optional<std::string>* name) {
    if (!mayHoldQuote(t) || !containsWordAnyCase(t, "removed"))
        return std::nullopt;
    std::smatch m;
    if (std::regex_match(t, m, pattern(removed))) {
        const std::string emoji = ascii::trim(m[2].str());
        if (MessageDisplayFilter::isEmoji(emoji)) {
            if (name)
                *name = displayableName(m, 1);
            return TapbackReaction{emoji, m[3].str(), std::nullopt};
        }
    }
    if (std::regex_match(t, m, pattern(iosRemoval))) {
        if (auto emoji = nounEmoji(m[2].str())) {
            if (name)
                *name = displayableName(m, 1);
            return TapbackReaction{*emoji, m[3].str(), std::nullopt};
        }
    }
    return std::nullopt;
}

std::optional<TapbackReaction> tapbackRaw(const std::string& t) {
    static const std::string_view verbs[] = {"Loved",   "Liked",   "Disliked",
                                             "Laughed", "Emphasi", "Questioned"};
    // rfind with position 0 tests only the start of the text, so most messages leave before the
    // regular expression runs. “Emphasi” covers both spellings.
    if (std::none_of(std::begin(verbs), std::end(verbs),
                     [&](std::string_view v) { return t.rfind(v, 0) == 0; }))
        return std::nullopt;
    std::smatch m;
    if (!mayHoldQuote(t) || !std::regex_match(t, m, pattern(tapback)))
        return std::nullopt;
    auto emoji = verbEmoji(m[1].str());
    if (!emoji)
        return std::nullopt;
    return TapbackReaction{*emoji, m[2].str(), std::nullopt};
}

std::optional<TapbackReaction> emojiQuotedRaw(const std::string& t) {
    // Every code point of the emoji class lies outside ASCII.
    if (t.empty() || static_cast<unsigned char>(t[0]) < 0x80)
        return std::nullopt;
    std::smatch m;
    if (!mayHoldQuote(t) || !std::regex_match(t, m, pattern(emojiQuoted)))
        return std::nullopt;
    const std::string emoji = ascii::trim(m[1].str());
    if (!MessageDisplayFilter::isEmoji(emoji))
        return std::nullopt;
    return TapbackReaction{emoji, m[2].str(), std::nullopt};
}

// A reaction may quote another reaction text; the quote then names the innermost message.
std::string peel(std::string current) {
    for (int step = 0; step < kPeelSteps; ++step) {
        const std::string t = ascii::trim(current);
        std::optional<TapbackReaction> hit = tapbackRaw(t);
        if (!hit)
            hit = reactedToRaw(t);
        if (!hit)
            hit = emojiQuotedRaw(t);
        if (!hit)
            hit = removedRaw(t, nullptr);
        if (!hit || !hit->quote || *hit->quote == current)
            break;
        current = *hit->quote;
    }
    return current;
}

// A raw form's hit, its quote peeled down to the message it names.
std::optional<TapbackReaction> peeled(std::optional<TapbackReaction> hit) {
    if (hit)
        hit->quote = peel(*hit->quote);
    return hit;
}

// Line feeds become spaces before the length is measured, so the result stays on one line. A text
// of up to 120 units is returned whole, without an ellipsis.
std::string truncateForQuote(std::string_view text) {
    std::string flat(text);
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    flat = ascii::trim(flat);
    const auto cps = codePoints(flat);
    size_t units = 0;
    for (char32_t c : cps)
        units += utf16Units(c);
    if (units <= kQuoteUnits)
        return flat;
    // Cut after 120 UTF-16 units, walking the UTF-8 bytes.
    size_t byte = 0, taken = 0;
    for (char32_t c : cps) {
        // Stops before a code point that would cross the limit instead of splitting it. With 119
        // ASCII letters followed by a two-unit emoji, the cut falls after the letters and the
        // ellipsis follows them.
        if (taken + utf16Units(c) > kQuoteUnits)
            break;
        taken += utf16Units(c);
        byte += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return ascii::trim(std::string_view(flat).substr(0, byte)) + "\u2026";
}

// The quote must already be trimmed. The first comparison accepts a full quote; the second accepts
// one that was flattened or shortened by truncateForQuote.
bool textMatchesQuote(const std::string& text, const std::string& trimmedQuote) {
    return ascii::trim(text) == trimmedQuote || truncateForQuote(text) == trimmedQuote;
}

// An empty result means there is no usable name, and reactionLine then starts the sentence with
// the verb.
std::string namePart(const std::optional<std::string>& name) {
    if (!MessageDisplayFilter::isDisplayableName(name))
        return "";
    return ascii::trim(*name);
}

// What the user's own reaction texts say: "<name> <verb> <emoji> <link> <open><quote><close>", or
// without a name the verb first, capitalised (the verbs are lower-case ASCII words).
std::string reactionLine(const std::optional<std::string>& reactorName, std::string_view verb,
                         const std::string& emoji, std::string_view link, const std::string& quoted,
                         std::string_view open, std::string_view close) {
    const std::string name = namePart(reactorName);
    // The verb must not be empty, as its first letter is read here. “reacted” becomes “Reacted”,
    // which the reading pattern still accepts because it ignores case.
    std::string out =
        name.empty() ? std::string(1, char(verb.front() - 'a' + 'A')) + std::string(verb.substr(1))
                     : name + " " + std::string(verb);
    return out + " " + emoji + " " + std::string(link) + " " + std::string(open) +
           truncateForQuote(quoted) + std::string(close);
}

// Messages equal in both date and time are ordered neither way, so the stable sort keeps them as
// they came in.
bool before(const SmsMessage& a, const SmsMessage& b) {
    if (a.messageDate != b.messageDate)
        return a.messageDate < b.messageDate;
    return a.messageTime < b.messageTime;
}

// Target search over positions [0, end) of the sorted list, with each position's
// reaction-text flag computed once per collapse.
std::optional<size_t> findTarget(const std::vector<const SmsMessage*>& sorted,
                                 const std::vector<char>& isReaction, size_t end,
                                 const std::optional<std::string>& quote) {
    const std::optional<std::string> q = quote ? std::optional(ascii::trim(*quote)) : std::nullopt;
    // Walks from the newest candidate to the oldest, so of two messages with the same text the
    // later one wins. The decrement inside the condition lets the unsigned index reach 0 without
    // wrapping. Without a quote, the nearest message that is not a reaction is taken.
    for (size_t i = end; i-- > 0;) {
        if (isReaction[i])
            continue;
        if (!q || textMatchesQuote(sorted[i]->message, *q))
            return i;
    }
    return std::nullopt;
}

}  // namespace

bool MessageDisplayFilter::isEmoji(std::string_view text) {
    const std::string t = ascii::trim(text);
    if (t.empty())
        return false;
    const auto cps = codePoints(t);
    size_t units = 0;
    for (char32_t c : cps) {
        units += utf16Units(c);
        if (!inEmojiClass(c))
            return false;
    }
    // The limit counts UTF-16 units, not visible symbols: five emoji of two units each make 10 and
    // pass, while six make 12 and fail.
    return units >= 1 && units <= 10;
}

// Rejects empty text, text made only of digits and phone punctuation such as “+1 (555)”, and text
// without a letter such as “12!”. “Al 2” passes.
bool MessageDisplayFilter::isDisplayableName(const std::optional<std::string>& name) {
    if (!name)
        return false;
    const std::string t = ascii::trim(*name);
    if (t.empty())
        return false;
    static const std::regex phoneLike("^[+\\-().\\s\\d]+$");
    if (std::regex_match(t, phoneLike))
        return false;
    // A letter anywhere: ASCII letters, or any non-ASCII code point outside the emoji class
    // (a close stand-in for the Unicode letter category without tables).
    for (char32_t c : codePoints(t))
        if ((c < 0x80 && std::isalpha(static_cast<int>(c))) || (c >= 0xC0 && !inEmojiClass(c)))
            return true;
    return false;
}

std::optional<TapbackReaction> MessageDisplayFilter::parseTapback(std::string_view text) {
    return peeled(tapbackRaw(ascii::trim(text)));
}

// Matches the pattern itself instead of going through reactedToRaw, because it needs the name
// group that the raw form drops.
std::optional<TapbackReaction> MessageDisplayFilter::parseReactedToReaction(std::string_view text) {
    const std::string t = ascii::trim(text);
    std::smatch m;
    if (!mayHoldQuote(t) || !std::regex_match(t, m, pattern(reactedTo)))
        return std::nullopt;
    const std::string emoji = ascii::trim(m[2].str());
    if (!isEmoji(emoji))
        return std::nullopt;
    return TapbackReaction{emoji, peel(m[3].str()), displayableName(m, 1)};
}

std::optional<TapbackReaction> MessageDisplayFilter::parseEmojiQuotedReaction(
    std::string_view text) {
    return peeled(emojiQuotedRaw(ascii::trim(text)));
}

// This form carries neither quote nor name, as in “_**👍”. With no quote to compare, the search for
// its target settles on the nearest earlier message that is not a reaction.
std::optional<TapbackReaction> MessageDisplayFilter::parseVennariReaction(std::string_view text) {
    const std::string t = ascii::trim(text);
    if (t.rfind("_**", 0) != 0)
        return std::nullopt;
    std::smatch m;
    if (!std::regex_match(t, m, pattern(vennari)))
        return std::nullopt;
    const std::string emoji = ascii::trim(m[1].str());
    if (!isEmoji(emoji))
        return std::nullopt;
    return TapbackReaction{emoji, std::nullopt, std::nullopt};
}

std::optional<TapbackReaction> MessageDisplayFilter::parseRemovedReaction(std::string_view text) {
    std::optional<std::string> name;
    auto hit = peeled(removedRaw(ascii::trim(text), &name));
    // The raw form leaves the name out of its result, so the one captured on the side is put back
    // here.
    if (hit)
        hit->reactorName = name;
    return hit;
}

// The tapback form has to come first. For “Loved “Alice reacted 👍 to “x”””, it gives the heart
// with the quote “x”, whereas the reacted-to pattern would also match and take “Loved “Alice” for
// the name. Removals are not covered, so callers test for those separately.
std::optional<TapbackReaction> MessageDisplayFilter::parseAnyReaction(std::string_view text) {
    if (auto r = parseTapback(text))
        return r;
    if (auto r = parseReactedToReaction(text))
        return r;
    if (auto r = parseEmojiQuotedReaction(text))
        return r;
    return parseVennariReaction(text);
}

std::optional<std::string> MessageDisplayFilter::extractReaction(std::string_view text) {
    const std::string t(text);
    // The quoted pattern goes first: for “Bob sent "👍" to Alice” it captures the bare emoji, while
    // the unquoted one would capture the marks as well and fail isEmoji. A capture that is no
    // emoji moves on to the next pattern.
    for (Pattern which : {sentQuoted, sentUnquoted}) {
        std::smatch m;
        if (!std::regex_search(t, m, pattern(which)))
            continue;
        std::string emoji = ascii::trim(m[1].str());
        if (isEmoji(emoji))
            return emoji;
    }
    return std::nullopt;
}

// Wider than foldsAsReaction: it also accepts “… sent X to …” texts, which collapseReactions does
// not fold.
bool MessageDisplayFilter::isReactionMessage(std::string_view text) {
    return parseVennariReaction(text) || parseReactedToReaction(text) ||
           parseRemovedReaction(text) || parseEmojiQuotedReaction(text) || extractReaction(text) ||
           parseTapback(text);
}

// Makes the same tests as the classifying loop in collapseReactions. The two must change together,
// or this answer no longer tells what that loop does.
bool MessageDisplayFilter::foldsAsReaction(std::string_view text) {
    if (!mayHoldQuote(text) && text.find("_**") == std::string_view::npos)
        return false;
    return parseRemovedReaction(text) || parseAnyReaction(text);
}

bool MessageDisplayFilter::isSystemMessage(std::string_view text) {
    const std::string t = ascii::trim(text);
    // Only a text between underscores can be one: most texts skip the pattern.
    if (t.size() < 2 || t.front() != '_' || t.back() != '_')
        return false;
    static const std::regex system(
        "^_[\\s\\S]*\\b(?:created|joined|left|added|removed|renamed|changed)\\b[\\s\\S]*_$",
        std::regex::ECMAScript | std::regex::icase | std::regex::optimize);
    // A text such as “_Alice added Bob_” matches, while the product's own reactions also begin
    // with an underscore and are excluded by the second test.
    return std::regex_match(t, system) && !isReactionMessage(t);
}

bool MessageDisplayFilter::shouldHide(std::string_view text) {
    return isReactionMessage(text) || isSystemMessage(text);
}

// Searches the whole list in the order given, without sorting it. The flags come from
// isReactionMessage, so “sent X to” texts cannot be targets here, although collapseReactions may
// pick one.
std::optional<std::string> MessageDisplayFilter::findReactionTargetId(
    const std::vector<SmsMessage>& messages, const TapbackReaction& reaction) {
    std::vector<const SmsMessage*> list;
    std::vector<char> flags;
    list.reserve(messages.size());
    for (const auto& m : messages) {
        list.push_back(&m);
        flags.push_back(isReactionMessage(m.message) ? 1 : 0);
    }
    auto i = findTarget(list, flags, list.size(), reaction.quote);
    if (!i)
        return std::nullopt;
    return list[*i]->messageId;
}

std::vector<SmsMessage> MessageDisplayFilter::collapseReactions(std::vector<SmsMessage> messages) {
    if (messages.empty())
        return messages;
    // Sorting pointers leaves the messages in the caller's order. The pointers stay valid because
    // the vector is neither resized nor reordered below.
    std::vector<const SmsMessage*> sorted;
    sorted.reserve(messages.size());
    for (const auto& m : messages)
        sorted.push_back(&m);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const SmsMessage* a, const SmsMessage* b) { return before(*a, *b); });
    const size_t n = sorted.size();
    std::vector<std::optional<TapbackReaction>> removal(n), reaction(n);
    std::vector<char> isReaction(n, 0);
    std::vector<size_t> reactionPositions;
    bool anyStored = false;
    for (size_t i = 0; i < n; ++i) {
        const std::string& text = sorted[i]->message;
        anyStored = anyStored || !sorted[i]->reactions.empty();
        if (!mayHoldQuote(text) && text.find("_**") == std::string::npos)
            continue;
        // A position holds either a removal or a reaction, not both: the removal is tested first
        // and the reaction is parsed only if that fails.
        removal[i] = parseRemovedReaction(text);
        if (!removal[i])
            reaction[i] = parseAnyReaction(text);
        isReaction[i] = removal[i] || reaction[i] ? 1 : 0;
        if (isReaction[i])
            reactionPositions.push_back(i);
    }
    // Without reaction texts there is nothing to recompute, and stored reactions stay as they are.
    if (reactionPositions.empty())
        return messages;

    // Message id, then user id, then reaction: a user has at most one reaction on a message, and a
    // later one replaces it.
    std::map<std::string, std::map<std::string, MessageReaction>> targets;
    std::vector<std::string> touched;
    std::set<std::string> touchedSet;
    std::map<std::string, std::set<std::string>> removals;
    auto touch = [&](const std::string& id) {
        if (touchedSet.insert(id).second)
            touched.push_back(id);
    };
    // Trimmed so that two texts quoting the same message share a key. The form without a quote
    // gives nullopt, which forms a key of its own.
    auto quoteOf = [&](size_t j) -> std::optional<std::string> {
        if (reaction[j] && reaction[j]->quote)
            return ascii::trim(*reaction[j]->quote);
        if (removal[j] && removal[j]->quote)
            return ascii::trim(*removal[j]->quote);
        return std::nullopt;
    };

    // Only a user's last reaction or removal for a quoted text counts: walking from the end,
    // a key already seen marks an earlier, superseded one.
    std::vector<char> superseded(n, 0);
    {
        // If one user sends “Loved “ok”” and later “Liked “ok””, the walk meets the second first
        // and marks the first as superseded.
        std::set<std::pair<std::string, std::optional<std::string>>> seen;
        for (size_t k = reactionPositions.size(); k-- > 0;) {
            const size_t j = reactionPositions[k];
            if (!seen.insert({sorted[j]->userId, quoteOf(j)}).second)
                superseded[j] = 1;
        }
    }
    // Stored reactions by emoji and user, in sorted order: one index instead of a scan of every
    // message per reaction text.
    // For each (emoji, user): the first holder in sorted order, and the first whose text
    // matches each quote form (trimmed, or as this application quotes it).
    struct Holders {
        std::vector<std::pair<size_t, size_t>> all;
        std::unordered_map<std::string, std::vector<std::pair<size_t, size_t>>> byQuote;
    };
    std::map<std::pair<std::string, std::string>, Holders> holders;
    if (anyStored)
        for (size_t k = 0; k < n; ++k)
            for (size_t r = 0; r < sorted[k]->reactions.size(); ++r) {
                const auto& held = sorted[k]->reactions[r];
                auto& entryOf = holders[{held.e, held.u}];
                entryOf.all.push_back({k, r});
                auto& byQuote = entryOf.byQuote;
                const std::string plain = ascii::trim(sorted[k]->message);
                const std::string quoted = truncateForQuote(sorted[k]->message);
                byQuote[plain].push_back({k, r});
                // A short one-line text has the same two forms, and this test keeps its position
                // from being listed twice.
                if (quoted != plain)
                    byQuote[quoted].push_back({k, r});
            }

    for (size_t index = 0; index < reactionPositions.size(); ++index) {
        const size_t i = reactionPositions[index];
        const SmsMessage& m = *sorted[i];
        // Removals are handled before the superseded flag is looked at, so a removal still takes
        // effect when the same user reacts again later; that later reaction is then added afresh.
        if (removal[i]) {
            if (auto t = findTarget(sorted, isReaction, i, removal[i]->quote)) {
                const std::string& id = sorted[*t]->messageId;
                touch(id);
                removals[id].insert(m.userId);
                auto it = targets.find(id);
                if (it != targets.end()) {
                    // Erases by user and not by emoji, since a user holds one reaction per
                    // message. An emptied entry is dropped, but the id stays touched so that the
                    // message is still rewritten.
                    it->second.erase(m.userId);
                    if (it->second.empty())
                        targets.erase(it);
                }
            }
            continue;
        }
        const TapbackReaction& a = *reaction[i];
        const std::optional<std::string> q =
            a.quote ? std::optional(ascii::trim(*a.quote)) : std::nullopt;
        if (superseded[i])
            continue;
        if (anyStored) {
            const SmsMessage* holder = nullptr;
            const MessageReaction* entry = nullptr;
            auto found = holders.find({a.emoji, m.userId});
            if (found != holders.end()) {
                auto pick = [&](const std::pair<size_t, size_t>& at) {
                    // Keeps the first acceptable holder and skips the reaction text itself, which
                    // must not become its own target.
                    if (holder || sorted[at.first]->messageId == m.messageId)
                        return;
                    holder = sorted[at.first];
                    entry = &holder->reactions[at.second];
                };
                if (!q) {
                    for (const auto& at : found->second.all)
                        pick(at);
                } else if (auto list = found->second.byQuote.find(*q);
                           list != found->second.byQuote.end()) {
                    for (const auto& at : list->second)
                        pick(at);
                }
            }
            // A stored copy with the same emoji and user shows which message was meant. If two
            // messages say “ok” and the stored reaction sits on the first, the text lands there,
            // while findTarget would choose the later one. The stored entry is kept unchanged.
            if (holder) {
                targets[holder->messageId][m.userId] = *entry;
                touch(holder->messageId);
                continue;
            }
        }
        // Passing the reaction's own position as the end limits the search to messages sorted
        // before it. If none matches, the text has no effect.
        auto t = findTarget(sorted, isReaction, i, a.quote);
        if (!t)
            continue;
        const std::string& id = sorted[*t]->messageId;
        touch(id);
        targets[id][m.userId] = MessageReaction{a.emoji, m.userId, a.reactorName, m.messageTime};
    }
    if (touched.empty())
        return messages;
    std::unordered_map<std::string, const SmsMessage*> firstById;
    // emplace does not overwrite, so where an id occurs more than once, its first message supplies
    // the stored reactions.
    for (const auto& m : messages)
        if (touchedSet.count(m.messageId))
            firstById.emplace(m.messageId, &m);
    for (const auto& id : touched) {
        auto it = firstById.find(id);
        if (it == firstById.end() || it->second->reactions.empty())
            continue;
        const auto& removed = removals[id];
        // Brings back stored reactions that no text spoke about. Users who removed theirs are
        // skipped, and emplace leaves newly computed entries alone. If Alice and Bob both have
        // stored reactions and Alice sends a removal, only Bob's is carried over.
        for (const auto& r : it->second->reactions) {
            if (removed.count(r.u))
                continue;
            targets[id].emplace(r.u, r);
        }
    }
    // The map's reactions land on the first message of each touched id; pointers into the
    // list stay valid because it is edited in place.
    std::vector<std::pair<SmsMessage*, std::vector<MessageReaction>>> updates;
    for (auto& m : messages) {
        if (!touchedSet.count(m.messageId))
            continue;
        // A touched id without an entry here gets an empty list, which is how a removal clears the
        // last stored reaction.
        auto it = targets.find(m.messageId);
        std::vector<MessageReaction> reactions;
        if (it != targets.end())
            for (const auto& [user, r] : it->second)
                reactions.push_back(r);
        // The map yields reactions by user id, so entries that compare equal here keep that order
        // and the result is the same on each run.
        std::stable_sort(
            reactions.begin(), reactions.end(),
            [](const MessageReaction& x, const MessageReaction& y) { return x.t < y.t; });
        updates.emplace_back(&m, std::move(reactions));
    }
    for (auto& [m, reactions] : updates)
        m->reactions = std::move(reactions);
    return messages;
}

// With a name this gives “Alice reacted 👍 to “see you””, a form that parseReactedToReaction reads
// back. Changing the wording means changing the pattern too.
std::string MessageDisplayFilter::formatOutboundReaction(
    const std::string& emoji, const std::optional<std::string>& reactorName,
    const std::string& targetText) {
    return reactionLine(reactorName, "reacted", emoji, "to", targetText, kOpenCurly, kCloseCurly);
}

std::string MessageDisplayFilter::formatReactionPreview(
    const std::string& emoji, const std::optional<std::string>& reactorName,
    const std::string& quote) {
    return reactionLine(reactorName, "reacted", emoji, "to", quote, "\"", "\"");
}

// Uses “removed” and “from”, so that the text matches the emoji form of the removal pattern and
// parseRemovedReaction can read it.
std::string MessageDisplayFilter::formatOutboundRemoval(
    const std::string& emoji, const std::optional<std::string>& reactorName,
    const std::string& targetText) {
    return reactionLine(reactorName, "removed", emoji, "from", targetText, kOpenCurly, kCloseCurly);
}

}  // namespace vennari
