// AiInsightsReplyMapper: turns one free-form reply of the assistant into the AiInsight the
// conversation view shows. It first looks for a call plan, then walks a fixed table of known
// sections, each with alternative keys. Stateless; never throws: a reply that gives nothing (or
// fails to map) yields none, and the caller decides what to show.
#pragma once

#include <QDateTime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/features/assistant/domain/entities/ai_insight.h"

namespace vennari {

class AiInsightsReplyMapper {
public:
    using Json = nlohmann::ordered_json;
    // `reply` may be the decoded object or its JSON text; `now` is the local time that "Today"
    // and "Yesterday" are read against.
    static std::optional<AiInsight> map(const std::optional<Json>& reply,
                                        const std::optional<std::string>& responseType,
                                        const std::string& promptKey, const std::string& prompt,
                                        const QDateTime& now);

    // Exposed for their own tests: "45s", "3m", "3m 20s"; "Today 3:00pm", "Apr 5 3:00pm", ...
    static std::string formatDuration(int64_t seconds);
    static std::string formatWhen(const std::string& when, const QDateTime& now);
};

}  // namespace vennari
