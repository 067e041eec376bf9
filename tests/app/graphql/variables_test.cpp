/*
 * Checks the two halves of a GraphQL request: the variables, whose {"value": ...} maps are
 * unwrapped, and the document text, made from a head, a rendered selection and a tail. The parts
 * are joined as plain strings, so the expectations fix their exact whitespace. The head ends with
 * the indentation of the first selected line, and renderSelection indents only the lines after it.
 */
#include <gtest/gtest.h>

#include "app/graphql/generated/schema_enums.h"
#include "app/graphql/generated/schema_operations.h"
#include "app/graphql/selection.h"
#include "app/graphql/variables.h"

namespace vennari::graphql {
namespace {

TEST(Normalisation, ValueRulesAtEveryDepth) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // A map whose only key is "value" is replaced by its content, once: {"value":{"value":"x"}}
    // gives {"value":"x"}, not "x". With a second key the map stays and its members are normalised
    // in turn, so "other" becomes "b".
    const Case cases[] = {
        {R"({})", R"({})"},
        {R"({"id":null})", R"({"id":null})"},
        {R"({"ids":["a","b"]})", R"({"ids":["a","b"]})"},
        {R"({"sort":{"value":"ASC"}})", R"({"sort":"ASC"})"},
        {R"({"v":{"value":5}})", R"({"v":5})"},
        {R"({"v":{"value":{"value":"x"}}})", R"({"v":{"value":"x"}})"},  // content taken as it is
        {R"({"v":{"value":null}})", R"({"v":null})"},
        {R"({"v":{"value":"a","other":{"value":"b"}}})", R"({"v":{"value":"a","other":"b"}})"},
        {R"({"v":{"stringToSay":"hi"}})", R"({"v":{"stringToSay":"hi"}})"},
        {R"({"v":[[{"value":"A"}],[],null,[{"k":{"value":"B"}}]]})",
         R"({"v":[["A"],[],null,[{"k":"B"}]]})"},
        {R"({"v":{}, "w":[], "x":1.5, "y":true, "z":"s"})",
         R"({"v":{},"w":[],"x":1.5,"y":true,"z":"s"})"},
        {R"({"filter":{"settings":{"type":{"value":"EXTERNAL_NUMBER"}}}})",
         R"({"filter":{"settings":{"type":"EXTERNAL_NUMBER"}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        const Json input = Json::parse(c.input);
        const Json before = input;
        // The expected text is parsed and dumped as well, so spacing in the literals cannot cause
        // a mismatch.
        EXPECT_EQ(normaliseVariables(input).dump(), Json::parse(c.expected).dump());
        EXPECT_EQ(input, before);  // the given map is unchanged
    }
    EXPECT_EQ(normaliseListValues(Json::array()), Json::array());
    EXPECT_EQ(normaliseListValues(Json::parse(R"([{"value":"x"},null])")).dump(), R"(["x",null])");
}

TEST(Normalisation, EnumValuesEnterThroughTheirJson) {
    Json variables = Json::object();
    // The enums convert to Json on assignment, and normalising must leave only their names as
    // strings, also inside a list.
    variables["status"] = UserRole::Unknown;
    variables["types"] = Json::array({LogsType::queue_call});
    EXPECT_EQ(normaliseVariables(variables).dump(),
              R"({"status":"Unknown","types":["queue_call"]})");
}

TEST(Selection, NestedTextIndentsTwoSpacesPerLevel) {
    // Only a map opens a nested block. Any other value just names the field, so "status":false is
    // still selected.
    const Json selection =
        Json::parse(R"({"id":true,"user":{"name":true,"phones":{"number":true}},"status":false})");
    const std::string text = renderSelection(selection);
    // The first line has no indentation, as the head supplies it. Later top-level lines get four
    // spaces, and each level below adds two.
    EXPECT_EQ(text,
              "id\n"
              "    user {\n"
              "      name\n"
              "      phones {\n"
              "        number\n"
              "      }\n"
              "    }\n"
              "    status");
    EXPECT_EQ(renderSelection(Json::object()), "");
    EXPECT_EQ(renderSelection(Json::parse(R"({"b":{"a":true}})")), "b {\n      a\n    }");
    EXPECT_EQ(renderSelection(Json::parse(R"({"b":{}})")), "b {\n      \n    }");
    // An empty map below the top level gives a line holding only its indentation.
    EXPECT_EQ(generateNestedFields(Json::parse(R"({"a":{"b":{}}})")), "a {\n  b {\n    \n  }\n}");
    EXPECT_EQ(generateNestedFields(Json::parse(R"({"x":null,"y":1})")), "x\ny");
}

TEST(Documents, HeadSelectionAndTail) {
    EXPECT_EQ(operations::head(operations::query::team),
              "query team($id: ID!) {\n  team(id: $id) {\n  ");
    const VariableDeclaration ids[] = {{"ids", "[ID!]!"}};
    EXPECT_EQ(documentHead(OperationKind::Query, "userPresenceStatus", ids),
              "query userPresenceStatus($ids: [ID!]!) {\n  userPresenceStatus(ids: $ids) {\n  ");
    // Without variables the parentheses disappear from both the operation and the field, since
    // GraphQL does not allow empty ones.
    EXPECT_EQ(documentHead(OperationKind::Query, "company", {}),
              "query company {\n  company {\n  ");
    const VariableDeclaration two[] = {{"customerId", "String!"}, {"userId", "String"}};
    EXPECT_EQ(documentHead(OperationKind::Subscription, "liveCallSubscription", two),
              "subscription liveCallSubscription($customerId: String!, $userId: String) {\n"
              "  liveCallSubscription(customerId: $customerId, userId: $userId) {\n  ");
    const std::string doc =
        documentText(operations::head(operations::mutation::deleteVoicemail),
                     renderSelection(Json::parse(R"({"success":true,"errors":{"code":true}})")));
    // The first field follows the head's two spaces and the next one starts at four, which is why
    // success and errors do not line up. The tail closes the field and then the operation.
    EXPECT_EQ(doc,
              "mutation deleteVoicemail($id: ID!) {\n  deleteVoicemail(id: $id) {\n  success\n    "
              "errors {\n      code\n    }\n  }\n}\n");
}

}  // namespace
}  // namespace vennari::graphql
