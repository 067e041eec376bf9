/*
 * Converts message reactions to and from JSON and their stored text, and makes changed copies of
 * messages. Decoding drops elements of the wrong shape, then orders the rest by time.
 */
#include "app/entities/models/sms_message.h"

#include <algorithm>

#include "app/utils/optional_change.h"

namespace vennari {

using namespace std::chrono;

std::optional<MessageReaction> MessageReaction::fromJson(const Json& v) {
    if (!v.is_object())
        return std::nullopt;
    const auto e = v.find("e"), u = v.find("u"), t = v.find("t"), n = v.find("n");
    if (e == v.end() || !e->is_string() || e->get_ref<const std::string&>().empty())
        return std::nullopt;
    if (u == v.end() || !u->is_string())
        return std::nullopt;
    if (t == v.end() || !t->is_number_integer())
        return std::nullopt;
    MessageReaction r;
    r.e = e->get<std::string>();
    r.u = u->get<std::string>();
    if (n != v.end() && n->is_string() && !n->get_ref<const std::string&>().empty())
        r.n = n->get<std::string>();
    // Checked before the conversion, which could overflow in a finer time unit. This case throws
    // instead of returning none, so in decodeReactions it empties the whole list, not just one
    // element.
    const auto ms = t->get<std::int64_t>();
    // Beyond what a date-time can hold (about 292,000 years either way).
    if (ms > 8'640'000'000'000'000LL || ms < -8'640'000'000'000'000LL)
        throw JsonConversionError("reaction time out of range");
    r.t = DateTime{milliseconds{ms}};
    return r;
}

Json MessageReaction::toJson() const {
    Json m = Json::object();
    m["e"] = e;
    m["u"] = u;
    if (n)
        m["n"] = *n;
    // Rounds down, also before 1970: half a millisecond before the epoch gives -1, not 0. Finer
    // parts of the time are lost.
    m["t"] = floor<milliseconds>(t).time_since_epoch().count();
    return m;
}

SmsMessage SmsMessage::copyWith(const SmsMessageChanges& c) const {
    SmsMessage m = *this;
    assignIfGiven(m.authorType, c.authorType);
    assignIfGiven(m.isRead, c.isRead);
    assignIfGiven(m.reactions, c.reactions);
    // Runs after the assignment above, so clearing wins when both are given.
    if (c.clearReactions)
        m.reactions.clear();
    assignIfGiven(m.sendStatus, c.sendStatus);
    assignIfGiven(m.userId, c.userId);
    return m;
}

std::optional<MessageReaction> SmsMessage::ownReactionFor(std::string_view user) const {
    // Stored reactions may carry an empty user id, which an empty argument would otherwise match.
    if (user.empty())
        return std::nullopt;
    for (const auto& r : reactions)
        if (r.u == user)
            return r;
    return std::nullopt;
}

namespace sms_message_detail {

OptText encodeReactions(const std::vector<MessageReaction>& reactions) {
    // No text stands for no reactions; decodeReactions turns it back into an empty list.
    if (reactions.empty())
        return std::nullopt;
    Json a = Json::array();
    for (const auto& r : reactions)
        a.push_back(r.toJson());
    return a.dump();
}

std::vector<MessageReaction> decodeReactions(const OptText& text) {
    if (!text || text->empty())
        return {};
    try {
        const Json a = Json::parse(*text);
        if (!a.is_array())
            return {};
        std::vector<MessageReaction> out;
        for (const auto& e : a)
            if (auto r = MessageReaction::fromJson(e))
                out.push_back(std::move(*r));
        // Stable, so reactions with equal times keep their order in the text.
        std::stable_sort(out.begin(), out.end(),
                         [](const auto& x, const auto& y) { return x.t < y.t; });
        return out;
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace sms_message_detail
}  // namespace vennari
