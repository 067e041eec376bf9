// The test peers of the SIP end-to-end tests, each started and stopped by its script under
// scripts/world/ (loopback only, bounded waits, stopped by PID), and a socket wrapper that
// records what our user agent wrote and read so the tests can count retransmissions.
#pragma once

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/sip/transports/socket_interface.h"
#include "platform/clock/fake_clock.h"

namespace vennari::sip::test {

inline QString sourceDir() { return QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")); }

// Ports for one test process: apart from other test processes running at the same time.
// Below the kernel's ephemeral range (32768 and up here), so no outgoing connection can hold a
// port before the peer that needs it binds it.
inline int basePort(int offset) { return 22000 + static_cast<int>(getpid() % 400) * 16 + offset; }

// One scripts/world/<name> peer in its own work folder.
struct Peer {
  Peer(QString name, QStringList env = {}) : name(std::move(name)), env(std::move(env)) {
    dir = QDir::tempPath() + "/vennari-" + this->name + "-" + QString::number(getpid());
  }
  ~Peer() {
    if (started) run({"stop"});
    if (!keep) QDir(dir).removeRecursively();
  }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  bool run(const QStringList& args, int timeoutMs = 30000) {
    QProcess p;
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const auto& kv : env) environment.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList all = args;
    all.insert(1, dir);
    p.start(sourceDir() + "/scripts/world/" + name, all);
    if (!p.waitForFinished(timeoutMs)) p.kill();
    output = QString::fromUtf8(p.readAll()).trimmed().toStdString();
    const bool ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok && args.value(0) == "start") started = true;
    if (args.value(0) == "stop") started = false;
    return ok;
  }
  bool start(const QStringList& extra = {}) { return run(QStringList{"start"} + extra); }
  bool stop() { return run({"stop"}); }
  std::string file(const QString& relative) const {
    QFile f(dir + "/" + relative);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }

  QString name;
  QStringList env;
  QString dir;
  std::string output;
  bool started = false;
  bool keep = false;
};

// A sipp run of one scenario under tests/app/sip/sipp/.
struct Sipp : Peer {
  explicit Sipp(int port, const QString& remote = {})
      : Peer("sipp", {"SIPP_PORT=" + QString::number(port), "SIPP_REMOTE=" + remote}), port(port) {}
  bool start(const QString& scenario, const QStringList& extra = {}) {
    return Peer::start(QStringList{sourceDir() + "/tests/app/sip/sipp/" + scenario} + extra);
  }
  // sipp's exit code once the call ended (0: as scripted), or -1 when it did not end in time.
  int result(int seconds = 10) {
    if (!run({"wait", QString::number(seconds)}, (seconds + 5) * 1000)) return -1;
    return std::atoi(output.c_str());
  }
  bool ended() const { return QFile::exists(dir + "/sipp.rc"); }
  std::string diagnostics() const { return file("errors.log") + "\n--- messages ---\n" + file("messages.log"); }
  int port;
};

// Forwards everything to the real socket and keeps a copy of each text written and read.
class RecordingSocket final : public SIPUASocketInterface {
public:
  explicit RecordingSocket(std::shared_ptr<SIPUASocketInterface> inner) : _inner(std::move(inner)) {}
  void connect() override {
    _inner->onconnect = [this] {
      if (onconnect) onconnect();
    };
    _inner->ondisconnect = [this](SIPUASocketInterface*, bool error, std::optional<int> code, std::optional<std::string> reason) {
      if (ondisconnect) ondisconnect(this, error, code, reason);
    };
    _inner->ondata = [this](const SocketData& data) {
      if (const auto* text = std::get_if<std::string>(&data)) received.push_back(*text);
      if (ondata) ondata(data);
    };
    _inner->connect();
  }
  void disconnect() override { _inner->disconnect(); }
  bool send(std::string_view text) override {
    sent.emplace_back(text);
    return _inner->send(text);
  }
  std::string via_transport() const override { return _inner->via_transport(); }
  std::string description() const override { return _inner->description(); }
  std::string sipUri() const override { return _inner->sipUri(); }
  std::string host() const override { return _inner->host(); }

  // How many texts start with `prefix` and, when given, contain `needle`.
  static int count(const std::vector<std::string>& texts, const std::string& prefix, const std::string& needle = {}) {
    return static_cast<int>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
      return t.rfind(prefix, 0) == 0 && (needle.empty() || t.find(needle) != std::string::npos);
    }));
  }
  int sentCount(const std::string& prefix, const std::string& needle = {}) const { return count(sent, prefix, needle); }
  int receivedCount(const std::string& prefix, const std::string& needle = {}) const { return count(received, prefix, needle); }

  std::vector<std::string> sent;
  std::vector<std::string> received;

private:
  std::shared_ptr<SIPUASocketInterface> _inner;
};

// Lets real network traffic flow while the user agent's clock is virtual: each round moves the
// fake clock by 1 ms (the TCP socket paces its writes by 1 ms, and 0 ms timers fire on it) and
// handles the Qt events. True once `condition` holds, false when `realTimeout` ran out.
inline bool pumpUntil(FakeClock& clock, const std::function<bool()>& condition,
                      std::chrono::milliseconds realTimeout = std::chrono::seconds(5)) {
  QDeadlineTimer deadline(realTimeout);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    clock.advance(std::chrono::milliseconds(1));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (!condition()) QThread::usleep(500);
  }
  return true;
}

// Handles traffic for a short real time without waiting for anything in particular (to see
// that nothing more is sent).
inline void pumpFor(FakeClock& clock, std::chrono::milliseconds realTime) {
  pumpUntil(clock, [] { return false; }, realTime);
}

}  // namespace vennari::sip::test
