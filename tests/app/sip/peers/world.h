// The test peers of the SIP end-to-end tests, each started and stopped by its script under
// scripts/world/ (loopback only, bounded waits, stopped by PID), baresip's control channel and
// sox's measure of the WAV files it records, and a socket wrapper that records what our user
// agent wrote and read so the tests can count retransmissions.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/sip/transports/socket_interface.h"
#include "platform/clock/fake_clock.h"

namespace vennari::sip::test {

QString sourceDir();

// The SIP peers' ports of this test process (0 to 15), apart from other test processes running
// at the same time: see tests/support/e2e_world.h.
int basePort(int offset);

// This process's media ports for rtpengine and for baresip's RTP (tests/support/e2e_world.h).
QString rtpenginePort(int offset);
// A regular expression of any port of rtpengine's range: the range is 100 ports from a
// multiple of 100.
QString rtpenginePortPattern();
QString baresipRtpPorts();

// One scripts/world/<name> peer in its own work folder. Two peers of one name in one process
// (two baresip far ends) get two folders: the folder holds the PID file that the stop and the
// orphan reaping go by, so a peer whose folder another one removed could never be stopped.
struct Peer {
    Peer(QString name, QStringList env = {});
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool run(const QStringList& args, int timeoutMs = 60000);
    bool start(const QStringList& extra = {}) { return run(QStringList{"start"} + extra); }
    bool stop() { return run({"stop"}); }
    std::string file(const QString& relative) const;
    // The last `bytes` of a file of its folder, under a heading: what a failed test prints of a
    // long log.
    std::string tail(const QString& relative, size_t bytes = 12000) const;

    // For the kamailio peer: how many messages it received whose trace line (scripts/world/
    // kamailio: "<time> in <method, or status and method> <CSeq> <Call-ID> from <proto>:...")
    // matches `pattern` after " in ", from a transport starting with `from` ("ws": our user
    // agent) when given. Its answer to a request of the far end shows that we handled it.
    int traced(const std::string& pattern, const std::string& from = {}) const;

    QString name;
    QStringList env;
    QString dir;
    std::string output;
    bool started = false;
    bool startTried = false;
    bool keep = false;

private:
    // The folder names of this process's peers now alive.
    static std::set<std::string>& takenFolders();
    std::string folderLabel;
};

// A sipp run of one scenario under tests/app/sip/sipp/.
struct Sipp : Peer {
    explicit Sipp(int port, const QString& remote = {})
        : Peer("sipp", {"SIPP_PORT=" + QString::number(port), "SIPP_REMOTE=" + remote}),
          port(port) {}
    bool start(const QString& scenario, const QStringList& extra = {});
    // A scenario whose @NAME@ placeholders take values of this test process (its ports),
    // written to the run folder first.
    bool start(const QString& scenario, const std::vector<std::pair<QString, QString>>& values,
               const QStringList& extra);
    // sipp's exit code once the call ended (0: as scripted), or -1 when it did not end in time.
    int result(int seconds = 10);
    bool ended() const { return QFile::exists(dir + "/sipp.rc"); }
    std::string diagnostics() const;
    int port;
};

// One command to the ctrl_tcp module of a scripts/world/baresip peer: a menu command's long
// name without its slash ("hold", "resume", "listcalls"), with its parameters. Succeeds when
// baresip answered ok; baresip's answer text comes with the result either way.
::testing::AssertionResult control(int port, const QString& command, const QString& params = {});

// sox's "stat" figures of a WAV file after sox `effects` (e.g. {"trim", "1.5"}): rough frequency
// and RMS amplitude (0 when unreadable).
struct Tone {
    double frequency = 0;
    double rms = 0;
};
Tone measure(const QString& wav, const QStringList& effects = {});

// Seconds of audio in a WAV file, also while it is being written: its size past the header over
// the header's byte rate (the data chunk's own length is filled in only when the file is closed).
// A far end's file of what it decoded grows only while packets come: its length is how much of
// the call it heard.
double wavSecondsSoFar(const QString& path);

// What a far end heard over a whole call: the seconds its file of decoded audio lasts, and each
// whole second (its first channel) in which `hz` was heard at `level` RMS or more, as sox sees
// it ("t" for a toned second, "." for one without, so a failure shows where the gaps are).
struct HeardSeconds {
    double seconds = 0;
    int toned = 0;
    std::string map;
};
HeardSeconds secondsOfTone(const QString& wav, double hz, double level = 0.02);

// Forwards everything to the real socket and keeps a copy of each text written and read.
class RecordingSocket final : public SIPUASocketInterface {
public:
    explicit RecordingSocket(std::shared_ptr<SIPUASocketInterface> inner)
        : _inner(std::move(inner)) {}
    void connect() override;
    void disconnect() override { _inner->disconnect(); }
    bool send(std::string_view text) override;
    std::string via_transport() const override { return _inner->via_transport(); }
    std::string description() const override { return _inner->description(); }
    std::string sipUri() const override { return _inner->sipUri(); }
    std::string host() const override { return _inner->host(); }

    // How many texts start with `prefix` and, when given, contain `needle`.
    static int count(const std::vector<std::string>& texts, const std::string& prefix,
                     const std::string& needle = {});
    int sentCount(const std::string& prefix, const std::string& needle = {}) const;
    int receivedCount(const std::string& prefix, const std::string& needle = {}) const;

    std::vector<std::string> sent;
    std::vector<std::string> received;

private:
    std::shared_ptr<SIPUASocketInterface> _inner;
};

// Lets real network traffic flow while the user agent's clock is virtual: each round moves the
// fake clock by 1 ms (the TCP socket paces its writes by 1 ms, and 0 ms timers fire on it) and
// handles the Qt events. True once `condition` holds, false when `realTimeout` ran out.
bool pumpUntil(FakeClock& clock, const std::function<bool()>& condition,
               std::chrono::milliseconds realTimeout = std::chrono::seconds(5));

// Moves the fake clock by `span` in 1 ms steps, running what each step makes due and what the
// loop then holds, with no real time spent: what the user agent does within that span in answer
// to what it has handled (a text the recording socket shows as received was handled then), so
// the barrier before a check that nothing more is sent or kept.
void runDue(FakeClock& clock, std::chrono::milliseconds span);

}  // namespace vennari::sip::test
