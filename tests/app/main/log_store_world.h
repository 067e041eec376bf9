// The sandbox's log store beside the signed-in binary (scripts/world/sandbox/logstore.js), whose
// addresses the GraphQL endpoint signs. Included by the test files of the signed-in binary that
// follow its hourly log upload.
#pragma once

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <map>

#include "tests/app/main/signed_in_world.h"
#include "tests/support/world_scripts.h"

namespace vennari::signed_in {

// The hourly log upload against the sandbox's log store (scripts/world/sandbox/logstore.js),
// whose addresses the GraphQL endpoint signs: the finished hours lying in the support folder go
// out once each (from the first cycle that knows the user's SIP account), the SIP log with its
// digest credentials masked; a refused (403) file is tried once and again only in a later cycle,
// an unavailable (503) one is retried within the cycle.
class SignedInWithALogStore : public SignedInApplication {
protected:
    void SetUp() override {
        SignedInApplication::SetUp();
        store = world.path() + "/logstore";
        test::runWorldScript("sandbox/logstore",
                             {"start", store, portText(port::kSandboxLogStore)});
        QFile secret(store + "/secret");
        ASSERT_TRUE(secret.open(QIODevice::ReadOnly));
        const QJsonObject uploads{{"base", localUrl("https", port::kSandboxLogStore, "")},
                                  {"secret", QString::fromLatin1(secret.readAll().trimmed())}};
        ASSERT_TRUE(
            curl(
                {"-XPOST", "--data-binary",
                 QJsonDocument(QJsonObject{{"logUploads", uploads}}).toJson(QJsonDocument::Compact),
                 localUrl("http", port::kGraphQL, "/__data")})
                .contains("logUploads"));
        overrides.insert("VENNARI_LOG_UPLOAD_CA_FILE", store + "/cert.pem");
        support = home.path() + "/.local/share/Vennari";
        QDir().mkpath(support);
    }
    void TearDown() override {
        SignedInApplication::TearDown();
        QProcess::execute(test::worldScript("sandbox/logstore"), {"stop", store});
    }
    QByteArray storeGet(const QString& path) {
        return curl({"--cacert", store + "/cert.pem",
                     localUrl("https", port::kSandboxLogStore, path.toUtf8().constData())});
    }
    // The statuses of every attempt at each file name, in arrival order.
    std::map<QString, std::vector<int>> attempts() {
        std::map<QString, std::vector<int>> byName;
        for (const auto& value : QJsonDocument::fromJson(storeGet("/__received")).array()) {
            const QJsonObject attempt = value.toObject();
            byName[attempt["fileName"].toString()].push_back(attempt["status"].toInt());
        }
        return byName;
    }
    void writeLog(const QString& name, const QByteArray& text) {
        QFile file(support + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    QString store;
    QString support;
};

}  // namespace vennari::signed_in
