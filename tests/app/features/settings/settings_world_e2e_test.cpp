// The account settings' saves through the product's service client against the sandbox GraphQL
// endpoint (scripts/world/graphql, resolvers/user.js): the profile picture with the service's
// size limit and the user fetched again, the CRM settings with their re-fetch, and the
// call-summary switches, each checked by what the service kept and the exact input it received.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QFile>
#include <QProcess>
#include <ctime>
#include <functional>

#include "app/features/settings/data/call_summary/call_summary_settings_data_sources.h"
#include "app/features/settings/data/crm_settings/crm_settings_service.h"
#include "app/features/settings/data/profile_settings/profile_service.h"
#include "app/graphql/graphql_client.h"
#include "app/services/client.h"
#include "tests/support/e2e_world.h"
#include "tests/support/graphql_sandbox.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using graphql::Json;
using namespace test::graphql_sandbox;

constexpr const char* kKey = "settings-e2e-key";
constexpr const char* kWorld = "settings";

QString sourceDir() {
    return QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR"));
}

// The variables of the last request whose document names `field`.
Json variablesOf(const std::string& field) {
    Json found;
    for (const auto& body : requestBodies())
        if (body.value("query", std::string()).find(field) != std::string::npos)
            found = body.value("variables", Json());
    return found;
}

template <class T>
std::optional<T> await(QCoro::Task<T> task) {
    auto out = std::make_shared<std::optional<T>>();
    auto wrap = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<> {
        *o = co_await std::move(t);
    };
    auto running = wrap(std::move(task), out);
    test::waitUntil([&] { return out->has_value(); }, 15s);
    return *out;
}

class SettingsWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString out = start(kWorld, kKey);
        ASSERT_TRUE(out.contains("GRAPHQL_PID=")) << out.toStdString();
    }
    static void TearDownTestSuite() { stop(kWorld); }

    // The sandbox company's customer.
    StaticToken tokens{token("user-1", "customer-1")};
    void SetUp() override {
        control("/__reset");
        // The sandbox's own signed-in user.
        QFile company(sourceDir() + "/scripts/world/sandbox/company.json");
        ASSERT_TRUE(company.open(QIODevice::ReadOnly));
        const auto world = Json::parse(company.readAll().toStdString());
        control("/__data", {{"users", world["users"]}, {"company", world["company"]}});
        connectClient(kKey, tokens);
    }
    void TearDown() override { disconnectClient(tokens); }
};

graphql::InputUpdateUserImageInput picture(std::size_t bytes) {
    return graphql::InputUpdateUserImageInput(
        {.id = std::string("user-1"),
         .file = QByteArray(qsizetype(bytes), 'p').toBase64().toStdString(),
         .fileType = std::string("image/png"),
         .fileExtension = std::string("png")});
}

TEST_F(SettingsWorld, TheProfilePictureIsKeptUpToTheServicesLimit) {
    GraphqlProfileService profile;
    EXPECT_EQ(await(profile.updateUserImage(picture(5 * 1024 * 1024 + 1))), false);
    const auto before = await(profile.fetchUser());
    ASSERT_TRUE(before && *before);
    EXPECT_FALSE((*before)->image.has_value());

    EXPECT_EQ(await(profile.updateUserImage(picture(2048))), true);
    const auto sent = variablesOf("updateUserImage")["input"];
    EXPECT_EQ(sent["fileType"], "image/png");
    EXPECT_EQ(sent["fileExtension"], "png");
    const auto after = await(profile.fetchUser());
    ASSERT_TRUE(after && *after && (*after)->image);
    EXPECT_EQ((*after)->image->url.rfind("data:image/png;base64,", 0), 0u);
}

TEST_F(SettingsWorld, CrmSettingsAreSavedAndTheUserIsFetchedAgain) {
    CrmSettingsService crm;
    const auto user =
        await(crm.updateUserCrmSettings(std::nullopt, graphql::LocationForNotesType::SOFTPHONE));
    ASSERT_TRUE(user && *user && (*user)->userSettings);
    EXPECT_EQ(variablesOf("updateUserAdhocSettings")["input"],
              Json::parse(R"({"crmLocationForNotesInSoftphone":"SOFTPHONE"})"));
    EXPECT_EQ((*user)->userSettings->crmLocationForNotesInSoftphone,
              graphql::LocationForNotesType::SOFTPHONE);

    control("/__data", {{"rejectUserUpdates", true}});
    const auto refused = await(crm.updateUserCrmSettings(false));
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->has_value());
}

TEST_F(SettingsWorld, TheCallSummarySwitchesAreKeptOnTheUser) {
    call_summary_settings::CallSummarySettingsRemoteDataSourceImpl remote;
    const auto user = await(remote.updateUserCallSummarySettings(true, false, true));
    ASSERT_TRUE(user && *user && (*user)->userSettings);
    EXPECT_EQ(variablesOf("updateUserCallActivity")["input"],
              Json::parse(R"({"callSummary":{"enabled":true},"aiAutoCallSummary":{"enabled":true},)"
                          R"("aiSyncSummaryToCRM":{"enabled":false}})"));
    const auto& settings = *(*user)->userSettings;
    ASSERT_TRUE(settings.callSummary && settings.aiAutoCallSummary && settings.aiSyncSummaryToCRM);
    EXPECT_TRUE(settings.callSummary->enabled);
    EXPECT_TRUE(settings.aiAutoCallSummary->enabled);
    EXPECT_FALSE(settings.aiSyncSummaryToCRM->enabled);
}

}  // namespace
}  // namespace vennari
