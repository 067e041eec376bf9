// What the log upload reads of the running application: the access token's claims and the
// preference file that remembers the files sent.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/main/log_upload_backend.h"
#include "platform/preferences/preference_store.h"

namespace vennari {
namespace {

// Builds a token of three parts joined by dots: header and payload in base64url, then a fixed word
// in the signature's place. JWT parts carry no padding, so the trailing equals signs are left out:
// the 13 bytes of {"userId":42} become 18 characters, where padded text would have 20.
std::string jwt(const std::string& payload) {
    const auto part = [](const std::string& text) {
        return QByteArray::fromStdString(text)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    };
    return part(R"({"alg":"none"})") + "." + part(payload) + ".signature";
}

// A claim counts only as non-empty text: the number 42 is not turned into "42", and "" reads the
// same as an absent claim. An empty token also gives no value, while "two.parts", one part short
// of a JWT, throws.
TEST(LogUploadBackend, ClaimsAreTextOrNoneAndAnUnreadableTokenThrows) {
    struct Case {
        const char* name;
        std::string token;
        std::optional<std::string> userId;
    };
    for (const auto& c : std::vector<Case>{
             {"no token", "", std::nullopt},
             {"the claim", jwt(R"({"userId":"user-1","customerId":"c-1"})"), "user-1"},
             {"absent", jwt(R"({"customerId":"c-1"})"), std::nullopt},
             {"not text", jwt(R"({"userId":42})"), std::nullopt},
             {"empty text", jwt(R"({"userId":""})"), std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(accessTokenClaim(c.token, "userId"), c.userId);
    }
    EXPECT_THROW(accessTokenClaim("two.parts", "userId"), std::invalid_argument);
}

TEST(LogUploadBackend, TheSentNamesSurviveAReopenAndAnotherKindReadsAsNone) {
    QTemporaryDir folder;
    const std::string path = folder.filePath("preferences.bin").toStdString();
    {
        // The block ends the first store's life before the same path is opened again, so the later
        // reads come from the file. The adapter gets only a raw pointer, so the store is declared
        // first and destroyed last.
        auto store = platform::openPlainPreferences(path);
        StorePlainPreferences preferences(store.get());
        EXPECT_EQ(preferences.getStringList("uploaded_app_logs"), std::nullopt);
        preferences.setStringList("uploaded_app_logs", {"APP_2026_12_17_09", "APP_2026_12_17_10"});
        // Both entries are written through the store itself as single strings; the second puts
        // text under a key that is later read as a list.
        store->set("last_uploaded_sip_log",
                   platform::PreferenceValue(std::string("SIP_2026_12_16_23")));
        store->set("uploaded_sip_logs", platform::PreferenceValue(std::string("not a list")));
    }
    auto store = platform::openPlainPreferences(path);
    StorePlainPreferences preferences(store.get());
    EXPECT_EQ(preferences.getStringList("uploaded_app_logs"),
              (std::vector<std::string>{"APP_2026_12_17_09", "APP_2026_12_17_10"}));
    EXPECT_EQ(preferences.getString("last_uploaded_sip_log"), "SIP_2026_12_16_23");
    // A damaged entry would otherwise stop every cycle at its read; the next write replaces it.
    EXPECT_EQ(preferences.getStringList("uploaded_sip_logs"), std::nullopt);
    preferences.setStringList("uploaded_sip_logs", {"SIP_2026_12_17_10"});
    EXPECT_EQ(preferences.getStringList("uploaded_sip_logs"),
              std::vector<std::string>{"SIP_2026_12_17_10"});

    // Without a store behind it the adapter drops the write and reads every key here as none.
    StorePlainPreferences none(nullptr);
    none.setStringList("uploaded_app_logs", {"APP_2026_12_17_11"});
    EXPECT_EQ(none.getStringList("uploaded_app_logs"), std::nullopt);
    EXPECT_EQ(none.getString("last_uploaded_app_log"), std::nullopt);
}

}  // namespace
}  // namespace vennari
