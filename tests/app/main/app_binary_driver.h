// What the tests of the real application binary share: the world scripts, the sign-in page of
// the identity server filled in the binary's own web view, driven over the web engine's remote
// debugging port, and the binary's UI test driver over its standard input and output.
#pragma once

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QWebSocket>
#include <chrono>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/qt_wait.h"
#include "tests/support/world_scripts.h"

namespace vennari::test {

// The sandbox's fixture company (scripts/world/sandbox/company.json): the demo user, its company
// and SIP accounts.
inline QJsonObject sandboxCompany() {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/sandbox/company.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Starts the GraphQL endpoint in `folder` on `port` and loads `company` as its fixture data.
inline void startGraphQLWith(const QString& folder, int port, const QString& apiKey,
                             const QJsonObject& company) {
    runWorldScript("graphql/graphql", {"start", folder, QString::number(port), apiKey});
    QProcess curl;
    curl.start("curl", {"-s", "-m", "5", "-XPOST", "--data-binary",
                        QJsonDocument(company).toJson(QJsonDocument::Compact),
                        QString("http://127.0.0.1:%1/__data").arg(port)});
    curl.waitForFinished(10000);
    const QByteArray answer = curl.readAllStandardOutput();
    EXPECT_TRUE(answer.contains("users")) << answer.constData();
}

// The page targets the web engine offers for remote debugging on `port`.
inline QJsonArray devToolsTargets(QNetworkAccessManager& network, int port) {
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/json/list").arg(port))));
    waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(3));
    const QJsonArray targets = QJsonDocument::fromJson(reply->readAll()).array();
    reply->deleteLater();
    return targets;
}

// The identity server's sign-in form (and then its consent form), each submitted once: a
// promise that answers "submitted" once its page has a form and submitted it. In a page that
// has already submitted (or has no form once loaded) it stays unanswered, until the page goes
// and the web engine ends it with an error.
inline QString fillSignInForm(const QString& login, const QString& password) {
    return QStringLiteral(
               "new Promise(function(done){function fill(){if(window.__t)return;var f=document."
               "forms[0];if(!f)return;window.__t=1;var l=f.querySelector('[name=login]');if(l){"
               "l.value='%1';var p=f.querySelector('[name=password]');if(p)p.value='%2';}f."
               "submit();done('submitted');}fill();if(document.readyState!=='complete')window."
               "addEventListener('load',fill);})")
        .arg(login, password);
}

// Runs the promise `script` in the first page whose address contains `part` and waits for its
// answer (or until `stop` holds, or `limit` has passed): its value as text; a null text when
// no such page was there, or the page went before answering (the web engine's error) or the
// wait ended first.
inline QString awaitIn(QNetworkAccessManager& network, int port, const QString& part,
                       const QString& script, const std::function<bool()>& stop,
                       std::chrono::milliseconds limit) {
    using namespace std::chrono_literals;
    for (const auto& value : devToolsTargets(network, port)) {
        const QJsonObject target = value.toObject();
        if (!target["url"].toString().contains(part))
            continue;
        QWebSocket socket;
        socket.open(QUrl(target["webSocketDebuggerUrl"].toString()));
        if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 3s))
            return {};
        std::optional<QJsonObject> answer;
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& text) {
            const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
            if (message["id"].toInt() == 1)
                answer = message;
        });
        QJsonObject call{{"id", 1},
                         {"method", "Runtime.evaluate"},
                         {"params", QJsonObject{{"expression", script}, {"awaitPromise", true}}}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(call).toJson()));
        waitUntil(
            [&] { return answer || socket.state() != QAbstractSocket::ConnectedState || stop(); },
            limit);
        socket.close();
        return answer ? (*answer)["result"].toObject()["result"].toObject()["value"].toString()
                      : QString();
    }
    return {};
}

// Submits the identity server's pages in the web view on debugging port `port` with `fill`
// (fillSignInForm), each once it shows its form, until `done` holds (true then) or `limit`
// has passed. Between two pages, and until the first has come, the web engine's list of pages
// is asked again.
inline bool fillSignInPages(QNetworkAccessManager& network, int port, const QString& fill,
                            const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer since;
    since.start();
    return waitUntil(
        [&] {
            if (done())
                return true;
            const auto left = limit - std::chrono::milliseconds(since.elapsed());
            if (left.count() > 0)
                awaitIn(network, port, "/interaction/", fill, done, left);
            return done();
        },
        limit);
}

// How many times `output`, from `from` on, holds the line the binary writes for the application
// event `event` (app/loggers/app_events.h: "signed in", "page /voicemail", "call confirmed", ...).
inline int countEvents(const QByteArray& output, const QString& event, qsizetype from = 0) {
    const QByteArray line = "vennari: event " + event.toUtf8();
    int count = 0;
    for (qsizetype at = output.indexOf(line, from); at >= 0; at = output.indexOf(line, at + 1)) {
        const qsizetype end = at + line.size();
        // A whole line (through a terminal, it ends in "\r\n").
        if ((at == 0 || output[at - 1] == '\n') && end < output.size() &&
            (output[end] == '\n' || output[end] == '\r'))
            ++count;
    }
    return count;
}
// The first event line of `output` from `from` on whose name matches `pattern` whole (a
// name that carries values: "call ids (\\S+) (\\S*)"); no match when none does.
inline QRegularExpressionMatch matchEvent(const QByteArray& output,
                                          const QRegularExpression& pattern, qsizetype from = 0) {
    const QByteArray mark = "vennari: event ";
    for (qsizetype at = output.indexOf(mark, from); at >= 0; at = output.indexOf(mark, at + 1)) {
        const qsizetype end = output.indexOf('\n', at);
        if ((at > 0 && output[at - 1] != '\n') || end < 0)
            continue;
        QByteArray line = output.mid(at + mark.size(), end - at - mark.size());
        if (line.endsWith('\r'))
            line.chop(1);
        const QString name = QString::fromUtf8(line);
        if (auto match = QRegularExpression(QRegularExpression::anchoredPattern(pattern.pattern()))
                             .match(name);
            match.hasMatch())
            return match;
    }
    return {};
}
// Where the first such line starts, or -1.
inline qsizetype eventAt(const QByteArray& output, const QString& event, qsizetype from = 0) {
    const QByteArray line = "vennari: event " + event.toUtf8();
    for (qsizetype at = output.indexOf(line, from); at >= 0; at = output.indexOf(line, at + 1)) {
        const qsizetype end = at + line.size();
        if ((at == 0 || output[at - 1] == '\n') && end < output.size() &&
            (output[end] == '\n' || output[end] == '\r'))
            return at;
    }
    return -1;
}
// Whether it holds one.
inline bool holdsEvent(const QByteArray& output, const QString& event, qsizetype from = 0) {
    return countEvents(output, event, from) > 0;
}

// Fills the identity server's form in `process`'s web view (debugging port `devToolsPort`) as
// the account `login` until the application reports it has signed in; true then. `out`
// gathers the process's output; the process runs with VENNARI_UI_TEST_DRIVER, which reports.
inline bool signInAs(const QString& login, QProcess& process, QByteArray& out, int devToolsPort) {
    QNetworkAccessManager network;
    return fillSignInPages(
        network, devToolsPort, fillSignInForm(login, "any-password"),
        [&] {
            out += process.readAll();
            return holdsEvent(out, "signed in");
        },
        std::chrono::seconds(60));
}

// The same as the demo user (agent@example.test).
inline bool signInAsTheDemoUser(QProcess& process, QByteArray& out, int devToolsPort) {
    return signInAs("agent@example.test", process, out, devToolsPort);
}

// The binary's UI test driver (VENNARI_UI_TEST_DRIVER) in `process`, whose output `out` gathers
// (the owner reads it too). Test thread only; both outlive the driver.
class UiDriver {
public:
    UiDriver(QProcess& process, QByteArray& out) : _process(process), _out(out) {}
    // The driver of viewer window `window` of that process, over the pipe it made in `pipes`
    // (the folder the binary's VENNARI_UI_TEST_WINDOWS names).
    UiDriver(QProcess& process, QByteArray& out, long long window, const QString& pipes)
        : _process(process),
          _out(out),
          _window(window),
          _pipe(pipes + "/window-" + QString::number(window)),
          _prefix("vennari: window " + QByteArray::number(window) + " ui "),
          _answered(QByteArray(kAnswered) + QByteArray::number(window)) {}

    // One command; true once it answers `answer`. The driver runs it again (up to `limit`)
    // each time the application has handled something, while the item is not on screen yet or
    // shows something else, and answers once: a command that had worked (a tap) never goes
    // twice. The answer comes once the application's loop reads the command, which on a loaded
    // machine may take seconds; only a process that has gone stops the wait early.
    bool ui(const QString& command, const QString& answer,
            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const QString wanted = answer.trimmed();
        // A viewer window takes commands once it has made its pipe.
        if (_window != 0 && !waitUntil([&] { return QFileInfo::exists(_pipe); }, limit))
            return false;
        return ask("await " + QString::number(limit.count()) + " " + command + "\t" + wanted,
                   limit + std::chrono::seconds(60)) == wanted;
    }
    // The answer to one command (without "vennari: ui "), or a null text when the process
    // gave none within `limit`.
    QString ask(const QString& command,
                std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        const int index = _process.property(_answered.constData()).toInt();
        if (!send((command + "\n").toUtf8()))
            return {};
        _process.setProperty(_answered.constData(), index + 1);
        QString line;
        waitUntil(
            [&] {
                _out += _process.readAll();
                line = answerAt(index);
                return !line.isNull() || _process.state() != QProcess::Running;
            },
            limit);
        return line;
    }
    // Once the window has drawn no new frame for `quiet`: what slides, fades or grows in has run
    // (false after `limit` while something keeps drawing, a spinner or a field's cursor).
    bool atRest(std::chrono::milliseconds quiet = std::chrono::milliseconds(400),
                std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        QString last;
        QElapsedTimer still;
        return waitUntil(
            [&] {
                const QString frames = ask("frames");
                if (frames.isNull() || frames != last) {
                    last = frames;
                    still.start();
                    return false;
                }
                return still.hasExpired(quiet.count());
            },
            limit);
    }
    // Once no animation or timer runs in the items named `name` (what grows or fades in there
    // has come to rest), while the rest of the window may draw on.
    bool atRestIn(const QString& name, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const QString in = " in " + name + " (";
        return waitUntil(
            [&] {
                const QString running = ask("running");
                return running.startsWith("running") && !running.contains(in);
            },
            limit);
    }
    // After the process has been started again with an emptied output.
    static void restarted(QProcess& process) { process.setProperty(kAnswered, 0); }
    // Whether the item's text holds `text` (it may span lines, which "text" cannot answer).
    bool holds(const QString& name, const QString& text,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return ui("contains " + name + " " + text, "contains " + name + " yes", limit);
    }
    bool tap(const QString& name, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return ui("tap " + name, "tapped " + name, limit);
    }
    bool shows(const QString& name, const QString& text,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        return ui("text " + name, "text " + name + " " + text, limit);
    }
    // Taps `item`, first tapping `opener` (a menu button, a chooser) when the item is not shown.
    // On loaded cores what the opener shows may take seconds to slide in; tapping the opener
    // again then would close it, so the item gets that time before the opener is tried again.
    bool openThenTap(const QString& opener, const QString& item,
                     std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        using std::chrono::seconds;
        return waitUntil(
            [&] {
                return tap(item, seconds(1)) || (tap(opener, seconds(3)) && tap(item, seconds(6)));
            },
            limit);
    }
    // Whether the application reported `event` since `from` of its output (waiting up to
    // `limit`).
    bool reportedSince(qsizetype from, const QString& event,
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        return waitUntil(
            [&] {
                _out += _process.readAll();
                return holdsEvent(_out, event, from);
            },
            limit);
    }
    // The first event since `from` whose name matches `pattern` (waiting up to `limit`).
    QRegularExpressionMatch reportedMatching(
        qsizetype from, const QRegularExpression& pattern,
        std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        QRegularExpressionMatch found;
        waitUntil(
            [&] {
                _out += _process.readAll();
                found = matchEvent(_out, pattern, from);
                return found.hasMatch();
            },
            limit);
        return found;
    }
    // Whether the process wrote `line` since `from` (waiting up to `limit`).
    bool wroteSince(qsizetype from, const char* line,
                    std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        return waitUntil(
            [&] {
                _out += _process.readAll();
                return _out.indexOf(line, from) >= 0;
            },
            limit);
    }

private:
    static constexpr const char* kAnswered = "vennariUiCommands";
    // The main window reads its standard input; a viewer window its pipe, once it has made it.
    bool send(const QByteArray& line) {
        if (_window == 0)
            return _process.write(line) == line.size();
        const int fd = ::open(_pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
        ::close(fd);
        return written;
    }
    // The text of the index-th complete answer line, or a null text while it has not come.
    QString answerAt(int index) const {
        const QByteArray& kPrefix = _prefix;
        int seen = 0;
        for (qsizetype at = _out.indexOf(kPrefix); at >= 0; at = _out.indexOf(kPrefix, at + 1)) {
            if (at > 0 && _out[at - 1] != '\n')
                continue;
            const qsizetype end = _out.indexOf('\n', at);
            if (end < 0)
                return {};
            if (seen++ == index)
                return QString::fromUtf8(_out.mid(at + kPrefix.size(), end - at - kPrefix.size()))
                    .trimmed();
        }
        return {};
    }

    QProcess& _process;
    QByteArray& _out;
    long long _window = 0;
    QString _pipe;
    QByteArray _prefix = "vennari: ui ";
    QByteArray _answered = kAnswered;
};

}  // namespace vennari::test
