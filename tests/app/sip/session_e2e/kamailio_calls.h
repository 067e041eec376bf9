// kamailio (scripts/world/kamailio) for call tests between our own user agents: TCP, ws and wss
// ports on loopback from a per-process base (bases below 31600 keep them under the kernel's
// ephemeral range), and replies of WebSocket clients aliased so that
// in-dialog requests reach them.
#pragma once

#include <unistd.h>

#include <QDir>
#include <QProcess>
#include <QString>
#include <cstdlib>
#include <string>

namespace vennari::sip::test {

struct KamailioCalls {
  KamailioCalls(int portBase, const QString& label)
      : tcp(portBase + static_cast<int>(getpid() % 400) * 3),
        ws(tcp + 1),
        wss(tcp + 2),
        dir(QDir::tempPath() + "/vennari-kamailio-" + label + "-" + QString::number(getpid())) {}

  // start or stop; false (with the script's output kept) when the script failed.
  bool run(const QString& command) {
    QProcess p;
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KAMAILIO_TCP_PORT", QString::number(tcp));
    environment.insert("KAMAILIO_WS_PORT", QString::number(ws));
    environment.insert("KAMAILIO_WSS_PORT", QString::number(wss));
    environment.insert("KAMAILIO_WS_REPLY_ALIAS", "1");
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/kamailio", {command, dir});
    if (!p.waitForFinished(20000)) p.kill();
    output = QString::fromUtf8(p.readAll()).toStdString();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  }

  int tcp;
  int ws;
  int wss;
  QString dir;
  std::string output;
};

}  // namespace vennari::sip::test
