// The HTTP link's reading of an answer's bytes: simdjson's document for answers it can read whole,
// the general value for text only that can hold and for pages that must be cut. Either way the
// answer must read the same through every accessor the link uses.
#include <gtest/gtest.h>

#include "app/services/graphql_answer.h"

namespace vennari::link {
namespace {

using graphql::Json;

TEST(ParsedAnswer, ReadsAlikeFromTheDocumentOrTheGeneralValue) {
    const Json limit2 = {{"limit", 2}};
    const struct {
        const char* name;
        const char* body;
        Json variables;
        bool document;               // read from simdjson's document
        const char* kept = nullptr;  // the answer as read, when not the body itself
    } cases[] = {
        {"data", R"({"data":{"team":{"id":"7"}}})", Json::object(), true},
        {"errors beside null data", R"({"data":null,"errors":[{"message":"no"}]})", Json::object(),
         true},
        {"a repeated data key: the last counts", R"({"data":{"a":1},"data":null})", Json::object(),
         true},
        {"neither", R"({"extensions":{}})", Json::object(), true},
        {"a root that is not an object", R"([{"data":{}}])", Json::object(), true},
        {"an integer beyond 64 bits", R"({"data":{"n":100000000000000000000000000000}})",
         Json::object(), false},
        {"a page of the size asked for",
         R"({"data":{"rows":[1,2],"other":{"deep":{"items":[1,2,3]}}}})", limit2, true},
        {"a page longer than asked for", R"({"data":{"rows":{"items":[1,2,3]}}})", limit2, false,
         R"({"data":{"rows":{"items":[1,2]}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ParsedAnswer read = parseAnswer(QByteArray(c.body), c.variables);
        const Json expected = Json::parse(c.kept ? c.kept : c.body);
        EXPECT_EQ(bool(read.document), c.document);
        ASSERT_TRUE(read.isJson());
        EXPECT_EQ(read.generalValue(), expected);
        const bool hasData =
            expected.is_object() && expected.contains("data") && !expected["data"].is_null();
        const bool hasErrors =
            expected.is_object() && expected.contains("errors") && !expected["errors"].is_null();
        EXPECT_EQ(read.hasData(), hasData);
        EXPECT_EQ(read.hasErrors(), hasErrors);
        EXPECT_EQ(read.errors(), hasErrors ? expected["errors"] : Json());
        if (hasData) {
            const graphql::ResultData data = read.data();
            EXPECT_EQ(data.document() != nullptr, c.document);
            EXPECT_EQ(*data, expected["data"]);
        }
    }
    for (const char* text : {"", "<html>", R"({"data":{})", R"({"data":{}} x)"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseAnswer(QByteArray(text), Json::object()).isJson());
        EXPECT_FALSE(parseAnswer(QByteArray(text), limit2).isJson());
    }
}

}  // namespace
}  // namespace vennari::link
