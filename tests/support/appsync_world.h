// The test world's AppSync simulator (scripts/world/appsync/appsync) and the unsigned tokens it
// accepts, for the end-to-end tests of the real-time feeds.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "app/services/client.h"

namespace vennari::test {

// Runs the simulator's script ("start <folder> <port> <key>" or "stop <folder>") and returns
// what it printed; the test fails when the script does not end well.
inline QByteArray runAppSync(const QStringList& arguments) {
    QProcess process;
    process.start(qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/appsync/appsync",
                  arguments);
    EXPECT_TRUE(process.waitForFinished(300000));  // a first start installs the packages
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// How many frames of `type` the simulator started in `folder` has logged: "start" and "stop" as
// it received them, "start_ack" as it acknowledged a subscription it has registered (an event
// published before that reaches no one).
inline int appSyncFrames(const QString& folder, const std::string& type) {
    QFile log(folder + "/appsync.log");
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray::fromStdString("FRAME " + type + " ");
    int n = 0;
    for (const QByteArray& line : log.readAll().split('\n'))
        n += line.startsWith(prefix);
    return n;
}

// An unsigned token ("alg": "none") carrying `claims`.
inline std::string unsignedToken(const nlohmann::ordered_json& claims) {
    auto base64Url = [](const std::string& text) {
        return QByteArray::fromStdString(text)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    };
    return base64Url(R"({"alg":"none"})") + "." + base64Url(claims.dump()) + ".sig";
}

// The token of one user of company c1, valid until 2100, with the claims the services read.
class UnsignedTokens final : public AccessTokenSource {
public:
    explicit UnsignedTokens(std::string userId = "u1") : _userId(std::move(userId)) {}
    std::string accessToken() const override {
        return unsignedToken({{"userId", _userId}, {"customerId", "c1"}, {"exp", 4102444800}});
    }
    void forceRefreshTokenInBackground() override {}

private:
    std::string _userId;
};

}  // namespace vennari::test
