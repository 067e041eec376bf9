#include "app/graphql/simd_view.h"

namespace vennari::graphql {
namespace {

Json convert(simdjson::dom::element e) {
    switch (e.type()) {
        case simdjson::dom::element_type::NULL_VALUE:
            return nullptr;
        case simdjson::dom::element_type::BOOL:
            return e.get_bool().value_unsafe();
        case simdjson::dom::element_type::INT64:
            return e.get_int64().value_unsafe();
        case simdjson::dom::element_type::UINT64:
            return e.get_uint64().value_unsafe();
        case simdjson::dom::element_type::DOUBLE:
            return e.get_double().value_unsafe();
        case simdjson::dom::element_type::STRING:
            return std::string(e.get_string().value_unsafe());
        // The array and object are held in locals: value_unsafe() of a temporary result refers into
        // it, and a range-for over that reference would outlive the temporary.
        case simdjson::dom::element_type::ARRAY: {
            Json out = Json::array();
            const simdjson::dom::array array = e.get_array().value_unsafe();
            for (simdjson::dom::element item : array)
                out.push_back(convert(item));
            return out;
        }
        case simdjson::dom::element_type::OBJECT: {
            Json out = Json::object();
            const simdjson::dom::object object = e.get_object().value_unsafe();
            for (auto field : object)
                out[std::string(field.key)] = convert(field.value);
            return out;
        }
    }
    return nullptr;
}

}  // namespace

Json SimdView::toJson() const {
    return convert(_value);
}

}  // namespace vennari::graphql
