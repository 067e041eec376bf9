// The Linux file selector against a file chooser portal of the test's own, on a private
// session bus: what each dialog asks the portal for, and how each answer reads.
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_selector/file_selector.h"
#include "tests/support/qt_wait.h"

namespace vennari::platform {
namespace {

// The bus name the tests take on the private bus. Giving it up is how a test plays a session
// without a portal.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");

// Records each call and answers when the test says so, on the request path it returned.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
public:
    struct Call {
        QString method, title;
        QVariantMap options;
        QString filters;  // "label:pattern,pattern;label:..."
        // The request's object path, on which respond() sends the answer.
        QString path;
    };
    explicit FakePortal(QDBusConnection bus) : _bus(bus) {}

    std::vector<Call> calls;
    // When set, the path is a plain running number, which a caller cannot work out beforehand and
    // learns only from the reply.
    bool oldStylePaths = false;

    // Answers the latest call, so there has to be one in the list. The list of URIs is sent even
    // when it is empty, as for a cancel.
    void respond(uint code, const QStringList& uris) {
        auto signal = QDBusMessage::createSignal(calls.back().path,
                                                 QStringLiteral("org.freedesktop.portal.Request"),
                                                 QStringLiteral("Response"));
        signal << code << QVariantMap{{QStringLiteral("uris"), uris}};
        _bus.send(signal);
    }

public Q_SLOTS:
    // Exported on the bus under this name. QtDBus fills in the trailing message itself; it is not
    // among the arguments the caller sends, and it tells who called.
    QDBusObjectPath OpenFile(const QString&, const QString& title, const QVariantMap& options,
                             const QDBusMessage& message) {
        return record(QStringLiteral("OpenFile"), title, options, message);
    }
    QDBusObjectPath SaveFile(const QString&, const QString& title, const QVariantMap& options,
                             const QDBusMessage& message) {
        return record(QStringLiteral("SaveFile"), title, options, message);
    }

private:
    // Keeps the call for the test and returns its request path, which goes back as the reply. The
    // dialog's outcome comes separately, as a signal on that path.
    QDBusObjectPath record(const QString& method, const QString& title, const QVariantMap& options,
                           const QDBusMessage& message) {
        // A caller's bus name such as ":1.42" becomes "1_42". With the token "t" the path ends in
        // "request/1_42/t", which the caller can build itself and listen on before it calls.
        QString sender = message.service().mid(1).replace('.', '_');
        QString path =
            oldStylePaths
                ? QStringLiteral("/org/freedesktop/portal/desktop/request/%1").arg(calls.size() + 1)
                : QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + '/' +
                      options.value(QStringLiteral("handle_token")).toString();
        calls.push_back({method, title, options, readFilters(options), path});
        return QDBusObjectPath(path);
    }
    // Flattens the filters to one text that is easy to compare: the labels "Logs" and "Archives"
    // with their patterns read "Logs:0*.log,0*.txt;Archives:0*.zip". The digit before each pattern
    // is its kind. Without the option the text is empty.
    static QString readFilters(const QVariantMap& options) {
        if (!options.contains(QStringLiteral("filters")))
            return {};
        // QtDBus leaves a nested type like this undecoded inside the variant. It has to be read in
        // the order of its structure, an array of label and patterns with each pattern a kind and
        // a text, and each begin needs its end.
        const auto arg = options.value(QStringLiteral("filters")).value<QDBusArgument>();
        QStringList filters;
        arg.beginArray();
        while (!arg.atEnd()) {
            QString name;
            QStringList patterns;
            arg.beginStructure();
            arg >> name;
            arg.beginArray();
            while (!arg.atEnd()) {
                // Starts at a value other than the 0 the tests expect, so it cannot pass for a
                // kind that was read.
                uint kind = 9;
                QString pattern;
                arg.beginStructure();
                arg >> kind >> pattern;
                arg.endStructure();
                patterns << QString::number(kind) + pattern;
            }
            arg.endArray();
            arg.endStructure();
            filters << name + ':' + patterns.join(',');
        }
        arg.endArray();
        return filters.join(';');
    }

    QDBusConnection _bus;
};

// One private bus for the suite: Qt keeps its session-bus connection for the whole process. It
// starts no services: the standard session configuration would start the machine's own portal
// when the test's is away, and that one then keeps the portal's name from the next test.
struct PortalFileSelectorTest : ::testing::Test {
    // Shared by all tests of the suite: made in SetUpTestSuite and deleted in TearDownTestSuite.
    static inline QProcess* daemon = nullptr;
    static inline QTemporaryDir* folder = nullptr;
    static inline QString address;
    static void SetUpTestSuite() {
        folder = new QTemporaryDir();
        QFile config(folder->filePath(QStringLiteral("bus.conf")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The socket lies in the temporary folder. No service directory is named, so the bus has
        // nothing to start, and the policy lets a connection take any name, the portal's included.
        config.write(QStringLiteral("<busconfig><type>session</type>"
                                    "<listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                                    "<policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                    "</policy></busconfig>")
                         .arg(folder->filePath(QStringLiteral("bus")))
                         .toUtf8());
        // Closed before the daemon starts, so that the whole text is on disk when it reads the
        // file.
        config.close();
        daemon = new QProcess();
        daemon->start(
            QStringLiteral("dbus-daemon"),
            {"--config-file=" + config.fileName(), "--nofork", "--nopidfile", "--print-address=1"});
        // The daemon prints its address to standard output, so this line also shows that it has
        // come up.
        ASSERT_TRUE(daemon->waitForReadyRead(10000));
        address = QString::fromUtf8(daemon->readLine().trimmed());
        // Has to be set before anything in the process first uses the session bus, because the
        // address is read when that connection is made.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    static void TearDownTestSuite() {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        // The daemon is stopped first and the folder deleted last, as its socket and configuration
        // lie in there.
        daemon->terminate();
        daemon->waitForFinished(5000);
        delete daemon;
        delete folder;
    }

    // The portal has a connection of its own, apart from the session bus one, so calls and answers
    // really pass through the daemon. Fixture members are made after SetUpTestSuite, so the
    // address is known; from the second test on, the name yields the connection already open.
    QDBusConnection portalBus =
        QDBusConnection::connectToBus(address, QStringLiteral("fake-portal"));
    FakePortal portal{portalBus};
    std::unique_ptr<FileSelector> selector = createFileSelector();
    std::optional<FileSelection> answer;
    FileSelector::Answer keep = [this](FileSelection selection) { answer = std::move(selection); };

    // The object is registered before the name is taken, so a caller that finds the name also
    // finds the object.
    void SetUp() override {
        ASSERT_TRUE(portalBus.isConnected());
        ASSERT_TRUE(portalBus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"),
                                             &portal, QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(portalBus.registerService(kPortal));
    }
    // The connection outlives the test, but the portal object does not. Both registrations are
    // therefore undone, and the next test can make them for its own.
    void TearDown() override {
        portalBus.unregisterService(kPortal);
        portalBus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }
    // Waits for the first call in the list and returns false if none comes. A test that makes
    // several calls has to clear the list in between.
    bool called() {
        return test::waitUntil([this] { return !portal.calls.empty(); });
    }
    bool answered() {
        return test::waitUntil([this] { return answer.has_value(); });
    }
};

TEST_F(PortalFileSelectorTest, EachDialogAsksThePortalForWhatTheCallerWants) {
    struct Case {
        const char* name;
        std::function<void(FileSelector&, FileSelector::Answer)> ask;
        QString method, title;
        // Compared exactly, so an option too many fails as well. A folder travels as bytes with a
        // closing zero: "/var/log" is 8 characters and therefore 9 bytes.
        QVariantMap options;  // beside handle_token, modal and filters
        QString filters;
    };
    const std::vector<Case> cases = {
        {"one file",
         [](FileSelector& s, FileSelector::Answer a) {
             // Each extension becomes a pattern: "log" is sent as "*.log".
             s.openFiles({"Pick a log",
                          "/var/log",
                          {{"Logs", {"log", "txt"}}, {"Archives", {"zip"}}},
                          false},
                         std::move(a));
         },
         "OpenFile",
         "Pick a log",
         {{"multiple", false}, {"current_folder", QByteArray("/var/log", 9)}},
         "Logs:0*.log,0*.txt;Archives:0*.zip"},
        {"several files",
         [](FileSelector& s, FileSelector::Answer a) {
             // With an empty initial folder the option has to be left out and not sent empty, as
             // the expected options do not hold it.
             s.openFiles({"Attach", "", {}, true}, std::move(a));
         },
         "OpenFile",
         "Attach",
         {{"multiple", true}},
         ""},
        {"save",
         [](FileSelector& s, FileSelector::Answer a) {
             s.saveFile({"Export", "/tmp", "plan 1.csv", {{"CSV", {"csv"}}}}, std::move(a));
         },
         "SaveFile",
         "Export",
         {{"current_name", QStringLiteral("plan 1.csv")},
          {"current_folder", QByteArray("/tmp", 5)}},
         "CSV:0*.csv"},
        {"folder",
         [](FileSelector& s, FileSelector::Answer a) {
             // The portal has no method of its own for folders here: it is OpenFile with
             // "directory" set, and without "multiple".
             s.chooseFolder({"Where to", ""}, std::move(a));
         },
         "OpenFile",
         "Where to",
         {{"directory", true}},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Otherwise called() would be content with the call of the row before.
        portal.calls.clear();
        c.ask(*selector, [](FileSelection) {});
        ASSERT_TRUE(called());
        const auto& call = portal.calls.front();
        EXPECT_EQ(call.method, c.method);
        EXPECT_EQ(call.title, c.title);
        EXPECT_EQ(call.filters, c.filters);
        // A copy to take options out of. The token's value is not known beforehand, so it only has
        // to be there; the filters were already compared as text.
        QVariantMap rest = call.options;
        EXPECT_FALSE(rest.take(QStringLiteral("handle_token")).toString().isEmpty());
        EXPECT_EQ(rest.take(QStringLiteral("modal")), QVariant(true));
        rest.remove(QStringLiteral("filters"));
        EXPECT_EQ(rest, c.options);
    }
}

TEST_F(PortalFileSelectorTest, AnswersReadAsPathsACancelOrAnError) {
    struct Case {
        const char* name;
        // 0 brings a choice, 1 and 2 both read as a cancel, and 3 as an error. A choice without
        // any local file is an error too, so that it does not pass for a cancel.
        uint code;
        QStringList uris;
        std::vector<std::string> paths;
        bool error;
        bool cancelled = false;
    };
    const std::vector<Case> cases = {
        {"chosen", 0, {"file:///tmp/a%20b.log"}, {"/tmp/a b.log"}, false},
        {"several", 0, {"file:///tmp/1", "file:///tmp/2"}, {"/tmp/1", "/tmp/2"}, false},
        {"cancelled", 1, {}, {}, false, true},
        // The GTK backend's answer to Escape or the window's close button.
        {"dismissed another way", 2, {}, {}, false, true},
        {"portal failure", 3, {}, {}, true},
        {"nothing local", 0, {"https://example.com/x"}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        portal.calls.clear();
        // Cleared with the calls, so that answered() waits for this row's answer.
        answer.reset();
        selector->openFiles({}, keep);
        ASSERT_TRUE(called());
        portal.respond(c.code, c.uris);
        ASSERT_TRUE(answered());
        EXPECT_EQ(answer->paths, c.paths);
        EXPECT_EQ(!answer->error.empty(), c.error);
        EXPECT_EQ(answer->cancelled(), c.cancelled);
    }
}

TEST_F(PortalFileSelectorTest, APortalThatNamesItsOwnRequestPathIsStillHeard) {
    portal.oldStylePaths = true;
    selector->saveFile({"Save", "", "x.zip", {}}, keep);
    ASSERT_TRUE(called());
    // The path reaches the selector with the call's reply; answer only once that has arrived.
    ASSERT_TRUE(test::waitUntil([&] {
        // Sent anew on each try, with up to 100 ms to be heard, because a signal on a path the
        // selector does not listen on yet is lost. The first answer ends both waits.
        portal.respond(0, {"file:///tmp/x.zip"});
        return test::waitUntil([&] { return answer.has_value(); }, std::chrono::milliseconds(100));
    }));
    EXPECT_EQ(answer->paths, std::vector<std::string>{"/tmp/x.zip"});
}

TEST_F(PortalFileSelectorTest, NoPortalOnTheBusIsAnErrorNotASilence) {
    // The object stays registered, but no one owns the name any more, so the call itself fails and
    // no signal will ever follow. The caller must still get its answer.
    portalBus.unregisterService(kPortal);
    selector->chooseFolder({}, keep);
    ASSERT_TRUE(answered());
    EXPECT_TRUE(answer->paths.empty());
    EXPECT_NE(answer->error.find("no file dialog could be shown"), std::string::npos);
}

TEST_F(PortalFileSelectorTest, ARequestOpenWhenTheSelectorGoesNeverAnswers) {
    selector->openFiles({}, keep);
    ASSERT_TRUE(called());
    // The request is still open at the portal. The callback writes to the fixture, which lives on,
    // so a late call would show in the answer.
    selector.reset();
    portal.respond(0, {"file:///tmp/late"});
    // A second selector's answer to the same signal shows the first had its chance.
    auto other = createFileSelector();
    std::optional<FileSelection> otherAnswer;
    // Cleared so that called() waits for the second selector's call and respond() answers on its
    // path and not on the first one's.
    portal.calls.clear();
    other->openFiles({}, [&](FileSelection s) { otherAnswer = std::move(s); });
    ASSERT_TRUE(called());
    // Sent on the same connection after the late signal, so it also arrives after it.
    portal.respond(1, {});
    ASSERT_TRUE(test::waitUntil([&] { return otherAnswer.has_value(); }));
    EXPECT_FALSE(answer.has_value());
}

}  // namespace
}  // namespace vennari::platform

#include "file_selector_portal_test.moc"
