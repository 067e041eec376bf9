// The application binary's test driver, compiled once rather than in every test file that drives
// the binary.
#include "tests/app/main/app_binary_driver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include <fcntl.h>
#include <unistd.h>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

#include "tests/support/qt_wait.h"
#include "tests/support/world_scripts.h"

namespace vennari::test {

// Reads the company data from the source tree, whose root comes from the environment. A file that
// cannot be opened fails the test but does not stop it: the caller then gets an empty object.
QJsonObject sandboxCompany() {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/sandbox/company.json");
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Starts the server through its script, then replaces its data by posting the company as JSON. The
// port must be the same in both steps, and the API key goes to the script only.
void startGraphQLWith(const QString& folder, int port, const QString& apiKey,
                      const QJsonObject& company) {
    runWorldScript("graphql/graphql", {"start", folder, QString::number(port), apiKey});
    QProcess curl;
    curl.start("curl", {"-s", "-m", "5", "-XPOST", "--data-binary",
                        QJsonDocument(company).toJson(QJsonDocument::Compact),
                        QString("http://127.0.0.1:%1/__data").arg(port)});
    // Longer than curl's own limit of 5 s, so that curl normally ends by itself and its output is
    // complete.
    curl.waitForFinished(10000);
    const QByteArray answer = curl.readAllStandardOutput();
    // The reply has to mention the users; if it does not, it is printed, which shows what the
    // server said instead.
    EXPECT_TRUE(answer.contains("users")) << answer.constData();
}

// Asks the browser engine for its open pages. No reply within 3 s, or one that is not JSON, gives
// an empty array, which callers treat as "no page yet".
QJsonArray devToolsTargets(QNetworkAccessManager& network, int port) {
    QNetworkReply* reply =
        network.get(QNetworkRequest(QUrl(QString("http://127.0.0.1:%1/json/list").arg(port))));
    waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(3));
    const QJsonArray targets = QJsonDocument::fromJson(reply->readAll()).array();
    reply->deleteLater();
    return targets;
}

// Builds a script that fills and submits the page's first form, at once or when the page has
// loaded. The mark `__t` lives in the page's window, so each page is submitted once and a newly
// loaded one can be again. A form without a login field is submitted as it is. Both values go into
// single-quoted script text unescaped, so they must hold no quote or backslash.
QString fillSignInForm(const QString& login, const QString& password) {
    return QStringLiteral(
               "new Promise(function(done){function fill(){if(window.__t)return;var f=document."
               "forms[0];if(!f)return;window.__t=1;var l=f.querySelector('[name=login]');if(l){"
               "l.value='%1';var p=f.querySelector('[name=password]');if(p)p.value='%2';}f."
               "submit();done('submitted');}fill();if(document.readyState!=='complete')window."
               "addEventListener('load',fill);})")
        .arg(login, password);
}

// Runs the script in the first page whose address contains `part` and returns its string result.
// An empty string covers all other outcomes: no such page, no connection, no answer in time, or a
// result that is not a string.
QString awaitIn(QNetworkAccessManager& network, int port, const QString& part,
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
            // The socket also carries messages that are no reply to this call; only the one with
            // the id sent below counts.
            if (message["id"].toInt() == 1)
                answer = message;
        });
        // With awaitPromise the reply comes when the script's promise settles, not when the script
        // has merely run.
        QJsonObject call{{"id", 1},
                         {"method", "Runtime.evaluate"},
                         {"params", QJsonObject{{"expression", script}, {"awaitPromise", true}}}};
        socket.sendTextMessage(QString::fromUtf8(QJsonDocument(call).toJson()));
        // Submitting a form can take the page away before it answers, so a closed connection ends
        // the wait too, as does `stop` once the caller has what it wants.
        waitUntil(
            [&] { return answer || socket.state() != QAbstractSocket::ConnectedState || stop(); },
            limit);
        socket.close();
        // The outer "result" is the protocol's reply, the inner one the script's value. A reply
        // with an error has neither, and the missing keys lead to an empty string.
        return answer ? (*answer)["result"].toObject()["result"].toObject()["value"].toString()
                      : QString();
    }
    return {};
}

// A sign-in may pass through several pages, so this goes on submitting whatever interaction page
// is open until `done` says so. `done` is asked before and after each page, and also ends the wait
// within one.
bool fillSignInPages(QNetworkAccessManager& network, int port, const QString& fill,
                     const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer since;
    since.start();
    return waitUntil(
        [&] {
            if (done())
                return true;
            // The inner wait gets only what is left of the whole limit: with 60 s allowed and 45 s
            // gone, it may take 15 s.
            const auto left = limit - std::chrono::milliseconds(since.elapsed());
            if (left.count() > 0)
                awaitIn(network, port, "/interaction/", fill, done, left);
            return done();
        },
        limit);
}

// Counts finished lines only. "signed in" does not count "signed in again", nor a line whose end
// has not arrived yet, since more of the name could follow.
int countEvents(const QByteArray& output, const QString& event, qsizetype from) {
    const QByteArray line = "vennari: event " + event.toUtf8();
    int count = 0;
    for (qsizetype at = output.indexOf(line, from); at >= 0; at = output.indexOf(line, at + 1)) {
        const qsizetype end = at + line.size();
        // The whole name, to the end of the line (through a terminal, it ends in "\r\n"); the
        // line may start with another writer's piece (app_binary_driver.h).
        if (end < output.size() && (output[end] == '\n' || output[end] == '\r'))
            ++count;
    }
    return count;
}

QRegularExpressionMatch matchEvent(const QByteArray& output, const QRegularExpression& pattern,
                                   qsizetype from) {
    const QByteArray mark = "vennari: event ";
    // The pattern must fit the whole name, not a part of it. Only its text is taken over, so
    // options set on `pattern`, such as ignoring case, have no effect here.
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern.pattern()));
    for (qsizetype at = output.indexOf(mark, from); at >= 0; at = output.indexOf(mark, at + 1)) {
        const qsizetype end = output.indexOf('\n', at);
        // Without a line end the name may be incomplete, so it is not matched until a later call.
        if (end < 0)
            continue;
        QByteArray line = output.mid(at + mark.size(), end - at - mark.size());
        if (line.endsWith('\r'))
            line.chop(1);
        const QString name = QString::fromUtf8(line);
        if (auto match = whole.match(name); match.hasMatch())
            return match;
    }
    return {};
}

// Returns the offset of the event's mark in the output, or -1, by the same rule for a finished
// line as countEvents(). The offset can serve as `from` in a later search.
qsizetype eventAt(const QByteArray& output, const QString& event, qsizetype from) {
    const QByteArray line = "vennari: event " + event.toUtf8();
    for (qsizetype at = output.indexOf(line, from); at >= 0; at = output.indexOf(line, at + 1)) {
        const qsizetype end = at + line.size();
        if (end < output.size() && (output[end] == '\n' || output[end] == '\r'))
            return at;
    }
    return -1;
}

bool holdsEvent(const QByteArray& output, const QString& event, qsizetype from) {
    return countEvents(output, event, from) > 0;
}

namespace {
// Where a wait's next look at `output` starts: what came before its last line has been looked
// at and, as an event line ends there, is decided; the last line may still grow.
qsizetype unsettledFrom(const QByteArray& output, qsizetype from) {
    // For "a\nb\nc" this gives 4, the start of "c". Without a line end it gives `from`, and it
    // never goes back. Skipping to the very end instead would miss an event whose line arrives in
    // two pieces.
    return std::max(from, output.lastIndexOf('\n') + 1);
}
}  // namespace

QByteArray threadsReport(qint64 pid, bool stacks) {
    const QString tasks = QString("/proc/%1/task").arg(pid);
    // A thread can end between the listing and the read; its files then give empty text, and the
    // report goes on.
    const auto read = [&](const QString& tid, const char* name) {
        QFile file(tasks + "/" + tid + "/" + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
    };
    QByteArray report;
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // The name in this line may itself hold spaces and parentheses, so the fields are counted
        // from the last closing one.
        const QByteArray stat = read(tid, "stat");
        // The fields after the name's closing parenthesis: the state first, the user and system
        // times 12th and 13th.
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // Counted from zero, the 12th and 13th fields are 11 and 12. value() gives an empty text
        // where a field is missing, which counts as 0.
        const qint64 ticks = fields.value(11).toLongLong() + fields.value(12).toLongLong();
        report += tid.toUtf8() + " " + read(tid, "comm") + " " + fields.value(0) + " in " +
                  read(tid, "wchan") + ", system call " + read(tid, "syscall").split(' ').value(0) +
                  ", cpu " + QByteArray::number(ticks) + "\n";
    }
    // The stacks are an extra: without gdb the report has just the lines above. A gdb that hangs
    // is killed after a minute, and whatever it wrote until then is used.
    if (stacks && !QStandardPaths::findExecutable("gdb").isEmpty()) {
        QProcess gdb;
        gdb.setProcessChannelMode(QProcess::MergedChannels);
        gdb.start("gdb", {"-p", QString::number(pid), "-batch", "-ex", "thread apply all bt"});
        if (!gdb.waitForFinished(60000))
            gdb.kill();
        report += gdb.readAll();
    }
    return report;
}

// Looks through `out` from its beginning, so a sign-in already reported there ends the wait at
// once. The condition also reads the process's output, which keeps `out` complete for the caller's
// later searches.
bool signInAs(const QString& login, QProcess& process, QByteArray& out, int devToolsPort) {
    QNetworkAccessManager network;
    qsizetype next = 0;
    return fillSignInPages(
        network, devToolsPort, fillSignInForm(login, "any-password"),
        [&] {
            out += process.readAll();
            if (holdsEvent(out, "signed in", next))
                return true;
            next = unsettledFrom(out, next);
            return false;
        },
        std::chrono::seconds(60));
}

bool signInAsTheDemoUser(QProcess& process, QByteArray& out, int devToolsPort) {
    return signInAs("agent@example.test", process, out, devToolsPort);
}

bool UiDriver::ui(const QString& command, const QString& answer, std::chrono::milliseconds limit) {
    // Answers are trimmed when they are read, so the expected one must be trimmed too or the two
    // could never be equal.
    const QString wanted = answer.trimmed();
    // A viewer window takes commands once it reads its pipe: the pipe is made before the window
    // opens it, and a write meanwhile finds no reader (ENXIO). Opening it for writing tells.
    if (_window != 0 && !waitUntil(
                            [&] {
                                const int fd = ::open(_pipe.toLocal8Bit().constData(),
                                                      O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                                if (fd < 0)
                                    return false;
                                ::close(fd);
                                return true;
                            },
                            limit))
        return false;
    // The application does the waiting: it gets the limit, the command and the wanted answer after
    // a tab, as in "await 5000 tap ok", tab, "tapped ok". The extra minute here is for the reply,
    // so that the application's own limit runs out first and its last answer can still be read.
    return ask("await " + QString::number(limit.count()) + " " + command + "\t" + wanted,
               limit + std::chrono::seconds(60)) == wanted;
}

// Commands and answers are paired by number: the command sent as number n gets answer line n. The
// count is kept on the process object, so another driver for the same process that uses the same
// property carries on from it.
QString UiDriver::ask(const QString& command, std::chrono::milliseconds limit) {
    const int index = _process.property(_answered.constData()).toInt();
    // A command that could not be sent gets no answer, so it must not be counted.
    if (!send((command + "\n").toUtf8()))
        return {};
    // Counted before the answer is there and even if it never comes in time: a late answer then
    // still belongs to this command, and the next one waits for its own.
    _process.setProperty(_answered.constData(), index + 1);
    QString line;
    waitUntil(
        [&] {
            _out += _process.readAll();
            line = answerAt(index);
            // A null string means no answer line yet. A process that has ended will send none, so
            // the wait stops early.
            return !line.isNull() || _process.state() != QProcess::Running;
        },
        limit);
    // Told once a run of the process: the silences that follow the first are its consequence.
    if (line.isNull() && _process.state() == QProcess::Running &&
        !_process.property(kSilenceTold).toBool()) {
        _process.setProperty(kSilenceTold, true);
        const QByteArray threads = threadsReport(_process.processId());
        std::fprintf(stderr,
                     "--- no answer to \"%s\" within %lld ms; %d commands sent, %d answers read; "
                     "the application's threads:\n%s\n",
                     qPrintable(command), static_cast<long long>(limit.count()), index + 1,
                     answers().count(), threads.constData());
    }
    return line;
}

// Asks for the frames again and again and succeeds once the answer has stayed the same for
// `quiet`. A changed or missing answer starts the timer anew, so the timer is always running by
// the time it is checked.
bool UiDriver::atRest(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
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

bool UiDriver::atRestIn(const QString& name, std::chrono::milliseconds limit) {
    // The space before the name and the parenthesis after it keep a name from matching as part of
    // a longer one: " in Call (" is not found in " in CallList (".
    const QString in = " in " + name + " (";
    return waitUntil(
        [&] {
            const QString running = ask("running");
            // A missing answer does not start with "running" and so is not mistaken for a window
            // at rest.
            return running.startsWith("running") && !running.contains(in);
        },
        limit);
}

// The wanted answer ends in "yes", so "no" keeps the application waiting until the text appears or
// the limit passes. tap() and shows() put their commands through ui() in the same way.
bool UiDriver::holds(const QString& name, const QString& text, std::chrono::milliseconds limit) {
    return ui("contains " + name + " " + text, "contains " + name + " yes", limit);
}

bool UiDriver::tap(const QString& name, std::chrono::milliseconds limit) {
    return ui("tap " + name, "tapped " + name, limit);
}

bool UiDriver::shows(const QString& name, const QString& text, std::chrono::milliseconds limit) {
    return ui("text " + name, "text " + name + " " + text, limit);
}

bool UiDriver::openThenTap(const QString& opener, const QString& item,
                           std::chrono::milliseconds limit) {
    using std::chrono::seconds;
    // Tries the item first, in case the last round left it open, and taps the opener only when
    // that fails. The item gets longer after the opener, as it has yet to appear.
    return waitUntil(
        [&] { return tap(item, seconds(1)) || (tap(opener, seconds(3)) && tap(item, seconds(6))); },
        limit);
}

// `from` is an offset into the collected output, so events before it do not count. Each look
// continues from the last unfinished line rather than reading everything again.
bool UiDriver::reportedSince(qsizetype from, const QString& event,
                             std::chrono::milliseconds limit) {
    qsizetype next = from;
    return waitUntil(
        [&] {
            _out += _process.readAll();
            if (holdsEvent(_out, event, next))
                return true;
            next = unsettledFrom(_out, next);
            return false;
        },
        limit);
}

// On a timeout the result is a match without hasMatch(), which the caller has to check.
QRegularExpressionMatch UiDriver::reportedMatching(qsizetype from,
                                                   const QRegularExpression& pattern,
                                                   std::chrono::milliseconds limit) {
    QRegularExpressionMatch found;
    qsizetype next = from;
    waitUntil(
        [&] {
            _out += _process.readAll();
            found = matchEvent(_out, pattern, next);
            if (found.hasMatch())
                return true;
            next = unsettledFrom(_out, next);
            return false;
        },
        limit);
    return found;
}

bool UiDriver::wroteSince(qsizetype from, const char* line, std::chrono::milliseconds limit) {
    // The next look starts where the line may yet start, cut by the output's end now.
    const qsizetype length = qsizetype(std::strlen(line));
    qsizetype next = from;
    return waitUntil(
        [&] {
            _out += _process.readAll();
            // Unlike an event, the text may stand anywhere in a line and needs no line end after
            // it.
            if (_out.indexOf(line, next) >= 0)
                return true;
            // With a line of 5 characters and 20 bytes of output the next look starts at 16: the
            // last four bytes could be its beginning.
            next = std::max(next, _out.size() - length + 1);
            return false;
        },
        limit);
}

// Window 0 is the process itself, which takes commands on its standard input; any other has a
// named pipe, opened afresh for each command. A write cut short counts as failed.
bool UiDriver::send(const QByteArray& line) {
    if (_window == 0)
        return _process.write(line) == line.size();
    // Without O_NONBLOCK, opening a pipe that nobody reads would block the test; with it, the call
    // fails at once.
    const int fd = ::open(_pipe.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, line.constData(), size_t(line.size())) == line.size();
    ::close(fd);
    return written;
}

namespace {
// A process's answer lines of one prefix, read so far from the output `of`.
class KeptAnswers : public QObject {
public:
    // Being a child of the process object, it is deleted along with it, while drivers may come and
    // go in between.
    KeptAnswers(QObject* process, const QByteArray& prefix, const QByteArray* of)
        : QObject(process), lines(prefix), output(of) {}
    AnswerLines lines;
    const QByteArray* output;
};
const char* const kKeptAnswers = "vennariAnswerLines ";
}  // namespace

// Call this when the same process object is started again: the new run's answers begin at the
// first one, so the kept lines of every prefix are dropped along with the count.
void UiDriver::restarted(QProcess& process) {
    process.setProperty(kAnswered, 0);
    process.setProperty(kSilenceTold, false);
    // A copy, because deleting a child removes it from the process's own list.
    const QObjectList children = process.children();
    for (QObject* child : children)
        if (child->objectName().startsWith(kKeptAnswers))
            delete child;
}

// Finds the kept lines for this driver's prefix or makes new ones. The reference lasts until a
// later call or restarted() replaces them, so it should not be stored.
AnswerLines& UiDriver::answers() const {
    const QString name = kKeptAnswers + QString::fromUtf8(_prefix);
    for (QObject* child : _process.children()) {
        // The class has no Q_OBJECT macro, so qobject_cast could not tell it from other children.
        auto* kept = dynamic_cast<KeptAnswers*>(child);
        if (kept && kept->objectName() == name) {
            // Another output, or this one emptied: read it afresh.
            if (kept->output == &_out && _out.size() >= kept->lines.readTo())
                return kept->lines;
            // The deletion changes the list being walked, so the loop has to be left straight
            // after it.
            delete kept;
            break;
        }
    }
    auto* kept = new KeptAnswers(&_process, _prefix, &_out);
    kept->setObjectName(name);
    return kept->lines;
}

// Takes in what has arrived since the last call before looking, so repeated calls while waiting
// read only the new output.
QString UiDriver::answerAt(int index) const {
    AnswerLines& lines = answers();
    lines.read(_out);
    return lines.at(_out, index);
}

void AnswerLines::read(const QByteArray& output) {
    // Wherever the prefix starts in a line, as another writer's piece may come before it
    // (app_binary_driver.h); one answer a line, whatever its text holds.
    for (;;) {
        const qsizetype at = output.indexOf(_prefix, _next);
        if (at < 0) {
            // Nothing found so far, but the prefix may be cut by the end of the output. With a
            // prefix of 8 bytes and 100 bytes read, the next search starts at 93.
            _next = std::max(_next, output.size() - _prefix.size() + 1);
            return;
        }
        const qsizetype end = output.indexOf('\n', at);
        if (end < 0) {
            // The line has begun but not ended; the next read starts at its prefix again, so half
            // an answer is never stored.
            _next = at;
            return;
        }
        // Keeps where the text lies, not the text itself, so at() must be given the same output,
        // which may only have grown since.
        _lines.push_back({at + _prefix.size(), end});
        // Goes on from the line end, so a second prefix within the same line does not count as
        // another answer.
        _next = end;
    }
}

// An index with no answer yet gives a null string, which is how ask() tells that it must wait.
// Trimming also takes off the carriage return of a terminal's line end.
QString AnswerLines::at(const QByteArray& output, int index) const {
    if (index < 0 || index >= int(_lines.size()))
        return {};
    const Line& line = _lines[size_t(index)];
    return QString::fromUtf8(output.mid(line.text, line.end - line.text)).trimmed();
}

// For a single look at an output: it reads from the start on every call, where a driver keeps its
// place between calls.
QString answerIn(const QByteArray& output, const QByteArray& prefix, int index) {
    AnswerLines lines(prefix);
    lines.read(output);
    return lines.at(output, index);
}
}  // namespace vennari::test
