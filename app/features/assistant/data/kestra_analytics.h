// KestraAnalytics: turns an assistant event into one analytics event whose snake-case
// properties describe the call, the contact and what the assistant knows of them. Stateless;
// never fails toward the caller. UI thread.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vennari {

// The properties a sender knows; pageSource and extra as most senders use them.
struct KestraAnalyticsFields {
    using Json = nlohmann::ordered_json;
    using Text = std::optional<std::string>;

    Text cdrCallId;
    std::optional<double> sentimentValue;
    Text sentimentLabel;
    Text callTotal;
    Text lastContact;
    Text templateName;
    Text callCategory;
    std::string pageSource = "kestraInsightsPanel";
    Json extra = Json::object();
};

class KestraAnalytics {
public:
    using Json = nlohmann::ordered_json;
    using Text = std::optional<std::string>;

    using Fields = KestraAnalyticsFields;
    // Where a sender's events go: trackRaw, or a test's recorder.
    using Track = std::function<void(const std::string& contactId, const std::string& event,
                                     const Fields& fields)>;

    static void trackRaw(const std::string& contactId, const std::string& event,
                         const Fields& fields = {});

    // The event's properties: the known ones trimmed, the extras last (they win), and every
    // missing or empty value dropped. `crmEntity` is the stored contact's entity.
    static Json properties(const std::string& contactId, const Fields& fields,
                           const Text& crmEntity);
    // The CRM entity of the locally stored contact; none when unknown or on any failure.
    static Text crmEntityOf(const std::string& contactId);
};

}  // namespace vennari
