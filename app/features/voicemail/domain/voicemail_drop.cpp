/*
 * Converts voicemail drops and their extensions from and to JSON. Reading a drop is lenient: a
 * plain member that is missing or of the wrong type stays unset. Its extension is strict, and the
 * exception for a bad one also leaves VoicemailDrop::fromJson. Writing puts null for unset values,
 * which reading turns back into unset ones.
 */
#include "app/features/voicemail/domain/voicemail_drop.h"

#include <stdexcept>

#include "app/entities/models/json_fields.h"

namespace vennari::voicemail {
namespace {

std::optional<std::string> textAt(const Json& json, const char* key) {
    const auto it = json.find(key);
    if (it == json.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

using json_fields::orNull;

}  // namespace

Extension Extension::fromJson(const Json& json) {
    // A value that is not an object is treated like one without a type, so both end in the same
    // exception.
    auto type = json.is_object() ? textAt(json, "type") : std::nullopt;
    if (!type)
        throw std::invalid_argument("Extension: \"type\" is required");
    return {std::move(*type), textAt(json, "data")};
}

Json Extension::toJson() const {
    return Json{{"type", type}, {"data", orNull(data)}};
}

VoicemailDrop VoicemailDrop::fromJson(const Json& json) {
    VoicemailDrop drop;
    if (!json.is_object())
        return drop;
    drop.fileName = textAt(json, "fileName");
    drop.vdRefKey = textAt(json, "vdRefKey");
    drop.accountId = textAt(json, "accountId");
    drop.createdOn = textAt(json, "createdOn");
    drop.createdBy = textAt(json, "createdBy");
    drop.storageUrl = textAt(json, "storageUrl");
    if (const auto it = json.find("teamId"); it != json.end() && it->is_array()) {
        std::vector<std::string> teams;
        // Ids that are not texts are kept in their JSON spelling and nulls are dropped: [7, null,
        // "a"] gives "7" and "a".
        for (const auto& member : *it)
            if (!member.is_null())
                teams.push_back(member.is_string() ? member.get<std::string>() : member.dump());
        drop.teamId = std::move(teams);
    }
    // Integers count as numbers too, so 12 is read as 12.0, but the text "12" leaves the length
    // unset.
    if (const auto it = json.find("length"); it != json.end() && it->is_number())
        drop.length = it->get<double>();
    // Null means no extension. Anything else must parse, so a bare text here throws.
    if (const auto it = json.find("extension"); it != json.end() && !it->is_null())
        drop.extension = Extension::fromJson(*it);
    return drop;
}

Json VoicemailDrop::toJson() const {
    Json json = Json::object();
    json["fileName"] = orNull(fileName);
    json["vdRefKey"] = orNull(vdRefKey);
    json["teamId"] = orNull(teamId);
    json["accountId"] = orNull(accountId);
    json["createdOn"] = orNull(createdOn);
    json["createdBy"] = orNull(createdBy);
    json["length"] = orNull(length);
    json["storageUrl"] = orNull(storageUrl);
    json["extension"] = extension ? extension->toJson() : Json(nullptr);
    return json;
}

}  // namespace vennari::voicemail
