#include "app/services/graphql_answer.h"

#include <vector>

namespace vennari::link {

using graphql::Json;

namespace {

std::optional<size_t> sizeOf(const Json& value) {
    if (!value.is_number_integer() || value.get<int64_t>() < 0)
        return std::nullopt;
    return static_cast<size_t>(value.get<int64_t>());
}

}  // namespace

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

ParsedAnswer parseAnswer(const QByteArray& body, const Json& variables) {
    ParsedAnswer answer;
    const std::optional<size_t> asked = askedPageSize(variables);
    if (!asked) {
        answer.json = Json::parse(body.begin(), body.end(), nullptr, false);
        return answer;
    }
    // The rows past the page are skipped while the bytes are read, so they are never built:
    // 20,000 rows take some 150 MB as values.
    struct Container {
        bool object = false;
        std::string key;  // an object's last key
        int role = 0;     // kData, kField (a root field's object) or kPage
        size_t elements = 0;
        size_t page = 0;  // a page's entry in `pages`
    };
    constexpr int kData = 1, kField = 2, kPage = 3;
    std::vector<Container> open;
    std::vector<PageCut> pages;
    const auto cutHere = [&](int depth) {
        Container& parent = open[static_cast<size_t>(depth) - 1];
        if (parent.role != kPage)
            return false;
        ++pages[parent.page].answered;
        return parent.elements++ >= *asked;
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
                const Container* parent =
                    depth > 0 ? &open[static_cast<size_t>(depth) - 1] : nullptr;
                if (parent && parent->object) {
                    if (depth == 1 && parent->key == "data" && container.object)
                        container.role = kData;
                    else if (parent->role == kData && container.object)
                        container.role = kField;
                    if ((parent->role == kData ||
                         (parent->role == kField && parent->key == "items")) &&
                        !container.object) {
                        container.role = kPage;
                        container.page = pages.size();
                        pages.push_back({depth == 2 ? parent->key : open[1].key, 0, *asked});
                    }
                }
                open.push_back(std::move(container));
                return true;
            }
            case Event::key:
                // Only the keys on the way to a page matter: not those of every row.
                if (depth > 0 && depth <= 3 && static_cast<size_t>(depth) <= open.size() &&
                    parsed.is_string())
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
    for (const PageCut& page : pages)
        if (page.answered > page.asked) {
            answer.cut = page;
            break;
        }
    return answer;
}

}  // namespace vennari::link
