/*
 * Turns an answer's bytes into a document that the typed decoders can read directly, and into a
 * general Json value on demand. AnswerDocument::parse fills the document and remembers the path;
 * data() walks that path step by step through member(). ResultData::value() starts from data(),
 * converts the element with toGeneralValue and keeps the result, so a second read costs nothing.
 * The parser is shared by the parses of one thread, while each document owns what was read into
 * it.
 */
#include "app/graphql/answer_data.h"

#include <cstddef>
#include <string>

#include "app/graphql/answer_document.h"

namespace vennari::graphql {

namespace {

// A parser keeps buffers sized for the largest text it read; past this it is replaced after the
// parse, so that one large page does not hold megabytes for the life of a pool thread.
constexpr std::size_t kKeptParserCapacity = 1 << 20;

// One parser per thread needs no lock. Reusing it is sound because parse_into_document writes into
// the document's own buffers, not the parser's.
simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}

}  // namespace

std::shared_ptr<const AnswerDocument> AnswerDocument::parse(
    std::string_view bytes, std::initializer_list<std::string_view> dataPath) {
    auto answer = std::make_shared<AnswerDocument>();
    answer->_dataPath.assign(dataPath.begin(), dataPath.end());
    simdjson::dom::parser& parser = threadParser();
    simdjson::dom::element root;
    const auto error =
        parser.parse_into_document(answer->_document, bytes.data(), bytes.size(), true).get(root);
    // Done before the error check, so a large text that fails to parse gives its buffers back too.
    if (parser.capacity() > kKeptParserCapacity)
        parser = simdjson::dom::parser();
    if (error != simdjson::SUCCESS)
        return nullptr;
    return answer;
}

std::optional<simdjson::dom::element> AnswerDocument::member(simdjson::dom::element object,
                                                             std::string_view key) {
    simdjson::dom::object fields;
    if (object.get_object().get(fields) != simdjson::SUCCESS)
        return std::nullopt;
    // The loop runs to the end instead of stopping at the first match: {"a":1,"a":2} gives 2 for
    // "a".
    std::optional<simdjson::dom::element> found;
    for (auto field : fields)
        if (field.key == key)
            found = field.value;
    return found;
}

std::optional<simdjson::dom::element> AnswerDocument::data() const {
    // With an empty path the root itself is the data.
    std::optional<simdjson::dom::element> value = root();
    for (const std::string& step : _dataPath)
        if (!(value = member(*value, step)))
            return std::nullopt;
    if (value->is_null())
        return std::nullopt;
    return value;
}

Json toGeneralValue(simdjson::dom::element e) {
    switch (e.type()) {
        case simdjson::dom::element_type::NULL_VALUE:
            return nullptr;
        case simdjson::dom::element_type::BOOL:
            return e.get_bool().value_unsafe();
        case simdjson::dom::element_type::INT64: {
            const int64_t value = e.get_int64().value_unsafe();
            // simdjson reports 5 as INT64, nlohmann as unsigned; only negative numbers stay
            // signed.
            if (value >= 0)
                return uint64_t(value);
            return value;
        }
        case simdjson::dom::element_type::UINT64:
            return e.get_uint64().value_unsafe();
        case simdjson::dom::element_type::DOUBLE:
            return e.get_double().value_unsafe();
        case simdjson::dom::element_type::STRING:
            return std::string(e.get_string().value_unsafe());
        // Held in locals: value_unsafe() of a temporary result refers into it.
        case simdjson::dom::element_type::ARRAY: {
            Json out = Json::array();
            const simdjson::dom::array array = e.get_array().value_unsafe();
            for (simdjson::dom::element item : array)
                out.push_back(toGeneralValue(item));
            return out;
        }
        case simdjson::dom::element_type::OBJECT: {
            // operator[]: a repeated key keeps its first place and its last value, as the
            // general parser does.
            Json out = Json::object();
            const simdjson::dom::object object = e.get_object().value_unsafe();
            for (auto field : object)
                out[std::string(field.key)] = toGeneralValue(field.value);
            return out;
        }
    }
    return nullptr;
}

const Json& ResultData::value() const {
    // The dereference relies on the constructor's precondition that the document holds data that
    // is not null. With neither document nor value, value() below throws.
    if (!_value && _document)
        _value = toGeneralValue(*_document->data());
    return _value.value();
}

}  // namespace vennari::graphql
