// The network assessment page and what passes between it and the application: the test
// server chosen from the user's locale, the session id, the page text made from its template,
// and the page's messages decoded. Plain functions and values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace vennari::notes {

// The build's two test servers; the Americas one carries a port.
struct AssessmentServers {
    std::string americas;
    std::string europe;
};

struct AssessmentTarget {
    std::string codebase;
    std::string location;  // "US" or "Europe"
    bool operator==(const AssessmentTarget&) const = default;
};

AssessmentTarget selectAssessmentServer(const std::string& locale,
                                        const AssessmentServers& servers);

// "WFH_", four capitals, "_", four digits; `draw(n)` answers a number in [0, n).
std::string makeAssessmentSessionId(const std::function<int(int)>& draw);

struct AssessmentPageValues {
    std::string sessionId;
    AssessmentTarget target;
    std::string voipLines = "2";
    nlohmann::ordered_json ratingParams = nlohmann::ordered_json::object();
};

// The template with its five placeholders filled. Each value is written as JSON text with the
// characters that could end a script or a markup context escaped, so the user's comment in the
// rating parameters reads back as data and never as markup or code; the four plain values are
// string contents (the template puts the quotes). Values are not searched again for
// placeholders.
std::string fillAssessmentPage(const std::string& templateText, const AssessmentPageValues& values);

// JSON text safe inside an HTML script element: "<", ">", "&" and the two line separators as
// \u escapes.
std::string scriptSafeJson(const nlohmann::ordered_json& value);

// The page's messages.
struct DebugLogMessage {
    std::optional<std::string> message;
};
struct AssessmentErrorMessage {
    std::optional<std::string> message;
    std::optional<std::string> url;
};
struct ProgressMessage {
    std::string progress;
    std::optional<double> percent;
    std::optional<bool> completed;
};
struct CompletedMessage {
    std::optional<nlohmann::ordered_json> results;  // an object when present
};
struct OtherMessage {};

using AssessmentMessage = std::variant<DebugLogMessage, AssessmentErrorMessage, ProgressMessage,
                                       CompletedMessage, OtherMessage>;

struct DecodedMessage {
    std::string type;
    std::optional<AssessmentMessage> message;  // absent: dropped, `error` says why
    std::string error;
};

// `text` is the message as posted; `isText` false for a message posted as an object, which
// the page protocol refuses.
DecodedMessage decodeAssessmentMessage(const std::string& text, bool isText);

// The percentage a progress report stands for: "percent" truncated, else the first "<digits>%"
// of its text, else 0.
int progressPercent(const ProgressMessage& message);

}  // namespace vennari::notes
