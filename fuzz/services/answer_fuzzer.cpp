// The HTTP link's reading of a GraphQL answer over arbitrary bytes, for every page size from the
// first byte: the page cut made while the bytes are read must be what cutting the fully parsed
// answer gives (a root field the page table names, "pages", in its "data"; any other in its own
// list or its "items", to the size asked for), the bytes that do not parse must not parse either
// way, and nothing may crash.
#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/graphql/json.h"
#include "app/services/graphql_answer.h"

namespace {

using vennari::graphql::Json;

void cut(Json& list, size_t asked) {
    if (list.is_array() && list.size() > asked)
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(asked), list.end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const size_t asked = data[0] % 8;
    const QByteArray body(reinterpret_cast<const char*>(data + 1),
                          static_cast<qsizetype>(size - 1));
    const Json variables =
        size % 2 ? Json{{"limit", asked}} : Json{{"input", {{"pagination", {{"rows", asked}}}}}};
    static const vennari::graphql::PagedAnswers table{{"pages", {{"limit"}, {"data"}}}};
    const vennari::link::ParsedAnswer read = vennari::link::parseAnswer(body, variables, table);
    Json expected = Json::parse(body.begin(), body.end(), nullptr, false);
    if (expected.is_discarded() == read.isJson())
        std::abort();
    if (expected.is_discarded())
        return 0;
    size_t answered = 0;
    if (expected.is_object() && expected.contains("data") && expected["data"].is_object())
        for (auto& [field, value] : expected["data"].items()) {
            const bool named = field == "pages";
            if (named && size % 2 == 0)
                continue;  // its size is the "limit" the request does not state
            const char* list = named ? "data" : "items";
            Json* page = !named && value.is_array()                  ? &value
                         : value.is_object() && value.contains(list) ? &value[list]
                                                                     : nullptr;
            if (!page || !page->is_array())
                continue;
            if (page->size() > asked && answered == 0)
                answered = page->size();
            cut(*page, asked);
        }
    if (!(expected == read.generalValue()))
        std::abort();
    // (A field named twice keeps its last value, so a cut may be logged for an earlier one.)
    if (answered > 0 && !read.cut)
        std::abort();
    return 0;
}
