/*
 * Compares the JSON written by a company and its settings as exact text, which fixes both the key
 * order and the treatment of unset fields.
 */
#include "app/features/auth/company/domain/entities/company.h"

#include <gtest/gtest.h>

namespace vennari {
namespace {

TEST(CompanyTest, JsonForms) {
    Company c{.name = "Acme", .timezone = "UTC"};
    // Unset settings are written as null, while an unset id, locale or website has no key at all.
    EXPECT_EQ(c.toJson().dump(), R"({"name":"Acme","timezone":"UTC","settings":null})");
    c.id = "co-1";
    c.locale = "en-GB";
    c.website = "https://acme.example";
    Settings s;
    s.autoAnswer = true;
    c.settings = s;
    // The id is set first yet written last, because the order does not follow the assignments.
    EXPECT_EQ(c.toJson().dump(),
              R"({"locale":"en-GB","name":"Acme","website":"https://acme.example",)"
              R"("timezone":"UTC","settings":{"syncThresholdDuration":0},"id":"co-1"})");
    s.mwbSettings = CompanySetting{true};
    s.smsStop = CompanySetting{};
    s.smsStopText = "STOP";
    s.ifBusyForward = CompanySettingForward{};
    s.soundNotifications = SoundNotifications{true, false, true};
    s.kestraCall = CompanySetting{false};
    s.callRecordingConsent = CompanyCallRecordingConsent{true, std::nullopt};
    // An unset value inside a present setting is left out, so smsStop becomes an empty object,
    // while a default ifBusyForward writes an explicit false.
    EXPECT_EQ(s.toJson().dump(),
              R"({"ifBusyForward":{"enabled":false},)"
              R"("soundNotifications":{"missedCalls":true,"voicemails":false,"messages":true},)"
              R"("smsStop":{},"smsStopText":"STOP","mwbSettings":{"enabled":true},)"
              R"("syncThresholdDuration":0,"kestraCall":{"enabled":false},)"
              R"("callRecordingConsent":{"enabled":true}})");
    EXPECT_EQ((CompanyCallRecordingConsent{true, "We record"}),
              (CompanyCallRecordingConsent{true, "We record"}));
    EXPECT_EQ((EmailNotifications{}).toJson().dump(),
              R"({"missedCalls":false,"voicemails":false})");
}

}  // namespace
}  // namespace vennari
