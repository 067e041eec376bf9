// kamailio (scripts/world/kamailio) for call tests between our own user agents: TCP, ws and wss
// ports on loopback from this test process's block (tests/support/e2e_world.h), and replies of
// WebSocket clients aliased so that in-dialog requests reach them.
#pragma once

#include <QString>

#include "tests/app/sip/peers/world.h"
#include "tests/support/e2e_world.h"

namespace vennari::sip::test {

struct KamailioCalls : Peer {
    explicit KamailioCalls(const QString& label)
        : Peer("kamailio"),
          tcp(vennari::test::e2ePort(vennari::test::e2e_port::kKamailioCalls)),
          ws(tcp + 1),
          wss(tcp + 2) {
        env = {"KAMAILIO_TCP_PORT=" + QString::number(tcp),
               "KAMAILIO_WS_PORT=" + QString::number(ws),
               "KAMAILIO_WSS_PORT=" + QString::number(wss), "KAMAILIO_WS_REPLY_ALIAS=1"};
        dir = QString::fromStdString(vennari::test::e2eFolder("kamailio-" + label.toStdString()));
    }

    // start or stop; false (with the script's output kept) when the script failed.
    using Peer::run;
    bool run(const QString& command) { return Peer::run(QStringList{command}); }

    int tcp;
    int ws;
    int wss;
};

}  // namespace vennari::sip::test
