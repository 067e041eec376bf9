// The __typename step of the document builder, the predefined renderer's inline fragments, and
// the supervisor modes the monitor/whisper/barge mutations send.
#include <gtest/gtest.h>

#include "app/graphql/call_mode.h"
#include "app/graphql/document.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/selection.h"

namespace vennari::graphql {
namespace {

TEST(TypenameStep, EverySelectionSetButSubscriptionRootsAndInlineFragments) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"query q { a { b } }", "query q { __typename a { __typename b } }"},
        // Already selected among the set's own fields: left alone; a nested one does not count.
        {"query q { __typename a { x { __typename } } }",
         "query q { __typename a { __typename x { __typename } } }"},
        {"mutation m($i: I!) { m(input: $i) { ok } }",
         "mutation m($i: I!) { __typename m(input: $i) { __typename ok } }"},
        {"subscription s { s(id: \"a{b}\") { x } }",
         "subscription s { s(id: \"a{b}\") { __typename x } }"},
        // Object values in arguments are not selection sets; an alias named __typename is no
        // __typename, while an aliased __typename is.
        {"query q { a(f: {k: 1}) { __typename: id } }",
         "query q { __typename a(f: {k: 1}) { __typename __typename: id } }"},
        {"query q { a { t: __typename } }", "query q { __typename a { t: __typename } }"},
        // Inline fragments keep their own sets; fragment definitions and directives' fields get
        // one.
        {"query q { a { ... on T { b } ... @include(if: true) { c } } }",
         "query q { __typename a { __typename ... on T { b } ... @include(if: true) { c } } }"},
        {"fragment F on T { b }\nquery q { a { ...F } }",
         "fragment F on T { __typename b }\nquery q { __typename a { __typename ...F } }"},
        {"query q { a @skip(if: false) { b } }",
         "query q { __typename a @skip(if: false) { __typename b } }"},
        {"# { not a set\nquery q { a }", "# { not a set\nquery q { __typename a }"},
        {"{ a }", "{ __typename a }"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withTypename(c.in), c.out) << c.in;
    for (const char* broken : {"query q { a", "query q { a } }", "query q { a(x: \"open) }"})
        EXPECT_THROW(withTypename(broken), std::invalid_argument) << broken;
}

// The renderers that apply the __typename step as they write give exactly what parsing the plain
// text gives, for every stored selection and for caller maps with the awkward cases; keys that
// are not plain names are left to the parser.
TEST(TypenameStep, RenderingWithTheStepEqualsParsingTheText) {
    const std::string head = "query x {\n  x {\n  ";
    auto viaParser = [&](const Json& map, bool predefined) {
        return withTypename(
            documentText(head, predefined ? renderPredefined(map) : renderSelection(map)));
    };
    auto direct = [&](const Json& map, bool predefined) {
        auto text =
            predefined ? renderPredefinedWithTypename(map) : renderSelectionWithTypename(map);
        if (!text)
            return std::string("(none)");
        return std::string("query x { __typename\n  x {") +
               (map.contains("__typename") ? "" : " __typename") + "\n  " + *text + "\n  }\n}\n";
    };
    int compared = 0;
    for (const Json* table : {&Query::predefinedQueries(), &Mutation::predefinedMutations()}) {
        for (const auto& entry : table->items()) {
            const Json& map = entry.value().begin().value();
            EXPECT_EQ(direct(map, true), viaParser(map, true)) << entry.key();
            EXPECT_EQ(direct(map, false), viaParser(map, false)) << entry.key();
            ++compared;
        }
    }
    EXPECT_EQ(compared, 140);
    for (const char* map : {R"({})", R"({"a":{}})", R"({"a":{"b":{},"__typename":true}})",
                            R"({"__typename":{"x":true},"y":false})",
                            R"({"... on T":{"a":true,"b":{"c":true}},"d":{"e":{"f":true}}})"}) {
        const Json m = Json::parse(map);
        EXPECT_EQ(direct(m, true), viaParser(m, true)) << map;
        if (std::string_view(map).find("...") == std::string_view::npos) {
            EXPECT_EQ(direct(m, false), viaParser(m, false)) << map;
        }
    }
    EXPECT_FALSE(renderSelectionWithTypename(Json::parse(R"j({"a":{"user(id: 1)":{"x":true}}})j")));
    EXPECT_FALSE(renderSelectionWithTypename(Json::parse(R"({"... on T":{"x":true}})")));
    EXPECT_FALSE(renderPredefinedWithTypename(Json::parse(R"({"a b":true})")));
}

TEST(PredefinedRendering, InlineFragmentsIndentTheirMembers) {
    const Json selection = Json::parse(
        R"({"__typename":{"ignored":true},"id":false,"... on Team":{"name":true,"lead":{"id":true,"n":{"x":true}}},"tail":{"a":true}})");
    EXPECT_EQ(renderPredefined(selection),
              "__typename\nid\n... on Team {\n    name\n    lead { id\nn { x } }\n  }\ntail { a }");
    EXPECT_EQ(renderPredefined(Json::object()), "");
}

// Only the exact option texts choose whisper or barge; anything else must not make the
// supervisor audible on the call.
TEST(SupervisorMode, UnknownTextsAndModesListenOnly) {
    struct Case {
        const char* label;
        CallMode mode;
    };
    const Case labels[] = {{"Monitor", CallMode::MONITOR}, {"Whisper", CallMode::WHISPER},
                           {"Barge", CallMode::BARGE},     {"barge", CallMode::MONITOR},
                           {"BARGE", CallMode::MONITOR},   {"whisper", CallMode::MONITOR},
                           {"", CallMode::MONITOR},        {"Listen", CallMode::MONITOR}};
    for (const Case& c : labels)
        EXPECT_EQ(callModeFromLabel(c.label), c.mode) << c.label;
    EXPECT_EQ(callModeFromMwbMode(MonitorWhisperBargeMode::MONITOR), CallMode::MONITOR);
    EXPECT_EQ(callModeFromMwbMode(MonitorWhisperBargeMode::WHISPER), CallMode::WHISPER);
    EXPECT_EQ(callModeFromMwbMode(MonitorWhisperBargeMode::BARGE), CallMode::BARGE);
    EXPECT_EQ(callModeFromMwbMode(MonitorWhisperBargeMode::Unknown), CallMode::MONITOR);
}

}  // namespace
}  // namespace vennari::graphql
