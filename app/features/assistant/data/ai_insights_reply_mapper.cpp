#include "app/features/assistant/data/ai_insights_reply_mapper.h"

#include <QLocale>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>

#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using Json = AiInsightsReplyMapper::Json;
using Tone = AiInsightTone;

const std::vector<std::string> kActions{"Copy", "Export"};

bool present(const Json& object, const char* key) {
    if (!object.is_object())
        return false;
    const auto found = object.find(key);
    return found != object.end() && !found->is_null();
}

// The value's text: a string as it is, a number or boolean in its usual form.
std::optional<std::string> textOf(const Json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "true" : "false";
    if (value.is_number_integer())
        return value.dump();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (std::floor(d) == d && std::abs(d) < 1e15)
            return std::to_string(static_cast<int64_t>(d)) + ".0";
        return value.dump();
    }
    return std::nullopt;
}

// The first of the keys whose value is not missing, as text.
std::optional<std::string> firstText(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (present(object, key))
            if (auto text = textOf(object.at(key)))
                return text;
    return std::nullopt;
}

std::string trimmedFirst(const Json& object, std::initializer_list<const char*> keys) {
    const auto text = firstText(object, keys);
    return text ? ascii::trim(*text) : std::string();
}

// A non-empty trimmed text from the first key whose trimmed text is not empty.
std::string firstNonBlank(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (present(object, key))
            if (auto text = textOf(object.at(key)); text && !ascii::trim(*text).empty())
                return ascii::trim(*text);
    return {};
}

bool contains(const std::string& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (text.find(part) != std::string::npos)
            return true;
    return false;
}

AiInsightCard card(std::string icon, Tone tone, std::string title, std::string subtitle,
                   std::string detail) {
    AiInsightCard c;
    c.icon = std::move(icon);
    c.tone = tone;
    c.title = std::move(title);
    c.subtitle = std::move(subtitle);
    c.detail = std::move(detail);
    c.actions = kActions;
    return c;
}

AiInsightGroup group(std::string title, std::vector<AiInsightCard> cards) {
    return AiInsightGroup{std::move(title), std::move(cards), std::nullopt};
}

using Builder = std::function<std::optional<AiInsightGroup>(const Json& value, const QDateTime&)>;

std::optional<AiInsightGroup> answerGroup(const Json& value, const QDateTime&) {
    std::string text;
    if (value.is_string()) {
        text = ascii::trim(value.get<std::string>());
    } else if (value.is_array()) {
        for (const auto& element : value) {
            if (element.is_null())
                continue;
            const auto t = textOf(element);
            const auto trimmed = t ? ascii::trim(*t) : std::string();
            if (!trimmed.empty())
                text += (text.empty() ? "" : "\n\n") + trimmed;
        }
    } else if (value.is_object()) {
        text = firstNonBlank(value, {"text", "content", "message", "answer"});
    }
    if (text.empty())
        return std::nullopt;
    return group("Answer",
                 {card("auto_awesome", Tone::purple, "Zaderarid", "Free-form answer", text)});
}

std::optional<AiInsightGroup> summaryGroup(const Json& value, const QDateTime&) {
    const auto t = textOf(value);
    const auto text = t ? ascii::trim(*t) : std::string();
    if (text.empty())
        return std::nullopt;
    return group("Conversation Summary",
                 {card("description_outlined", Tone::blue, "Full Conversation History",
                       "Kestra summary", text)});
}

std::optional<int64_t> integerOf(const Json& value) {
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d))
            return std::nullopt;
        return static_cast<int64_t>(std::trunc(d));
    }
    if (value.is_string()) {
        const auto text = ascii::trim(value.get<std::string>());
        if (text.empty())
            return std::nullopt;
        size_t used = 0;
        try {
            const auto n = std::stoll(text, &used, 10);
            if (used == text.size())
                return n;
        } catch (...) {
        }
    }
    return std::nullopt;
}

std::optional<AiInsightGroup> sentimentGroup(const Json& value, const QDateTime&) {
    if (!value.is_object())
        return std::nullopt;
    const auto score = present(value, "score") ? integerOf(value.at("score")) : std::nullopt;
    const auto description = trimmedFirst(value, {"description", "summary"});
    const auto label = trimmedFirst(value, {"label"});
    if (!score && description.empty() && label.empty())
        return std::nullopt;
    const auto clamped = std::clamp<int64_t>(score.value_or(-1), -1, 100);
    struct Band {
        const char* title;
        const char* meter;
        int64_t score;
    };
    const Band band = clamped >= 80   ? Band{"Strong positive sentiment", "Positive", 90}
                      : clamped >= 60 ? Band{"Mildly positive sentiment", "Positive", 70}
                      : clamped >= 40 ? Band{"Neutral sentiment", "Mixed", 50}
                      : clamped >= 20 ? Band{"Negative sentiment", "Negative", 30}
                      : clamped >= 1  ? Band{"Highly negative sentiment", "Negative", 10}
                                      : Band{"Sentiment", "Mixed", 50};
    const std::string title = label.empty() ? band.title : label;
    const auto lowered = ascii::lower(title);
    const Tone tone = contains(lowered, {"positive"})            ? Tone::green
                      : contains(lowered, {"negative"})          ? Tone::red
                      : contains(lowered, {"cautious", "mixed"}) ? Tone::amber
                                                                 : Tone::blue;
    auto c = card("sentiment_satisfied_outlined", tone, title, "Across recent interactions",
                  description);
    c.sentimentMeter = AiSentimentMeter{score.value_or(band.score), band.meter, description};
    return group("Overall Sentiment", {c});
}

std::optional<AiInsightGroup> keyInsightsGroup(const Json& value, const QDateTime&) {
    const Json* items = nullptr;
    std::vector<AiInsightPill> pills;
    if (value.is_array()) {
        items = &value;
    } else if (value.is_object()) {
        const auto found = value.find("insights");
        if (found == value.end() || !found->is_array())
            return std::nullopt;
        items = &*found;
        const auto tags = value.find("tags");
        if (tags != value.end() && tags->is_array())
            for (const auto& tag : *tags) {
                if (tag.is_null())
                    continue;
                const auto t = textOf(tag);
                const auto text = t ? ascii::trim(*t) : std::string();
                if (!text.empty())
                    pills.push_back({text, Tone::purple});
            }
    } else {
        return std::nullopt;
    }
    std::vector<AiKeyInsightItem> out;
    for (const auto& element : *items) {
        if (!element.is_object())
            continue;
        const auto title = trimmedFirst(element, {"label", "title"});
        const auto detail = trimmedFirst(element, {"text", "detail", "description"});
        if (title.empty() && detail.empty())
            continue;
        const auto kind = ascii::lower(trimmedFirst(element, {"type", "flag"}));
        AiKeyInsightType type;
        if (contains(kind, {"positive", "success"}))
            type = AiKeyInsightType::positive;
        else if (contains(kind, {"action", "warn", "risk"}))
            type = AiKeyInsightType::action;
        else if (contains(kind, {"neutral", "info"}))
            type = AiKeyInsightType::neutral;
        else {
            const auto both = ascii::lower(title + " " + detail);
            type = contains(both, {"risk", "concern", "follow up", "follow-up", "action"})
                       ? AiKeyInsightType::action
                   : contains(both, {"strong", "positive"}) ? AiKeyInsightType::positive
                                                            : AiKeyInsightType::neutral;
        }
        out.push_back({type, title.empty() ? "Insight" : title, detail});
    }
    if (out.empty())
        return std::nullopt;
    auto c = card("visibility_outlined", Tone::purple, "Key Insights",
                  std::to_string(out.size()) + (out.size() == 1 ? " insight" : " insights"), "");
    c.pills = std::move(pills);
    c.keyInsights = std::move(out);
    return group("Key Insights", {c});
}

// A list answer: a card for each of its objects that makes one; no group without any card.
std::optional<AiInsightGroup> listGroup(
    std::string title, const Json& value,
    const std::function<std::optional<AiInsightCard>(const Json& element)>& cardOf) {
    if (!value.is_array() || value.empty())
        return std::nullopt;
    std::vector<AiInsightCard> cards;
    for (const auto& element : value)
        if (element.is_object())
            if (auto c = cardOf(element))
                cards.push_back(std::move(*c));
    if (cards.empty())
        return std::nullopt;
    return group(std::move(title), std::move(cards));
}

Builder flaggedList(std::string title) {
    return [title](const Json& value, const QDateTime&) -> std::optional<AiInsightGroup> {
        return listGroup(title, value, [](const Json& element) -> std::optional<AiInsightCard> {
            const auto flag = ascii::lower(firstText(element, {"flag"}).value_or("neutral"));
            struct Look {
                Tone tone;
                const char* icon;
                const char* label;
            };
            const Look look =
                flag == "warning"  ? Look{Tone::amber, "warning_amber_outlined", "Warning"}
                : flag == "action" ? Look{Tone::red, "flash_on_outlined", "Action needed"}
                : flag == "success" || flag == "positive"
                    ? Look{Tone::green, "check_circle_outline", "Positive"}
                    : Look{Tone::blue, "lightbulb_outline", "Insight"};
            auto c = card(look.icon, look.tone, firstText(element, {"title"}).value_or("Insight"),
                          look.label, firstText(element, {"detail"}).value_or(""));
            c.pills = {{look.label, look.tone}};
            return c;
        });
    };
}

// One call of the recent activity; none for an entry with neither a name nor a time.
std::optional<AiInsightCard> activityCard(const Json& element, const QDateTime& now) {
    const auto name = trimmedFirst(element, {"user_name", "userName", "name"});
    auto when = trimmedFirst(element, {"timestamp"});
    if (when.empty()) {
        for (const char* key : {"date", "time"}) {
            const auto part = trimmedFirst(element, {key});
            if (!part.empty())
                when += (when.empty() ? "" : ", ") + part;
        }
    }
    if (name.empty() && when.empty())
        return std::nullopt;
    std::optional<int64_t> seconds;
    for (const char* key : {"duration", "duration_sec", "durationSeconds"}) {
        if (!present(element, key))
            continue;
        const auto& d = element.at(key);
        if (d.is_number() && std::isfinite(d.get<double>()))
            seconds = std::max<int64_t>(0, std::llround(d.get<double>()));
        break;
    }
    const auto description = trimmedFirst(element, {"description"});
    const auto direction = ascii::lower(trimmedFirst(element, {"direction"}));
    const bool inbound = direction.empty()
                             ? ascii::lower(description).find("inbound") != std::string::npos
                             : direction == "inbound";
    const Tone tone = inbound ? Tone::blue : Tone::purple;
    const auto timeLabel =
        when.empty() ? std::string() : AiInsightsReplyMapper::formatWhen(when, now);
    const auto durationLabel =
        seconds ? AiInsightsReplyMapper::formatDuration(*seconds) : std::string();
    AiInsightCard c;
    c.icon = "phone_outlined";
    c.tone = tone;
    c.detail = description;
    c.pills = {{inbound ? "Inbound" : "Outbound", tone}};
    if (!name.empty()) {
        c.title = name;
        c.subtitle = durationLabel;
        if (!timeLabel.empty())
            c.timestampLabel = timeLabel;
    } else {
        for (const auto& part : {timeLabel, durationLabel})
            if (!part.empty())
                c.title += (c.title.empty() ? "" : " · ") + part;
    }
    return c;
}

std::optional<AiInsightGroup> recentActivityGroup(const Json& value, const QDateTime& now) {
    return listGroup("Recent Activity", value,
                     [&now](const Json& element) { return activityCard(element, now); });
}

std::optional<AiInsightGroup> lastTouchGroup(const Json& value, const QDateTime&) {
    const auto t = textOf(value);
    const auto text = t ? ascii::trim(*t) : std::string();
    if (text.empty())
        return std::nullopt;
    const std::string dash = " — ";
    const auto at = text.find(dash);
    const bool split = at != std::string::npos && at > 0;
    return group("Last Touchpoint",
                 {card("access_time", Tone::purple, split ? text.substr(0, at) : "Last interaction",
                       "Most recent interaction", split ? text.substr(at + dash.size()) : text)});
}

AiCallPlanStatus statusOf(const Json& object, const char* key) {
    const auto text = ascii::lower(present(object, key) ? textOf(object.at(key)).value_or("pending")
                                                        : std::string("pending"));
    if (text.rfind("cover", 0) == 0)
        return AiCallPlanStatus::covered;
    if (text.rfind("partial", 0) == 0 || text.rfind("progress", 0) == 0)
        return AiCallPlanStatus::partial;
    return AiCallPlanStatus::pending;
}

std::string defaultTag(AiCallPlanStatus status) {
    switch (status) {
        case AiCallPlanStatus::covered:
            return "Covered";
        case AiCallPlanStatus::partial:
            return "Partially covered";
        case AiCallPlanStatus::pending:
            break;
    }
    return "Not yet addressed";
}

AiCallPlanItem item(const std::string& label, std::string text, AiCallPlanStatus status,
                    std::optional<std::string> tagText) {
    const auto lowered = ascii::lower(label);
    AiCallPlanItem i;
    if (contains(lowered, {"teach"}))
        i.icon = "campaign_outlined", i.color = 0xFF2563EB;
    else if (contains(lowered, {"learn"}))
        i.icon = "lightbulb_outline", i.color = 0xFFD97706;
    else if (contains(lowered, {"outcome", "goal"}))
        i.icon = "check_circle_outline", i.color = 0xFF16A34A;
    else
        i.icon = "flag_outlined", i.color = 0xFF6B7280;
    i.label = label;
    i.text = std::move(text);
    i.status = status;
    i.tag = static_cast<AiCallPlanTag>(status);
    i.tagText = tagText.value_or(defaultTag(status));
    return i;
}

std::optional<AiCallPlan> callPlanOf(const Json& reply) {
    const auto contactName = [&reply] {
        return firstText(reply, {"contact_name"}).value_or("this contact");
    };
    std::optional<AiCallPlan> plan;
    const Json* list = nullptr;
    for (const char* key : {"plan", "call_plan", "items"})
        if (reply.contains(key)) {
            list = &reply.at(key);
            break;
        }
    if (list && list->is_array() && !list->empty()) {
        AiCallPlan p;
        for (const auto& element : *list) {
            if (!element.is_object())
                continue;
            const auto label = firstText(element, {"label", "type"}).value_or("");
            const auto text = firstText(element, {"text", "description"}).value_or("");
            if (label.empty() && text.empty())
                continue;
            p.items.push_back(item(label, text, statusOf(element, "status"),
                                   firstText(element, {"tag_text", "tagText"})));
        }
        if (p.items.empty())
            return std::nullopt;
        p.contactName = contactName();
        p.callType = firstText(reply, {"call_type"}).value_or("Sales Call");
        plan = std::move(p);
    } else {
        const auto tp = reply.find("talking_points");
        if (tp == reply.end() || !tp->is_object() || !tp->contains("sections") ||
            !tp->at("sections").is_object())
            return std::nullopt;
        AiCallPlan p;
        for (const auto& [label, entries] : tp->at("sections").items()) {
            if (!entries.is_array())
                continue;
            for (const auto& element : entries) {
                if (element.is_string()) {
                    const auto text = ascii::trim(element.get<std::string>());
                    if (!text.empty())
                        p.items.push_back(
                            item(label, text, AiCallPlanStatus::pending, std::nullopt));
                } else if (element.is_object()) {
                    const auto text =
                        trimmedFirst(element, {"text", "description", "detail", "content"});
                    if (!text.empty())
                        p.items.push_back(item(label, text, statusOf(element, "status"),
                                               firstText(element, {"tag_text", "tagText", "tag"})));
                }
            }
        }
        if (p.items.empty())
            return std::nullopt;
        const auto title = trimmedFirst(*tp, {"title"});
        const auto colon = title.find(':');
        if (colon != std::string::npos && colon > 0) {
            p.callType = ascii::trim(title.substr(0, colon));
            const auto rest = ascii::trim(title.substr(colon + 1));
            p.contactName = rest.empty() ? contactName() : rest;
        } else {
            p.callType = title.empty() ? "Call Plan" : title;
            p.contactName = contactName();
        }
        plan = std::move(p);
    }
    const Json* coverageValue = nullptr;
    for (const char* key : {"coverage_percent", "coverage"})
        if (present(reply, key)) {
            coverageValue = &reply.at(key);
            break;
        }
    if (coverageValue) {
        plan->coverage = coverageValue->is_number()
                             ? static_cast<int64_t>(std::trunc(coverageValue->get<double>()))
                             : 0;
    } else {
        double sum = 0;
        for (const auto& i : plan->items)
            sum += i.status == AiCallPlanStatus::covered   ? 100
                   : i.status == AiCallPlanStatus::partial ? 50
                                                           : 0;
        plan->coverage = std::llround(sum / static_cast<double>(plan->items.size()));
    }
    return plan;
}

}  // namespace

std::string AiInsightsReplyMapper::formatDuration(int64_t seconds) {
    if (seconds < 60)
        return std::to_string(seconds) + "s";
    const auto minutes = seconds / 60, rest = seconds % 60;
    return std::to_string(minutes) + "m" + (rest ? " " + std::to_string(rest) + "s" : "");
}

std::string AiInsightsReplyMapper::formatWhen(const std::string& when, const QDateTime& now) {
    auto parse = [](const std::string& text) {
        return QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    };
    QDateTime parsed = parse(when);
    if (!parsed.isValid() && when.find(' ') != std::string::npos &&
        when.find('T') == std::string::npos) {
        auto retry = when;
        retry[retry.find(' ')] = 'T';
        parsed = parse(retry);
    }
    if (parsed.isValid()) {
        const auto local = parsed.toLocalTime();
        const auto day = local.date(), today = now.date();
        static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::string label;
        if (day >= today)
            label = "Today";
        else if (day.daysTo(today) == 1)
            label = "Yesterday";
        else {
            label = std::string(months[day.month() - 1]) + " " + std::to_string(day.day());
            if (day.year() != today.year())
                label += ", " + std::to_string(day.year());
        }
        auto time = QLocale().toString(local.time(), QLocale::ShortFormat).toLower().toStdString();
        time.erase(std::remove_if(time.begin(), time.end(),
                                  [](unsigned char c) { return std::isspace(c); }),
                   time.end());
        return label + " " + time;
    }
    const auto text = ascii::trim(when);
    const auto comma = text.find(',');
    auto squeezedLower = [](std::string t) {
        t.erase(std::remove_if(t.begin(), t.end(), [](unsigned char c) { return std::isspace(c); }),
                t.end());
        return ascii::lower(t);
    };
    if (comma != std::string::npos && comma > 0) {
        const auto before = ascii::trim(text.substr(0, comma));
        const auto after = squeezedLower(text.substr(comma + 1));
        if (!before.empty() && !after.empty())
            return before + " " + after;
    }
    const auto squeezed = squeezedLower(text);
    if (squeezed.size() >= 2 && (squeezed.substr(squeezed.size() - 2) == "am" ||
                                 squeezed.substr(squeezed.size() - 2) == "pm"))
        return squeezed;
    return text;
}

std::optional<AiInsight> AiInsightsReplyMapper::map(const std::optional<Json>& rawReply,
                                                    const std::optional<std::string>& responseType,
                                                    const std::string& promptKey,
                                                    const std::string& prompt,
                                                    const QDateTime& now) {
    try {
        Json reply = rawReply.value_or(Json());
        if (reply.is_string())
            reply = Json::parse(reply.get<std::string>(), nullptr, false);
        if (!reply.is_object() || reply.empty())
            return std::nullopt;
        const auto type =
            ascii::lower(responseType ? *responseType : firstText(reply, {"type"}).value_or(""));
        const auto tp = reply.find("talking_points");
        const bool looksLikePlan = type == "callplan" || type == "call_plan" ||
                                   reply.contains("plan") || reply.contains("call_plan") ||
                                   (tp != reply.end() && tp->is_object() &&
                                    tp->contains("sections") && tp->at("sections").is_object());
        if (looksLikePlan)
            if (auto plan = callPlanOf(reply))
                return AiInsight{promptKey,
                                 prompt,
                                 {AiInsightGroup{"Call Plan · Tracker", {}, std::move(plan)}}};
        struct Section {
            std::vector<const char*> keys;
            Builder build;
        };
        static const std::vector<Section> sections = {
            {{"answer"}, answerGroup},
            {{"conversation_summary", "summary"}, summaryGroup},
            {{"overall_sentiment", "sentiment"}, sentimentGroup},
            {{"key_insights"}, keyInsightsGroup},
            {{"talking_points"}, flaggedList("Talking Points")},
            {{"open_items"}, flaggedList("Open Items")},
            {{"things_to_avoid"}, flaggedList("Things to Avoid")},
            {{"recent_activity", "activity"}, recentActivityGroup},
            {{"last_touchpoint", "last_touch"}, lastTouchGroup},
        };
        std::vector<AiInsightGroup> groups;
        for (const auto& section : sections)
            for (const char* key : section.keys) {
                if (!present(reply, key))
                    continue;
                if (auto g = section.build(reply.at(key), now)) {
                    groups.push_back(std::move(*g));
                    break;
                }
            }
        if (groups.empty())
            return std::nullopt;
        return AiInsight{promptKey, prompt, std::move(groups)};
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vennari
