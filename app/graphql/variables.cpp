/*
 * Rebuilds a variables map as a deep copy by mutual recursion: normaliseValue picks the object or
 * the list walk, and each walk hands its members back to normaliseValue.
 */
#include "app/graphql/variables.h"

#include <stdexcept>

namespace vennari::graphql {

Json normaliseValue(const Json& value) {
    if (value.is_array())
        return normaliseListValues(value);
    if (value.is_object()) {
        // {"a": {"value": "X"}} becomes {"a": "X"}, its content returned as it stands, without
        // further normalising. A top-level map passed to normaliseVariables is not unwrapped this
        // way.
        if (value.size() == 1 && value.begin().key() == "value")
            return value.begin().value();
        return normaliseVariables(value);
    }
    return value;
}

Json normaliseVariables(const Json& variables) {
    if (!variables.is_object())
        throw std::invalid_argument("normaliseVariables: not an object");
    Json out = Json::object();
    for (auto it = variables.begin(); it != variables.end(); ++it)
        out[it.key()] = normaliseValue(it.value());
    return out;
}

Json normaliseListValues(const Json& list) {
    if (!list.is_array())
        throw std::invalid_argument("normaliseListValues: not a list");
    Json out = Json::array();
    for (const auto& item : list)
        out.push_back(normaliseValue(item));
    return out;
}

}  // namespace vennari::graphql
