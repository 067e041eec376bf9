/*
 * Builds one flat JSON object for an analytics event and hands it to the analytics service with
 * the event name and page source. A send first looks up the contact's entity in local storage,
 * then fills the fixed keys, lays the caller's extras over them and filters out what is empty.
 */
#include "app/features/assistant/data/kestra_analytics.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/entities/models/contact.h"
#include "app/services/analytics_services.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using Json = KestraAnalytics::Json;

// Text of blanks only becomes "" here, not null; the filter at the end of properties drops both.
Json trimmedOrNull(const std::optional<std::string>& text) {
    return text ? Json(ascii::trim(*text)) : Json(nullptr);
}

}  // namespace

Json KestraAnalytics::properties(const std::string& contactId, const Fields& fields,
                                 const Text& crmEntity) {
    Json props = Json::object();
    props["call_id"] = trimmedOrNull(fields.cdrCallId);
    props["contact_id"] = ascii::trim(contactId);
    props["crm_entity"] = crmEntity ? Json(*crmEntity) : Json(nullptr);
    props["sentiment_value"] = fields.sentimentValue ? Json(*fields.sentimentValue) : Json(nullptr);
    props["sentiment_label"] = trimmedOrNull(fields.sentimentLabel);
    props["call_total"] = trimmedOrNull(fields.callTotal);
    props["last_contact"] = trimmedOrNull(fields.lastContact);
    props["template_name"] = trimmedOrNull(fields.templateName);
    props["call_category"] = trimmedOrNull(fields.callCategory);
    // Extras are not trimmed, and a null extra removes a known value: call_id null in the extras
    // leaves the event without call_id.
    if (fields.extra.is_object())
        for (const auto& [key, value] : fields.extra.items())
            props[key] = value;
    Json known = Json::object();
    // Only null and "" count as missing, so a sentiment_value of 0 is still sent.
    for (const auto& [key, value] : props.items())
        if (!value.is_null() && !(value.is_string() && value.get_ref<const std::string&>().empty()))
            known[key] = value;
    return known;
}

KestraAnalytics::Text KestraAnalytics::crmEntityOf(const std::string& contactId) {
    const auto id = ascii::trim(contactId);
    if (id.empty())
        return std::nullopt;
    // A failed lookup costs the event its crm_entity, not the send.
    try {
        const auto stored = AppStorage::instance().getContactById(id);
        if (!stored)
            return std::nullopt;
        return stored->toContact().entity;
    } catch (...) {
        return std::nullopt;
    }
}

void KestraAnalytics::trackRaw(const std::string& contactId, const std::string& event,
                               const Fields& fields) {
    AnalyticsService::getInstance().track(
        event, properties(contactId, fields, crmEntityOf(contactId)), fields.pageSource);
}

}  // namespace vennari
