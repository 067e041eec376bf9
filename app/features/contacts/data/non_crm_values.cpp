/*
 * Converts the service's answer about saved contacts between JSON and plain structs, keeping an
 * absent list apart from an empty one in both directions. Reading runs from NonCrmValues::fromJson
 * through optList, whose reader decides for each element whether to convert it, skip it or throw,
 * and the entries in turn call their own fromJson. Writing goes the other way, and each toJson
 * chooses per key between an explicit null and leaving the key out.
 */
#include "app/features/contacts/data/non_crm_values.h"

#include <type_traits>

namespace vennari {

namespace {

using json_fields::find;

// The list under `key` element by element; none when the key is absent or null. The service's
// lists may hold nulls: `read` sees them too and answers none to skip one.
template <class T, class Read>
std::optional<std::vector<T>> optList(const Json& m, const char* key, Read read) {
    const Json* list = find(m, key);
    if (!list || list->is_null())
        return std::nullopt;
    if (!list->is_array())
        throw JsonConversionError(std::string(key) + ": not a list");
    std::vector<T> out;
    out.reserve(list->size());
    // The test asks whether a value is there, not what it holds, so an empty text is kept. A
    // skipped null closes the gap: [a, null, b] gives two elements with b at position 1, so
    // positions here need not match the service's.
    for (const Json& item : *list)
        if (std::optional<T> value = read(item))
            out.push_back(std::move(*value));
    return out;
}

// Serves both as the element reader for contact lists and for a single `contact` field, so a null
// contact ends up the same as a missing one.
std::optional<Contact> contactOf(const Json& item) {
    if (item.is_null())
        return std::nullopt;
    if (!item.is_object())
        throw JsonConversionError("contact: not a map");
    return Contact::fromJson(item);
}

// An absent list becomes null and an empty one becomes [], so optList can tell the two apart when
// it reads the map again.
template <class T>
Json listOrNull(const std::optional<std::vector<T>>& list) {
    if (!list)
        return nullptr;
    Json out = Json::array();
    for (const auto& item : *list)
        out.push_back(item.toJson());
    return out;
}

template <class T>
void putListIfSet(Json& m, const char* key, const std::optional<std::vector<T>>& list) {
    if (list)
        m[key] = listOrNull(list);
}

}  // namespace

DuplicateContacts DuplicateContacts::fromJson(const Json& m) {
    return DuplicateContacts{optList<Contact>(m, "contacts", contactOf)};
}

Json DuplicateContacts::toJson() const {
    Json m = Json::object();
    putListIfSet(m, "contacts", contacts);
    return m;
}

ValidationErrors ValidationErrors::fromJson(const Json& m) {
    ValidationErrors out;
    out.indexOfContact = json_fields::optInt(m, "indexOfContact");
    out.messages =
        optList<std::string>(m, "messages", [](const Json& item) -> std::optional<std::string> {
            if (item.is_null())
                return std::nullopt;
            if (!item.is_string())
                throw JsonConversionError("messages: not a text");
            return item.get<std::string>();
        });
    // A missing key and a null both leave the contact absent, while a value of another kind still
    // throws.
    if (const Json* contact = find(m, "contact"))
        out.contact = contactOf(*contact);
    return out;
}

Json ValidationErrors::toJson() const {
    Json m = Json::object();
    // These two keys are written even when absent, as null; only `contact` is left out.
    m["indexOfContact"] = json_fields::orNull(indexOfContact);
    m["messages"] = messages ? json_fields::textArray(*messages) : Json(nullptr);
    if (contact)
        m["contact"] = contact->toJson();
    return m;
}

FailedIds FailedIds::fromJson(const Json& m) {
    FailedIds out;
    if (const Json* contact = find(m, "contact"))
        out.contact = contactOf(*contact);
    out.error = json_fields::optText(m, "error");
    return out;
}

Json FailedIds::toJson() const {
    Json m = Json::object();
    if (contact)
        m["contact"] = contact->toJson();
    m["error"] = json_fields::orNull(error);
    return m;
}

NonCrmValues NonCrmValues::fromJson(const Json& m) {
    // Builds the element reader for an entry type. The tag is passed only for its type, and the
    // returned lambda captures nothing, so it can outlive this call.
    const auto entries = [](auto tag) {
        using T = typename decltype(tag)::type;
        return [](const Json& item) -> std::optional<T> {
            if (item.is_null())
                return std::nullopt;
            if (!item.is_object())
                throw JsonConversionError("not a map");
            return T::fromJson(item);
        };
    };
    NonCrmValues out;
    // A null id stays in its place as an empty one, so the first saved id keeps its position.
    out.successIds = optList<std::string>(m, "successIds", [](const Json& item) {
        // For [null, "a7"] the result is ["", "a7"]. Answering none here would make optList drop
        // the element and move "a7" to the front.
        if (item.is_null())
            return std::optional<std::string>(std::string());
        if (!item.is_string())
            throw JsonConversionError("successIds: not a text");
        return std::optional<std::string>(item.get<std::string>());
    });
    out.exactDuplicateContacts = optList<DuplicateContacts>(
        m, "exactDuplicateContacts", entries(std::type_identity<DuplicateContacts>{}));
    out.partialDuplicateContacts = optList<DuplicateContacts>(
        m, "partialDuplicateContacts", entries(std::type_identity<DuplicateContacts>{}));
    out.validationErrors = optList<ValidationErrors>(
        m, "validationErrors", entries(std::type_identity<ValidationErrors>{}));
    out.failedIds = optList<FailedIds>(m, "failedIds", entries(std::type_identity<FailedIds>{}));
    return out;
}

Json NonCrmValues::toJson() const {
    Json m = Json::object();
    m["successIds"] = successIds ? json_fields::textArray(*successIds) : Json(nullptr);
    m["exactDuplicateContacts"] = listOrNull(exactDuplicateContacts);
    m["partialDuplicateContacts"] = listOrNull(partialDuplicateContacts);
    putListIfSet(m, "validationErrors", validationErrors);
    putListIfSet(m, "failedIds", failedIds);
    return m;
}

}  // namespace vennari
