// What the HTTP link makes of the bytes of a GraphQL answer: simdjson's document of them, which the
// typed decoders read straight from, or, where a page is larger than the request asked for (or
// simdjson refuses the text), the general value with that page cut to the size asked for. A pure
// function of its inputs, run on a worker thread so that a large answer (megabytes of rows) never
// holds up the UI thread while it is parsed; the caller hands it copies and takes the result back
// on the loop.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "app/graphql/answer_data.h"
#include "app/graphql/json.h"
#include "app/graphql/paged_answer.h"

namespace vennari::link {

// A page the answer held beyond what was asked for.
struct PageCut {
    std::string field;  // the answer's root field
    size_t answered = 0;
    size_t asked = 0;
};

struct ParsedAnswer {
    std::shared_ptr<const graphql::AnswerDocument> document;  // when simdjson read it uncut
    graphql::Json json;  // otherwise: discarded when the bytes are not JSON
    std::optional<PageCut> cut;

    bool isJson() const { return document || !json.is_discarded(); }
    // Whether the root is an object with a "data" or an "errors" that is not null.
    bool hasData() const;
    bool hasErrors() const;
    // hasData() only.
    graphql::ResultData data() const;
    // The answer's "errors"; null when it has none.
    graphql::Json errors() const;
    // The whole answer as a general value (tests).
    graphql::Json generalValue() const;
};

// The page size a request states: its "limit" variable, or the "rows" of its input's
// "pagination" (the log queries); none when it states none.
std::optional<size_t> askedPageSize(const graphql::Json& variables);

// Parses `body`, cutting a page that is longer than the request asked for to that size: a
// service that answers 20,000 rows to a request for 500 would otherwise have them all decoded,
// stored and listed. A root field of the answer's data that `pages` names is cut where its entry
// says, to the size its entry's variable states; any other, when the request states a page size
// (askedPageSize), in its own list or its "items".
ParsedAnswer parseAnswer(const QByteArray& body, const graphql::Json& variables,
                         const graphql::PagedAnswers& pages = {});

}  // namespace vennari::link
