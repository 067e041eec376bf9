// kamailio (scripts/world/kamailio) for call tests between our own user agents: TCP, ws and wss
// ports on loopback from a per-process base (bases below 31600 keep them under the kernel's
// ephemeral range), and replies of WebSocket clients aliased so that
// in-dialog requests reach them.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QString>

#include "tests/app/sip/peers/world.h"

namespace vennari::sip::test {

struct KamailioCalls : Peer {
    KamailioCalls(int portBase, const QString& label)
        : Peer("kamailio"),
          tcp(portBase + static_cast<int>(getpid() % 400) * 3),
          ws(tcp + 1),
          wss(tcp + 2) {
        env = {"KAMAILIO_TCP_PORT=" + QString::number(tcp),
               "KAMAILIO_WS_PORT=" + QString::number(ws),
               "KAMAILIO_WSS_PORT=" + QString::number(wss), "KAMAILIO_WS_REPLY_ALIAS=1"};
        dir = QDir::tempPath() + "/vennari-kamailio-" + label + "-" + QString::number(getpid());
    }

    // start or stop; false (with the script's output kept) when the script failed.
    using Peer::run;
    bool run(const QString& command) { return Peer::run(QStringList{command}); }

    int tcp;
    int ws;
    int wss;
};

}  // namespace vennari::sip::test
