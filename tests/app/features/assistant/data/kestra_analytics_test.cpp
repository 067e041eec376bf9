/*
 * Pins down how call fields become an analytics property object: texts are trimmed, blank ones are
 * left out, and the extras are merged in last. Both tests compare the dumped text, so the order of
 * the keys counts as well as their values.
 */
#include "app/features/assistant/data/kestra_analytics.h"

#include <gtest/gtest.h>

namespace vennari {
namespace {

using Json = KestraAnalytics::Json;

TEST(KestraAnalytics, PropertiesAreTrimmedOrderedAndOnlyWhatIsKnown) {
    KestraAnalytics::Fields fields;
    fields.cdrCallId = " cdr-1 ";
    fields.sentimentValue = 59;
    fields.sentimentLabel = "Neutral ";
    fields.callTotal = "3";
    fields.templateName = "  ";
    fields.callCategory = "";
    const auto props = KestraAnalytics::properties("  c-7 ", fields, std::string("candidate"));
    const Json expected = Json::parse(
        R"({"call_id":"cdr-1","contact_id":"c-7","crm_entity":"candidate","sentiment_value":59.0,
            "sentiment_label":"Neutral","call_total":"3"})");
    EXPECT_EQ(props, expected);
    EXPECT_EQ(props.dump(), expected.dump());
}

TEST(KestraAnalytics, ExtrasComeLastWinAndEmptyOnesAreDropped) {
    KestraAnalytics::Fields fields;
    fields.cdrCallId = "cdr-1";
    // An extra that reuses a key replaces the value in place: call_id stays first but now reads
    // cdr-9.
    fields.extra =
        Json{{"call_id", "cdr-9"}, {"prompt_key", "custom"}, {"reason", ""}, {"topic_count", 2}};
    const auto props = KestraAnalytics::properties("", fields, std::nullopt);
    EXPECT_EQ(props.dump(), R"({"call_id":"cdr-9","prompt_key":"custom","topic_count":2})");
}

}  // namespace
}  // namespace vennari
