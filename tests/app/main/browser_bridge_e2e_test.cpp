// The real binary's browser-extension bridge, reached as a local process or another extension
// would reach it: only the extension the settings name gets the WebSocket, and its frames reach
// the application; the rest are refused with their log line, and the application goes on.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/managers/extension_world.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// One run of the binary serves all five connection attempts in turn, so each accepted or refused
// attempt also shows that the refusals before it left the listener working.
TEST(BrowserBridge, OnlyTheNamedExtensionConnectsAndNoOriginOrAnotherExtensionIsRefused) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const int port = test::e2ePort(test::e2e_port::kBrowserExtension);
    QProcess app;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", home.path());
    // An inherited XDG_DATA_HOME would take precedence over HOME and lead the binary to the user's
    // real data; without it the default lies under the temporary home.
    env.remove("XDG_DATA_HOME");
    env.insert("XDG_RUNTIME_DIR", test::makeRuntimeFolder(home.filePath("runtime")));
    env.insert("VENNARI_BROWSER_EXTENSION_PORT", QString::number(port));
    // The application's named events, on its output.
    env.insert("VENNARI_UI_TEST_DRIVER", "1");
    // Two origins in one value, with a space after the comma: both must get 101 below, so the list
    // has to be split and the space dropped.
    env.insert("VENNARI_BROWSER_EXTENSION_ORIGINS",
               "chrome-extension://kfmhkpodcdjbhhdkafeccbdghhfnbgbh, moz-extension://vennari-ext");
    app.setProcessEnvironment(env);
    app.setProcessChannelMode(QProcess::MergedChannels);
    app.start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari", {});
    ASSERT_TRUE(app.waitForStarted(5000));
    QByteArray out;
    // Searches from the start of the output, so an event written before the call still counts.
    // Each refusal below therefore needs text of its own, or an earlier line would satisfy it.
    const auto reported = [&](const char* event, std::chrono::milliseconds limit = 30s) {
        return test::UiDriver(app, out).reportedSince(0, event, limit);
    };
    // Connecting before the port is open would fail for a reason that has nothing to do with
    // origins.
    ASSERT_TRUE(reported("browser extension listening")) << out.constData();

    test::ExtensionClient client(port);
    struct Case {
        const char* id;
        std::optional<std::string> origin;
        int status;
        const char* reported;
    } cases[] = {
        {"local process", std::nullopt, 403, "browser extension refused no origin"},
        {"another extension", "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 403,
         "browser extension refused origin chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        {"web page", "https://crm.example", 403,
         "browser extension refused origin https://crm.example"},
        {"named", "chrome-extension://kfmhkpodcdjbhhdkafeccbdghhfnbgbh", 101, nullptr},
        {"second named", "moz-extension://vennari-ext", 101, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto answer = client.connect(c.id, c.origin);
        ASSERT_TRUE(answer);
        // 101 is the switch to the WebSocket protocol; 403 ends the handshake as plain HTTP.
        EXPECT_EQ((*answer)["status"], c.status) << answer->dump();
        if (c.reported) {
            EXPECT_TRUE(reported(c.reported, 5s)) << out.right(3000).constData();
        }
    }
    // The named extension's frames reach the application.
    client.send("named", {{"data", {{"actionType", "BULLHORN_IS_ACTIVE"}}}});
    EXPECT_TRUE(reported("browser extension message BULLHORN_IS_ACTIVE", 10s))
        << out.right(3000).constData();

    // On Unix this sends SIGTERM, whose default action would end the process as CrashExit; a
    // normal exit with code 0 shows the application shut itself down.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
}

}  // namespace
}  // namespace vennari
