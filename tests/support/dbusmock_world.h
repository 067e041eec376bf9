// Tests' handle on scripts/world/dbusmock: a mocked logind and screen saver on private buses,
// with the environment pointed at them, and the signals a test makes them send. Header-only;
// needs Qt DBus and a running QCoreApplication.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace vennari::test {

// Keeps the mock script's buses up for the object's lifetime: the constructor runs the script's
// start command and reads the variables it prints, and the destructor runs stop. The variables go
// both into this process's environment and into a set for child processes. The methods that send
// signals connect to the mocked system or session bus on demand. Build it before the code under
// test first connects to a bus, since a connection already made keeps its old address.
class DbusMockWorld {
public:
    DbusMockWorld() : _dir(std::make_unique<QTemporaryDir>()) {
        QProcess start;
        start.start(script(), {"start", _dir->path()});
        if (!start.waitForFinished(20000) || start.exitCode() != 0)
            throw std::runtime_error("dbusmock world: " +
                                     start.readAllStandardError().toStdString());
        for (const QByteArray& line : start.readAllStandardOutput().split('\n')) {
            // The first equals sign splits the line, so a value holding more of them stays whole:
            // A=unix:path=/x splits at 1 into A and unix:path=/x. A line without one gives -1 and
            // an empty name gives 0; both are skipped.
            const int equals = line.indexOf('=');
            if (equals <= 0 || line.startsWith("DBUSMOCK_PIDS"))
                continue;
            const QByteArray name = line.left(equals);
            _environment.insert(QString::fromUtf8(name), QString::fromUtf8(line.mid(equals + 1)));
            qputenv(name.constData(), line.mid(equals + 1));
        }
    }
    ~DbusMockWorld() {
        // connectToBus returns an existing connection of the same name whatever the address, so
        // without this a later world in the same process would get this world's dead buses.
        QDBusConnection::disconnectFromBus(QStringLiteral("vennari-test-system"));
        QDBusConnection::disconnectFromBus(QStringLiteral("vennari-test-session"));
        // The folder is the link between start and stop, and it still exists here because _dir is
        // destroyed after this body.
        QProcess::execute(script(), {"stop", _dir->path()});
    }

    // DBUS_SYSTEM_BUS_ADDRESS, DBUS_SESSION_BUS_ADDRESS and XDG_SESSION_ID, for a child process.
    const QProcessEnvironment& environment() const { return _environment; }

    // logind sends true before a suspend and false after the resume, so a whole sleep takes two
    // calls.
    void prepareForSleep(bool starting) {
        emitSignal(system(), "org.freedesktop.login1", "/org/freedesktop/login1",
                   "org.freedesktop.login1.Manager", "PrepareForSleep", starting);
    }
    // The session's Lock or Unlock method, which makes logind send the signal of that name.
    void lockSession(bool lock) {
        auto call = QDBusMessage::createMethodCall(
            "org.freedesktop.login1", "/org/freedesktop/login1/session/c1",
            "org.freedesktop.login1.Session", lock ? "Lock" : "Unlock");
        system().call(call);
    }
    void screenSaverActive(bool active) {
        emitSignal(session(), "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                   "org.freedesktop.ScreenSaver", "ActiveChanged", active);
    }

private:
    static QString script() {
        return qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/dbusmock";
    }
    QDBusConnection system() {
        return QDBusConnection::connectToBus(_environment.value("DBUS_SYSTEM_BUS_ADDRESS"),
                                             QStringLiteral("vennari-test-system"));
    }
    QDBusConnection session() {
        return QDBusConnection::connectToBus(_environment.value("DBUS_SESSION_BUS_ADDRESS"),
                                             QStringLiteral("vennari-test-session"));
    }
    static void emitSignal(QDBusConnection bus, const char* service, const char* path,
                           const char* interface, const char* name, bool value) {
        auto call = QDBusMessage::createMethodCall(service, path, "org.freedesktop.DBus.Mock",
                                                   "EmitSignal");
        call << QString(interface) << QString(name) << QStringLiteral("b")
             << QVariantList{QVariant::fromValue(QDBusVariant(value))};
        // Blocks until the mock replies, so a refused request throws in the test that made it.
        const auto reply = bus.call(call);
        if (reply.type() == QDBusMessage::ErrorMessage)
            throw std::runtime_error("dbusmock: " + reply.errorMessage().toStdString());
    }

    std::unique_ptr<QTemporaryDir> _dir;
    QProcessEnvironment _environment;
};

}  // namespace vennari::test
