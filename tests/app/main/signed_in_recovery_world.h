#pragma once

// The signed-in binary's world with faults of a long run made for real: the application reaches
// the registrar's secure WebSocket through a TCP proxy of the test's own, which a network cut
// closes; the desktop's network report (a mocked NetworkManager on the binary's own system bus)
// and the reachability probe's name server go silent with it; the registrar restarts. The
// microphone plays a tone, and what each far end decoded tells whether the call carried it.
// Shared by the end-to-end tests of calls that survive the edge going away and by the soak
// benchmark (bench/app_soak).

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <memory>
#include <vector>

#include "tests/app/main/signed_in_world.h"
#include "tests/support/dns_answerer.h"
#include "tests/support/qt_wait.h"
#include "tests/support/tcp_proxy.h"
#include "tests/support/world_scripts.h"

namespace vennari::signed_in {

// The SIP messages of the binary's log from `from` on: those it sent ("→") or received ("←"),
// each with its first line and its CSeq ("12 INVITE").
struct Logged {
    bool sent;
    QString first;
    QString cseq;
    QDateTime at;  // when the binary logged it
};
// Those messages of an output that only grows, each line parsed once: a wait looks again and
// again as the output grows, and a look parses only the lines that came since, and the last
// line as it stands (it may still grow).
class SipLog {
public:
    SipLog(const QByteArray& out, qsizetype from) : _out(out), _next(from) {}

    const std::vector<Logged>& messages() {
        for (qsizetype end = _out.indexOf('\n', _next); end >= 0; end = _out.indexOf('\n', _next)) {
            take(_out.mid(_next, end - _next), _found, _inside);
            _next = end + 1;
        }
        const QByteArray last = _out.mid(_next);
        if (!last.contains("SIP_LOG "))
            return _found;
        _withLast = _found;
        bool inside = _inside;
        take(last, _withLast, inside);
        return _withLast;
    }
    // When the binary received a 200 to its `method` request; null while none came.
    QDateTime answered200At(const QString& method) {
        for (const Logged& m : messages())
            if (!m.sent && m.first.startsWith("SIP/2.0 200") && m.cseq.endsWith(" " + method))
                return m.at;
        return {};
    }
    bool answered200(const QString& method) { return answered200At(method).isValid(); }

private:
    // Each line of a message is an entry of its own: " SIP_LOG <date> <time>  <line>", and
    // "-----" ends the message.
    static void take(const QByteArray& raw, std::vector<Logged>& found, bool& inside) {
        static const QRegularExpression entry(
            R"(SIP_LOG (\S+) (\d\d:\d\d:\d\d)(?:\.(\d+))? (.*)$)");
        static const QRegularExpression cseq(R"(^\s*CSeq:\s*(\d+ [A-Z]+))",
                                             QRegularExpression::CaseInsensitiveOption);
        const auto m = entry.match(QString::fromUtf8(raw));
        if (!m.hasMatch())
            return;
        const QString line = m.captured(4).trimmed();
        if (line.startsWith("→ ") || line.startsWith("← ")) {
            QDateTime at =
                QDateTime::fromString(m.captured(1) + " " + m.captured(2), "yyyy-MM-dd hh:mm:ss");
            at = at.addMSecs(QString(m.captured(3) + "000").left(3).toInt());
            found.push_back({line.startsWith("→"), line.mid(2).trimmed(), {}, at});
            inside = true;
        } else if (line.startsWith("-----")) {
            inside = false;
        } else if (inside && found.back().cseq.isEmpty()) {
            if (const auto c = cseq.match(line); c.hasMatch())
                found.back().cseq = c.captured(1);
        }
    }

    const QByteArray& _out;
    qsizetype _next;  // the start of the first line not parsed yet
    std::vector<Logged> _found;
    bool _inside = false;
    std::vector<Logged> _withLast;
};
inline std::vector<Logged> sipMessages(const QByteArray& out, qsizetype from) {
    return SipLog(out, from).messages();
}
// When the binary received a 200 to its `method` request since `from`; null while none came.
inline QDateTime answered200At(const QByteArray& out, qsizetype from, const QString& method) {
    return SipLog(out, from).answered200At(method);
}
inline bool answered200(const QByteArray& out, qsizetype from, const QString& method) {
    return answered200At(out, from, method).isValid();
}

class SignedInThroughACuttableEdge : public SignedInApplication {
protected:
    SignedInThroughACuttableEdge() : dns(test::e2ePort(port::kProbeDns), "127.0.0.1") {
        soundDevices = {"--sink", "speaker=Speaker", "--tone-source", "microphone"};
        // ICE on loopback, where the relay listens.
        overrides.insert("VENNARI_ICE_LOCAL_ADDRESSES", "127.0.0.1");
        overrides.insert("VENNARI_NETWORK_PROBE_HOST", "probe.example.test");
        overrides.insert("VENNARI_NETWORK_PROBE_DNS", "127.0.0.1:" + portText(port::kProbeDns));
    }
    // Whether the application's edge is the registrar's second secure WebSocket port, with a
    // certificate of its own that the application is given as its only trust anchor.
    virtual bool secondEdge() const { return false; }
    // The registrar's registration lifetime ceiling, in seconds (the application refreshes 5 s
    // before it ends); empty for the registrar's default.
    virtual QString registrationLifetime() const { return {}; }
    void adjustPeers(QProcessEnvironment& env) override {
        if (secondEdge())
            env.insert("KAMAILIO_WSS2_PORT", portText(port::kKamailioSecondEdge));
        // The application reaches the registrar through the proxy: a Route to it names the
        // registrar.
        env.insert("KAMAILIO_EDGE_ALIASES", portText(port::kEdgeProxy));
        if (!registrationLifetime().isEmpty())
            env.insert("KAMAILIO_MAX_EXPIRES", registrationLifetime());
    }
    void SetUp() override {
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        for (const QByteArray& line :
             test::runWorldScript("dbusmock",
                                  {"start", world.path() + "/dbusmock", "networkmanager"})
                 .split('\n'))
            if (line.startsWith("DBUS_SYSTEM_BUS_ADDRESS="))
                systemBus = QString::fromLatin1(line.mid(int(sizeof("DBUS_SYSTEM_BUS_ADDRESS"))));
        ASSERT_FALSE(systemBus.isEmpty());
        overrides.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus);
        const int edge =
            test::e2ePort(secondEdge() ? port::kKamailioSecondEdge : port::kKamailioApp + 2);
        proxy = std::make_unique<test::TcpProxy>(test::e2ePort(port::kEdgeProxy), edge);
        overrides.insert("VENNARI_SIP_WSS_URL", edgeUrl());
        overrides.insert("VENNARI_SIP_CA_FILE",
                         world.path() + "/kamailio/" + (secondEdge() ? "cert2.pem" : "cert.pem"));
    }
    void TearDown() override {
        SignedInApplication::TearDown();
        proxy.reset();
        QProcess::execute(test::worldScript("dbusmock"), {"stop", world.path() + "/dbusmock"});
    }
    // The edge as the application is configured with it.
    static QString edgeUrl() { return localUrl("wss", port::kEdgeProxy, "/ws"); }

    // The network cut or back: the connections to the edge, the desktop's report
    // (NetworkManager's global state) and the probe's name server. Loopback itself stays up, so
    // the media keeps its path.
    void network(bool connected) {
        if (connected) {
            proxy->restore();
            dns.answer();
        } else {
            proxy->cut();
            dns.silence();
        }
        QProcess send;
        send.start("dbus-send",
                   {"--bus=" + systemBus, "--print-reply", "--dest=org.freedesktop.NetworkManager",
                    "/org/freedesktop/NetworkManager",
                    "org.freedesktop.DBus.Mock.SetGlobalConnectionState",
                    connected ? "uint32:70" : "uint32:20"});
        send.waitForFinished(10000);
    }

    // 2000 on the dial pad and the call button, once the dial pad is back: the far end answers
    // (this call's confirmation, not an earlier one's).
    void placeACallToTheFarEnd(std::chrono::milliseconds limit = 20s) {
        ASSERT_TRUE(shows("numberField", "")) << logTail(out).constData();
        const qsizetype before = out.size();
        for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
            ASSERT_TRUE(tap(key)) << key << "\n" << logTail(out).constData();
        ASSERT_TRUE(tap("callButton")) << logTail(out).constData();
        ASSERT_TRUE(reportedSince(before, "call confirmed", limit))
            << logTail(out.mid(before)).constData();
    }

    // Whether the binary receives a 200 to its `method` request since `from` of its output
    // within `limit`.
    bool answers200(qsizetype from, const QString& method, std::chrono::milliseconds limit) {
        SipLog log(out, from);
        return test::waitUntil(
            [&] {
                out += app.readAll();
                return log.answered200(method);
            },
            limit);
    }

    // The registrar's log lines of `method` requests from the application (over secure
    // WebSocket), since its last start.
    int registrarSaw(const QString& method) const {
        QFile log(world.path() + "/kamailio/kamailio.log");
        if (!log.open(QIODevice::ReadOnly))
            return 0;
        const QRegularExpression line(" in " + method + R"( \d+ \S+ from wss:)");
        return int(QString::fromUtf8(log.readAll()).count(line));
    }

    // What `peer` decoded from the application in its latest call, as "t" (the tone heard) and
    // "." per second; read again until it holds `wanted` seconds of tone or `limit` passed (a
    // peer closes the file once it has taken the BYE, later than it was sent on loaded cores).
    QString heardInTheLastCall(const QString& peer, int wanted,
                               std::chrono::milliseconds limit = 15s) {
        QString map;
        test::waitUntil(
            [&] {
                const QDir folder(world.path() + "/" + peer + "/received");
                const QStringList files = folder.entryList({"*-dec.wav"}, QDir::Files, QDir::Time);
                map.clear();
                if (files.isEmpty())
                    return false;
                for (double level : levelsPerSecond(folder.filePath(files.first())))
                    map += level > 0.02 ? 't' : '.';
                return map.count('t') >= wanted;
            },
            limit);
        return map;
    }
    // The files of what `peer` decoded, one a call.
    int callsDecodedBy(const QString& peer) const {
        return int(QDir(world.path() + "/" + peer + "/received")
                       .entryList({"*-dec.wav"}, QDir::Files)
                       .size());
    }

    test::DnsAnswerer dns;
    std::unique_ptr<test::TcpProxy> proxy;
    QString systemBus;
};

}  // namespace vennari::signed_in
