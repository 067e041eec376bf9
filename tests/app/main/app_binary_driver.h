// What the tests of the real application binary share: the world scripts, the sign-in page of
// the identity server filled in the binary's own web view, driven over the web engine's remote
// debugging port, and the binary's UI test driver over its standard input and output.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QNetworkAccessManager;

namespace vennari::test {

// The sandbox's fixture company (scripts/world/sandbox/company.json): the demo user, its company
// and SIP accounts.
QJsonObject sandboxCompany();

// Starts the GraphQL endpoint in `folder` on `port` and loads `company` as its fixture data.
void startGraphQLWith(const QString& folder, int port, const QString& apiKey,
                      const QJsonObject& company);

// The page targets the web engine offers for remote debugging on `port`.
QJsonArray devToolsTargets(QNetworkAccessManager& network, int port);

// The identity server's sign-in form (and then its consent form), each submitted once: a
// promise that answers "submitted" once its page has a form and submitted it. In a page that
// has already submitted (or has no form once loaded) it stays unanswered, until the page goes
// and the web engine ends it with an error.
QString fillSignInForm(const QString& login, const QString& password);

// Runs the promise `script` in the first page whose address contains `part` and waits for its
// answer (or until `stop` holds, or `limit` has passed): its value as text; a null text when
// no such page was there, or the page went before answering (the web engine's error) or the
// wait ended first.
QString awaitIn(QNetworkAccessManager& network, int port, const QString& part,
                const QString& script, const std::function<bool()>& stop,
                std::chrono::milliseconds limit);

// Submits the identity server's pages in the web view on debugging port `port` with `fill`
// (fillSignInForm), each once it shows its form, until `done` holds (true then) or `limit`
// has passed. Between two pages, and until the first has come, the web engine's list of pages
// is asked again.
bool fillSignInPages(QNetworkAccessManager& network, int port, const QString& fill,
                     const std::function<bool()>& done, std::chrono::milliseconds limit);

// The binary writes each of its event and answer lines whole, in one write, but the tests read
// its standard output and standard error merged, and a library in the process may write a line
// of its own to the standard error in pieces (pipewire writes the "[" of "[W][...] pw.conf ..."
// first): one of the binary's lines may then start after such a piece instead of at a line's
// start. The readers below take the binary's mark wherever it starts in a line.
//
// How many times `output`, from `from` on, holds the line the binary writes for the application
// event `event` (app/loggers/app_events.h: "signed in", "page /voicemail", "call confirmed", ...).
int countEvents(const QByteArray& output, const QString& event, qsizetype from = 0);
// The first event line of `output` from `from` on whose name matches `pattern` whole (a
// name that carries values: "call ids (\\S+) (\\S*)"); no match when none does.
QRegularExpressionMatch matchEvent(const QByteArray& output, const QRegularExpression& pattern,
                                   qsizetype from = 0);
// Where the first such line starts, or -1.
qsizetype eventAt(const QByteArray& output, const QString& event, qsizetype from = 0);
// Whether it holds one.
bool holdsEvent(const QByteArray& output, const QString& event, qsizetype from = 0);

// The text of the index-th complete line of `output` that holds `prefix` (an answer of the UI
// test driver: "vennari: ui "), without the prefix; a null text while it has not come.
QString answerIn(const QByteArray& output, const QByteArray& prefix, int index);

// The same answers of an output that only grows, each found once: a wait looks again and again
// as the output grows, and a look reads only what came since the last one.
class AnswerLines {
public:
    explicit AnswerLines(QByteArray prefix) : _prefix(std::move(prefix)) {}
    // Finds the complete answer lines `output` holds since the last read; `output` holds what
    // it held then and more.
    void read(const QByteArray& output);
    // The index-th answer of what has been read (see answerIn).
    QString at(const QByteArray& output, int index) const;
    // How far `output` has been read; an output shorter than that is another one.
    qsizetype readTo() const { return _next; }
    // How many complete answers have been read.
    int count() const { return int(_lines.size()); }

private:
    QByteArray _prefix;
    struct Line {
        qsizetype text;  // after the prefix
        qsizetype end;   // its '\n'
    };
    std::vector<Line> _lines;
    // Where the next search for the prefix starts: after the last complete answer's line, at an
    // answer whose line has not ended yet, or where a prefix cut by the output's end may start.
    qsizetype _next = 0;
};

// What each thread of process `pid` is doing, one line each from /proc: its id, name, state, the
// kernel function it waits in, its system call's number and its CPU time in clock ticks; then,
// with `stacks` and where gdb is installed, every thread's stack. Tells an application whose loop
// is blocked (its main thread waiting on a lock or a pipe) from one that is idle in its loop
// (in a poll) and lost an answer.
QByteArray threadsReport(qint64 pid, bool stacks = true);

// Fills the identity server's form in `process`'s web view (debugging port `devToolsPort`) as
// the account `login` until the application reports it has signed in; true then. `out`
// gathers the process's output; the process runs with VENNARI_UI_TEST_DRIVER, which reports.
bool signInAs(const QString& login, QProcess& process, QByteArray& out, int devToolsPort);

// The same as the demo user (agent@example.test).
bool signInAsTheDemoUser(QProcess& process, QByteArray& out, int devToolsPort);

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
            std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The answer to one command (without "vennari: ui "), or a null text when the process
    // gave none within `limit`. The first such silence of a running process writes, on the
    // standard error, how many commands went and answers came, and what its threads are doing
    // (threadsReport).
    QString ask(const QString& command, std::chrono::milliseconds limit = std::chrono::seconds(60));
    // Once the window has drawn no new frame for `quiet`: what slides, fades or grows in has run
    // (false after `limit` while something keeps drawing, a spinner or a field's cursor).
    bool atRest(std::chrono::milliseconds quiet = std::chrono::milliseconds(400),
                std::chrono::milliseconds limit = std::chrono::seconds(5));
    // Once no animation or timer runs in the items named `name` (what grows or fades in there
    // has come to rest), while the rest of the window may draw on.
    bool atRestIn(const QString& name, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // After the process has been started again with an emptied output.
    static void restarted(QProcess& process);
    // Whether the item's text holds `text` (it may span lines, which "text" cannot answer).
    bool holds(const QString& name, const QString& text,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool tap(const QString& name, std::chrono::milliseconds limit = std::chrono::seconds(10));
    bool shows(const QString& name, const QString& text,
               std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Taps `item`, first tapping `opener` (a menu button, a chooser) when the item is not shown.
    // On loaded cores what the opener shows may take seconds to slide in; tapping the opener
    // again then would close it, so the item gets that time before the opener is tried again.
    bool openThenTap(const QString& opener, const QString& item,
                     std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Whether the application reported `event` since `from` of its output (waiting up to
    // `limit`).
    bool reportedSince(qsizetype from, const QString& event,
                       std::chrono::milliseconds limit = std::chrono::seconds(15));
    // The first event since `from` whose name matches `pattern` (waiting up to `limit`).
    QRegularExpressionMatch reportedMatching(
        qsizetype from, const QRegularExpression& pattern,
        std::chrono::milliseconds limit = std::chrono::seconds(15));
    // Whether the process wrote `line` since `from` (waiting up to `limit`).
    bool wroteSince(qsizetype from, const char* line,
                    std::chrono::milliseconds limit = std::chrono::seconds(15));

private:
    static constexpr const char* kAnswered = "vennariUiCommands";
    // Whether the process's first silence has been told (ask).
    static constexpr const char* kSilenceTold = "vennariSilenceTold";
    // The main window reads its standard input; a viewer window its pipe, once it has made it.
    bool send(const QByteArray& line);
    // The text of the index-th complete answer line, or a null text while it has not come.
    QString answerAt(int index) const;
    // The answers of this window read so far, kept with the process: the drivers made for one
    // command each share them.
    AnswerLines& answers() const;

    QProcess& _process;
    QByteArray& _out;
    long long _window = 0;
    QString _pipe;
    QByteArray _prefix = "vennari: ui ";
    QByteArray _answered = kAnswered;
};

}  // namespace vennari::test
