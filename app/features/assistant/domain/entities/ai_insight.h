// AiInsight: one answered prompt of the assistant as the conversation view shows it, made of
// titled groups holding result cards or a call-plan tracker. Immutable values compared by value;
// icons are names of the Material Design icon set, colours 32-bit ARGB.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vennari {

enum class AiInsightTone { purple, blue, green, amber, red };
enum class AiKeyInsightType { positive, action, neutral };
enum class AiCallPlanStatus { covered, partial, pending };
enum class AiCallPlanTag { covered, partial, pending };

struct AiInsightPill {
    std::string label;
    AiInsightTone tone = AiInsightTone::purple;
    friend bool operator==(const AiInsightPill&, const AiInsightPill&) = default;
};

struct AiKeyInsightItem {
    AiKeyInsightType type = AiKeyInsightType::neutral;
    std::string title;
    std::string detail;
    friend bool operator==(const AiKeyInsightItem&, const AiKeyInsightItem&) = default;
};

struct AiSentimentMeter {
    int64_t score = 0;  // the reply's own score when it gives one: not clamped
    std::string label;  // "Positive", "Mixed" or "Negative"
    std::string description;
    friend bool operator==(const AiSentimentMeter&, const AiSentimentMeter&) = default;
};

struct AiInsightCard {
    std::string icon;
    AiInsightTone tone = AiInsightTone::purple;
    std::string title;
    std::string subtitle;
    std::string detail;  // may hold <strong>…</strong> emphasis and line breaks, no other markup
    std::vector<AiInsightPill> pills;
    std::optional<AiSentimentMeter> sentimentMeter;
    std::vector<AiKeyInsightItem> keyInsights;
    std::vector<std::string> actions;
    std::optional<std::string> timestampLabel;
    friend bool operator==(const AiInsightCard&, const AiInsightCard&) = default;
};

struct AiCallPlanItem {
    std::string icon;
    std::string label;
    uint32_t color = 0;
    std::string text;
    AiCallPlanStatus status = AiCallPlanStatus::pending;
    AiCallPlanTag tag = AiCallPlanTag::pending;
    std::string tagText;
    friend bool operator==(const AiCallPlanItem&, const AiCallPlanItem&) = default;
};

struct AiCallPlan {
    std::string contactName;
    std::string callType;
    std::vector<AiCallPlanItem> items;  // at least one
    int64_t coverage = 0;
    std::vector<std::string> actions{"Copy", "Export"};
    friend bool operator==(const AiCallPlan&, const AiCallPlan&) = default;
};

struct AiInsightGroup {
    std::string title;
    std::vector<AiInsightCard> cards;
    std::optional<AiCallPlan> callPlan;
    friend bool operator==(const AiInsightGroup&, const AiInsightGroup&) = default;
};

struct AiInsight {
    std::string promptKey;  // "summary", "sentiment", ..., or "custom" for a typed question
    std::string prompt;
    std::vector<AiInsightGroup> groups;
    friend bool operator==(const AiInsight&, const AiInsight&) = default;
};

}  // namespace vennari
