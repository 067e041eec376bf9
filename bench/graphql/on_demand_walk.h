// The anchor of the typed decode: simdjson's On-Demand walk of the same bytes, visiting every value
// as a decoder must (keys and strings unescaped, numbers and booleans read), building nothing.
#pragma once

#include "app/graphql/simdjson.h"

#include <cstddef>
#include <string_view>

namespace vennari::graphql_bench {

// The number of values visited; an error ends the walk with what was counted.
inline std::size_t walkValue(simdjson::ondemand::value value) {
    simdjson::ondemand::json_type type;
    if (value.type().get(type) != simdjson::SUCCESS)
        return 0;
    std::size_t count = 1;
    switch (type) {
        case simdjson::ondemand::json_type::object: {
            simdjson::ondemand::object object;
            if (value.get_object().get(object) != simdjson::SUCCESS)
                return count;
            for (auto field : object) {
                std::string_view key;
                if (field.unescaped_key().get(key) != simdjson::SUCCESS)
                    return count;
                count += walkValue(field.value());
            }
            return count;
        }
        case simdjson::ondemand::json_type::array: {
            simdjson::ondemand::array array;
            if (value.get_array().get(array) != simdjson::SUCCESS)
                return count;
            for (auto item : array) {
                simdjson::ondemand::value element;
                if (item.get(element) != simdjson::SUCCESS)
                    return count;
                count += walkValue(element);
            }
            return count;
        }
        case simdjson::ondemand::json_type::string: {
            std::string_view text;
            if (value.get_string().get(text) != simdjson::SUCCESS)
                return 0;
            return count;
        }
        case simdjson::ondemand::json_type::number: {
            double number;
            if (value.get_double().get(number) != simdjson::SUCCESS)
                return 0;
            return count;
        }
        case simdjson::ondemand::json_type::boolean: {
            bool flag;
            if (value.get_bool().get(flag) != simdjson::SUCCESS)
                return 0;
            return count;
        }
        case simdjson::ondemand::json_type::null:
            return count;
    }
    return count;
}

// Walks a whole document; `padded` must hold the text with simdjson's padding.
inline std::size_t walkDocument(simdjson::ondemand::parser& parser,
                                const simdjson::padded_string& padded) {
    simdjson::ondemand::document document;
    if (parser.iterate(padded).get(document) != simdjson::SUCCESS)
        return 0;
    simdjson::ondemand::value root;
    if (document.get_value().get(root) != simdjson::SUCCESS)
        return 0;
    return walkValue(root);
}

}  // namespace vennari::graphql_bench
