// The supervisor session's requests against the sandbox GraphQL endpoint
// (scripts/world/graphql): MWBBloc over the product's data source, repository and use case sends
// modifyMWB and stopMWB through the service client, the endpoint validates them against the
// schema and records their variables, and its answers become the holder's states.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QByteArray>
#include <QProcess>
#include <QTest>
#include <ctime>

#include "app/features/dial/data/mwb_repository.h"
#include "app/features/dial/presentation/blocs/mwb/mwb_bloc.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/services/client.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::dial {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr const char* kKey = "mwb-e2e-key";
const int kPort = test::e2ePort(test::e2e_port::kGraphQL);

std::string base() {
    return "http://127.0.0.1:" + std::to_string(kPort);
}
std::string worldDir() {
    const char* bin = std::getenv("VENNARI_BINARY_DIR");
    return std::string(bin ? bin : "/tmp") + "/tests/mwb-world-" + std::to_string(getpid());
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(20000))
        p.kill();
    return QString::fromUtf8(p.readAll());
}

Json control(const std::string& path, const Json& body = Json::object()) {
    const QString out = run(
        "curl", {"-s", "-m", "5", "-X", "POST", "-H", "content-type: application/json", "--data",
                 QString::fromStdString(body.dump()), QString::fromStdString(base() + path)});
    return Json::parse(out.toStdString(), nullptr, false);
}

// The supervisor mutations the endpoint received, in order: {name, variables}.
std::vector<std::pair<std::string, Json>> sessionRequests() {
    const QString out =
        run("curl", {"-s", "-m", "5", QString::fromStdString(base() + "/__requests")});
    std::vector<std::pair<std::string, Json>> seen;
    const auto all = Json::parse(out.toStdString(), nullptr, false);
    if (!all.is_array())
        return seen;
    for (const auto& r : all) {
        const auto body = Json::parse(r.value("body", std::string("{}")), nullptr, false);
        if (!body.is_object())
            continue;
        const auto query = body.value("query", std::string());
        for (const char* name : {"modifyMWB", "stopMWB"})
            if (query.find(std::string(name) + "(") != std::string::npos)
                seen.emplace_back(name, body.value("variables", Json::object()));
    }
    return seen;
}

std::string token() {
    auto b64 = [](const std::string& text) {
        return QByteArray::fromStdString(text)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    };
    const Json claims = {
        {"userId", "user-1"}, {"customerId", "cust-1"}, {"exp", std::time(nullptr) + 3600}};
    return b64(R"({"alg":"none"})") + "." + b64(claims.dump()) + ".sig";
}

class StaticToken final : public AccessTokenSource {
public:
    std::string value;
    std::string accessToken() const override { return value; }
    void forceRefreshTokenInBackground() override {}
};

sip::MwbParticipant session(sip::MonitorWhisperBargeMode mode) {
    sip::MwbParticipant p;
    p.managerId = "mgr-1";
    p.destCallId = "dest-1";
    p.mode = mode;
    return p;
}

class SupervisorSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString script = QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) +
                               "/scripts/world/graphql/graphql";
        const QString out = run(
            script, {"start", QString::fromStdString(worldDir()), QString::number(kPort), kKey});
        ASSERT_TRUE(out.contains("GRAPHQL_PID=")) << out.toStdString();
    }
    static void TearDownTestSuite() {
        const QString script = QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) +
                               "/scripts/world/graphql/graphql";
        run(script, {"stop", QString::fromStdString(worldDir())});
    }
    void SetUp() override {
        ASSERT_TRUE(control("/__reset").is_object());
        ServiceClient::settings() = {base() + "/graphql", "ws://127.0.0.1:9/graphql/realtime",
                                     kKey};
        ServiceClient::resetForTesting();
        ServiceClient::installAsOperationClient();
        graphql::resetClientBindingsForTesting();
        tokenSource.value = token();
        ServiceClient::setAccessTokenSource(&tokenSource);
        ServiceClient::isLoggedIn = true;
        listening = bloc.listen([this](const MWBState& s) { seen.push_back(s); });
    }
    void TearDown() override {
        listening.cancel();
        bloc.close();
        ServiceClient::clearAccessTokenSource(&tokenSource);
        ServiceClient::resetForTesting();
        graphql::resetClientBindingsForTesting();
        ServiceClient::isLoggedIn = false;
    }

    StaticToken tokenSource;
    MWBRemoteDataSourceImpl remote;
    MWBRepositoryImpl repository{remote};
    MWBUseCase useCase{repository};
    MWBBloc bloc{useCase};
    std::vector<MWBState> seen;
    Subscription listening;
};

TEST_F(SupervisorSession, ModeSwitchesAndTheEndReachTheServiceWithTheSessionsIds) {
    bloc.add(MWBSwitchModeEvent{session(sip::MonitorWhisperBargeMode::WHISPER)});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }, 10s));
    EXPECT_EQ(seen[0].status, MWBEnum::SUCCESS);
    EXPECT_EQ(seen[0].mwbParticipant.mode, sip::MonitorWhisperBargeMode::WHISPER);
    EXPECT_EQ(seen[1].status, MWBEnum::INITIAL);

    bloc.add(MWBSwitchModeEvent{session(sip::MonitorWhisperBargeMode::BARGE)});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 4; }, 10s));
    bloc.add(MWBHangUpEvent{session(sip::MonitorWhisperBargeMode::BARGE)});
    ASSERT_TRUE(test::waitUntil([] { return sessionRequests().size() == 3; }, 10s));

    const auto sent = sessionRequests();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"modifyMWB", "WHISPER"}, {"modifyMWB", "BARGE"}, {"stopMWB", "BARGE"}};
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].first, expected[i].first);
        const Json input = {
            {"input",
             {{"managerId", "mgr-1"}, {"destCallId", "dest-1"}, {"mode", expected[i].second}}}};
        EXPECT_EQ(sent[i].second, input) << sent[i].second.dump();
    }
    QTest::qWait(100);
    EXPECT_EQ(seen.size(), 4u) << "a successful end emits nothing";
}

TEST_F(SupervisorSession, TheServicesRefusalIsItsFirstErrorMessage) {
    const Json refused = {
        {"success", false},
        {"errors",
         Json::array({{{"code", "BAD_REQUEST"}, {"message", "No active call for this session"}}})}};
    control("/__data", {{"results", {{"modifyMWB", refused}, {"stopMWB", refused}}}});
    bloc.add(MWBSwitchModeEvent{session(sip::MonitorWhisperBargeMode::BARGE)});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }, 10s));
    EXPECT_EQ(seen[0].status, MWBEnum::FAILED);
    EXPECT_EQ(seen[0].errorMessage, "No active call for this session");
    EXPECT_EQ(seen[0].failedOperation, MWBOperation::switchMode);
    bloc.add(MWBHangUpEvent{session(sip::MonitorWhisperBargeMode::MONITOR)});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 4; }, 10s));
    EXPECT_EQ(seen[2].failedOperation, MWBOperation::hangup);
    EXPECT_EQ(seen[3].status, MWBEnum::INITIAL);
}

}  // namespace
}  // namespace vennari::dial
