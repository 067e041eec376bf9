#include "app/services/variables_mask.h"

#include <cctype>
#include <regex>
#include <string>
#include <string_view>

#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using Json = nlohmann::ordered_json;

// "id", "userId", "threadIds", "customerID": a key that names ids.
bool namesIds(const std::string& lower) {
    return lower.ends_with("ids") || lower.ends_with("id");
}

// "direction", "callType", "sortOrder": a key whose values are the service's enum values. A
// free text in capitals ("OK") under another key stays masked.
bool namesEnum(const std::string& lower) {
    for (const char* word : {"type", "status", "direction", "kind", "level", "role", "mode",
                             "state", "sort", "order", "channel", "plan"})
        if (lower.ends_with(word))
            return true;
    return false;
}

enum class Keep { none, ids, enums };

// An enum value ("INBOUND", "SMS_SENT").
bool isEnumValue(const std::string& text) {
    static const std::regex enumValue("[A-Z][A-Z0-9_]{0,39}");
    return std::regex_match(text, enumValue);
}

// A time ("2026-12-27", "2026-12-27T20:37:00.000Z"): it says nothing of a person.
bool isTime(const std::string& text) {
    static const std::regex time(
        R"(\d{4}-\d{2}-\d{2}([T ]\d{2}:\d{2}(:\d{2}(\.\d{1,9})?)?(Z|[+-]\d{2}:?\d{2})?)?)");
    return text.size() <= 40 && std::regex_match(text, time);
}

Keep keepFor(std::string_view key) {
    const std::string lower = ascii::lower(key);
    if (namesIds(lower))
        return Keep::ids;
    return namesEnum(lower) ? Keep::enums : Keep::none;
}

Json masked(const Json& value, Keep keep) {
    if (value.is_object()) {
        Json out = Json::object();
        for (auto it = value.begin(); it != value.end(); ++it)
            out[it.key()] = masked(it.value(), keepFor(it.key()));
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value)
            out.push_back(masked(item, keep));
        return out;
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        if (keep == Keep::ids || (keep == Keep::enums && isEnumValue(text)) || isTime(text))
            return value;
        return "<text:" + std::to_string(text.size()) + ">";
    }
    return value;
}

}  // namespace

Json maskedVariables(const Json& variables) {
    return masked(variables, Keep::none);
}

}  // namespace vennari
