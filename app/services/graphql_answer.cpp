#include "app/services/graphql_answer.h"

#include "app/graphql/answer_document.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace vennari::link {

using graphql::Json;

namespace {

std::optional<size_t> sizeOf(const Json& value) {
    if (!value.is_number_integer() || value.get<int64_t>() < 0)
        return std::nullopt;
    return static_cast<size_t>(value.get<int64_t>());
}

// The size a variable at `path` states, when it is a number of rows.
std::optional<size_t> askedAt(const Json& variables, const std::vector<std::string>& path) {
    const Json* at = &variables;
    for (const auto& step : path) {
        if (!at->is_object())
            return std::nullopt;
        const auto next = at->find(step);
        if (next == at->end())
            return std::nullopt;
        at = &*next;
    }
    return path.empty() ? std::nullopt : sizeOf(*at);
}

using graphql::AnswerDocument;
using Element = simdjson::dom::element;

// Whether a list of the answer's document is longer than its page, by the rules parseAnswer cuts
// by. A key that repeats is checked in each of its values, so that none is let through uncut.
bool holdsLongerPage(const AnswerDocument& answer, const Json& variables,
                     std::optional<size_t> asked, const graphql::PagedAnswers& pages) {
    const auto data = AnswerDocument::member(answer.root(), "data");
    simdjson::dom::object fields;
    if (!data || data->get_object().get(fields) != simdjson::SUCCESS)
        return false;
    const auto longer = [](Element list, std::optional<size_t> limit) {
        simdjson::dom::array items;
        return limit && list.get_array().get(items) == simdjson::SUCCESS && items.size() > *limit;
    };
    for (auto field : fields) {
        if (const auto entry = pages.find(field.key); entry != pages.end()) {
            std::optional<Element> at = field.value;
            for (const auto& step : entry->second.list)
                at = at ? AnswerDocument::member(*at, step) : std::nullopt;
            if (at && longer(*at, askedAt(variables, entry->second.size)))
                return true;
            continue;
        }
        if (longer(field.value, asked))
            return true;
        if (const auto items = AnswerDocument::member(field.value, "items");
            items && longer(*items, asked))
            return true;
    }
    return false;
}

}  // namespace

bool ParsedAnswer::hasData() const {
    if (document)
        return document->data().has_value();
    return json.is_object() && json.contains("data") && !json["data"].is_null();
}

bool ParsedAnswer::hasErrors() const {
    if (document) {
        const auto errors = AnswerDocument::member(document->root(), "errors");
        return errors && !errors->is_null();
    }
    return json.is_object() && json.contains("errors") && !json["errors"].is_null();
}

graphql::ResultData ParsedAnswer::data() const {
    if (document)
        return graphql::ResultData(document);
    return json["data"];
}

Json ParsedAnswer::errors() const {
    if (!hasErrors())
        return Json();
    if (document)
        return graphql::toGeneralValue(*AnswerDocument::member(document->root(), "errors"));
    return json["errors"];
}

Json ParsedAnswer::generalValue() const {
    return document ? graphql::toGeneralValue(document->root()) : json;
}

std::optional<size_t> askedPageSize(const Json& variables) {
    if (!variables.is_object())
        return std::nullopt;
    if (const auto limit = variables.find("limit"); limit != variables.end())
        return sizeOf(*limit);
    const auto input = variables.find("input");
    if (input == variables.end() || !input->is_object())
        return std::nullopt;
    const auto pagination = input->find("pagination");
    if (pagination == input->end() || !pagination->is_object())
        return std::nullopt;
    const auto rows = pagination->find("rows");
    return rows == pagination->end() ? std::nullopt : sizeOf(*rows);
}

ParsedAnswer parseAnswer(const QByteArray& body, const Json& variables,
                         const graphql::PagedAnswers& pages) {
    ParsedAnswer answer;
    const std::optional<size_t> asked = askedPageSize(variables);
    const bool paged =
        asked || std::any_of(pages.begin(), pages.end(), [&variables](const auto& entry) {
            return askedAt(variables, entry.second.size).has_value();
        });
    // Most answers are read by simdjson once, here, and decoded from its document; the general
    // parser below reads only text simdjson refuses and pages that must be cut.
    if (auto document =
            AnswerDocument::parse(std::string_view(body.constData(), size_t(body.size())));
        document && !(paged && holdsLongerPage(*document, variables, asked, pages))) {
        answer.document = std::move(document);
        return answer;
    }
    if (!paged) {
        answer.json = Json::parse(body.begin(), body.end(), nullptr, false);
        return answer;
    }
    // Where a page may sit: "data", a root field, then the path of its list. Keys deeper than
    // that are not those of a page and are not kept (each row has its own).
    size_t deepest = 3;  // "data", the field, "items"
    for (const auto& [field, page] : pages)
        deepest = std::max(deepest, page.list.size() + 2);
    // The rows past the page are skipped while the bytes are read, so they are never built:
    // 20,000 rows take some 150 MB as values.
    struct Container {
        bool object = false;
        std::string key;  // an object's last key
        bool page = false;
        size_t limit = 0;
        size_t elements = 0;
        size_t cut = 0;  // a page's entry in `cuts`
    };
    std::vector<Container> open;
    std::vector<PageCut> cuts;
    // The size asked for a list at the path of `open` (an array starting at `depth`), if it is a
    // page: the field's entry decides; a field without one is cut by the request's page size in
    // its own list or its "items".
    const auto pageAt = [&](size_t depth) -> std::optional<size_t> {
        if (depth < 2 || depth > deepest || open[0].key != "data")
            return std::nullopt;
        for (size_t i = 0; i < depth; ++i)
            if (!open[i].object)
                return std::nullopt;
        const std::string& field = open[1].key;
        if (const auto entry = pages.find(field); entry != pages.end()) {
            const auto& list = entry->second.list;
            if (list.size() != depth - 2)
                return std::nullopt;
            for (size_t i = 0; i < list.size(); ++i)
                if (open[2 + i].key != list[i])
                    return std::nullopt;
            return askedAt(variables, entry->second.size);
        }
        if (depth == 2 || (depth == 3 && open[2].key == "items"))
            return asked;
        return std::nullopt;
    };
    const auto cutHere = [&](int depth) {
        Container& parent = open[static_cast<size_t>(depth) - 1];
        if (!parent.page)
            return false;
        ++cuts[parent.cut].answered;
        return parent.elements++ >= parent.limit;
    };
    const Json::parser_callback_t skipBeyondThePage = [&](int depth, Json::parse_event_t event,
                                                          Json& parsed) {
        using Event = Json::parse_event_t;
        switch (event) {
            case Event::object_start:
            case Event::array_start: {
                open.resize(static_cast<size_t>(depth));
                if (depth > 0 && cutHere(depth)) {
                    open.push_back({});
                    return false;
                }
                Container container;
                container.object = event == Event::object_start;
                if (!container.object)
                    if (const auto limit = pageAt(static_cast<size_t>(depth))) {
                        container.page = true;
                        container.limit = *limit;
                        container.cut = cuts.size();
                        cuts.push_back({open[1].key, 0, *limit});
                    }
                open.push_back(std::move(container));
                return true;
            }
            case Event::key:
                // Only the keys on the way to a page matter: not those of every row.
                if (depth > 0 && static_cast<size_t>(depth) <= deepest &&
                    static_cast<size_t>(depth) <= open.size() && parsed.is_string())
                    open[static_cast<size_t>(depth) - 1].key = parsed.get<std::string>();
                return true;
            case Event::value:
                return !(depth > 0 && static_cast<size_t>(depth) <= open.size() && cutHere(depth));
            case Event::object_end:
            case Event::array_end:
                return true;
        }
        return true;
    };
    answer.json = Json::parse(body.begin(), body.end(), skipBeyondThePage, false);
    for (const PageCut& page : cuts)
        if (page.answered > page.asked) {
            answer.cut = page;
            break;
        }
    return answer;
}

}  // namespace vennari::link
