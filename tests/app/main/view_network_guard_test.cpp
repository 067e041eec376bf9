// What the views may fetch: a picture named by markup loads only from the service's own origins,
// and the kit's text draws markup as the characters it is, fetching nothing.
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <vector>

#include "app/components/view_network_guard.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();

namespace vennari {
namespace {

TEST(ViewNetworkGuard, LetsOnlyTheServiceOriginsAndLocalAddressesThrough) {
    const QStringList allowed{ViewNetworkGuard::originOf(QUrl("https://api.example.test/graphql")),
                              ViewNetworkGuard::originOf(QUrl("wss://rt.example.test/graphql")),
                              ViewNetworkGuard::originOf(QUrl("http://127.0.0.1:7100/"))};
    struct Case {
        const char* url;
        bool allowed;
    };
    for (const auto& c : std::vector<Case>{
             {"https://api.example.test/pictures/1.png?sig=x", true},
             {"https://API.example.test:443/p", true},
             {"https://rt.example.test/p", true},   // a WebSocket endpoint's host, over https
             {"http://api.example.test/p", false},  // another scheme is another origin
             {"https://api.example.test:8443/p", false},
             {"https://evil.example.test/p", false},
             {"http://127.0.0.1:7100/p", true},
             {"http://127.0.0.1:7101/p", false},  // the same host on another port
             {"http://192.168.1.1/router", false},
             {"qrc:/qt/qml/Vennari/Kit/icons/x.svg", true},
             {"file:///home/user/picture.png", true},
             {"data:image/png;base64,AAAA", true},
             {"image://avatar/1", true},
         }) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ViewNetworkGuard::allows(allowed, QUrl(c.url)), c.allowed);
    }
    EXPECT_EQ(ViewNetworkGuard::originOf(QUrl("wss://rt.example.test:7443/ws")),
              "https://rt.example.test:7443");
    EXPECT_TRUE(ViewNetworkGuard::originOf(QUrl("file:///tmp/x")).isEmpty());
    // A picture the service names on a store of its own is trusted by the face that shows it.
    const QUrl picture("https://pictures.example.test/u-9.png?v=2");
    EXPECT_FALSE(ViewNetworkGuard::allows(ViewNetworkGuard::allowed(), picture));
    ViewNetworkGuard::trust(picture);
    EXPECT_TRUE(ViewNetworkGuard::allows(ViewNetworkGuard::allowed(), picture));
    EXPECT_FALSE(ViewNetworkGuard::allows(ViewNetworkGuard::allowed(),
                                          QUrl("https://pictures.example.test:8443/u-9.png")));
}

// A listener that counts the connections made to it.
struct Listener {
    QTcpServer server;
    int connections = 0;
    Listener() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (auto* socket = server.nextPendingConnection()) {
                ++connections;
                socket->close();
                socket->deleteLater();
            }
        });
    }
    QString url(const char* path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(server.serverPort()).arg(path);
    }
};

QUrl writeView(const QTemporaryDir& folder, const QString& body) {
    const QString path = folder.filePath("view.qml");
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QTextStream(&file) << "import QtQuick\nimport Vennari.Kit\nItem {\n" << body << "}\n";
    return QUrl::fromLocalFile(path);
}

TEST(ViewNetworkGuard, APictureInMarkupLoadsOnlyFromTheService) {
    qml_register_types_Vennari_Kit();
    Listener service, outsider;
    QTemporaryDir folder;
    test::QuickHarness harness;
    ViewNetworkGuard::install(harness.engine(), {service.url("graphql")});
    // Rich text drawn on purpose: the guard is the wall behind the plain-text rule.
    const QUrl view = writeView(
        folder, QStringLiteral("AppText { textFormat: Text.RichText; text: '<img src=\"%1\">' }\n"
                               "AppText { y: 40; textFormat: Text.RichText;"
                               " text: '<img src=\"%2\">' }\n")
                    .arg(outsider.url("p"), service.url("p")));
    ASSERT_TRUE(harness.load(view));
    // The service's picture is asked for; by then the refused one, shown first, would have been.
    EXPECT_TRUE(test::waitUntil([&] { return service.connections > 0; }));
    EXPECT_TRUE(harness.framesDrawn(2));
    EXPECT_EQ(outsider.connections, 0);
}

TEST(ViewNetworkGuard, TheKitTextDrawsMarkupAsItsCharactersAndFetchesNothing) {
    qml_register_types_Vennari_Kit();
    Listener outsider;
    QTemporaryDir folder;
    test::QuickHarness harness;  // no guard: the plain text alone keeps the picture out
    const QString markup =
        QStringLiteral("<b>x</b> <img src=\"%1\"> & &amp;").arg(outsider.url("p"));
    const QUrl view = writeView(
        folder, QStringLiteral("AppText { objectName: 'plain'; text: '%1' }\n").arg(markup));
    ASSERT_TRUE(harness.load(view));
    auto* text = harness.find("plain");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("textFormat").toInt(), 0);  // Text.PlainText
    EXPECT_EQ(text->property("text").toString(), markup);
    // Drawn as the characters: far wider than the one bold "x" markup would leave.
    EXPECT_GT(text->property("contentWidth").toReal(), 200.0);
    harness.screenshot("kit_text_markup_plain");
    EXPECT_TRUE(harness.framesDrawn(3));
    EXPECT_EQ(outsider.connections, 0);
}

}  // namespace
}  // namespace vennari
