/*
 * Turns D-Bus signals into power and session events. The constructor subscribes to sleep signals
 * and asks logind for the session's object path; the Lock and Unlock signals can be connected only
 * once that reply arrives. Screen saver signals from the session bus are reported as lock and
 * unlock as well. Each slot passes its event straight to the listener.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QPointer>
#include <cstdio>
#include <utility>

#include "platform/power_events/power_events_linux.h"

namespace vennari::platform {
namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kScreenSaver = QStringLiteral("org.freedesktop.ScreenSaver");

// QtDBus delivers signals to slots, so the source is a QObject with one slot per signal.
class LogindPowerEvents final : public QObject, public PowerEventSource {
    Q_OBJECT
public:
    explicit LogindPowerEvents(std::function<void()> onWatching)
        : _onWatching(std::move(onWatching)),
          _system(QDBusConnection::systemBus()),
          _session(QDBusConnection::sessionBus()) {
        if (_system.isConnected()) {
            _system.connect(kLogin1, kManagerPath, kManager, QStringLiteral("PrepareForSleep"),
                            this, SLOT(onPrepareForSleep(bool)));
            findSession();
        } else {
            // There is no session to look up, so the wait ends now. `onWatching` then runs inside
            // the constructor, before the caller holds the returned source.
            watching();
        }
        if (_session.isConnected()) {
            // Desktops publish the screen saver under either path; the sender is any owner.
            for (const auto& path :
                 {QStringLiteral("/org/freedesktop/ScreenSaver"), QStringLiteral("/ScreenSaver")})
                _session.connect(QString(), path, kScreenSaver, QStringLiteral("ActiveChanged"),
                                 this, SLOT(onScreenSaverActive(bool)));
        }
    }

private Q_SLOTS:
    // logind sends true before the machine sleeps and false after it has woken.
    void onPrepareForSleep(bool starting) {
        report(starting ? power_event::sleep : power_event::wokeUp);
    }
    void onLock() { report(power_event::sessionLock); }
    void onUnlock() { report(power_event::sessionUnlock); }
    // The screen saver comes on with the lock screen on the common desktops, which lock without
    // telling logind.
    void onScreenSaverActive(bool active) {
        // A desktop that also tells logind can cause the same event twice, as nothing here filters
        // repeats.
        report(active ? power_event::sessionLock : power_event::sessionUnlock);
    }

private:
    void findSession() {
        QString id = qEnvironmentVariable("XDG_SESSION_ID");
        // logind resolves "auto" to the session that the caller belongs to.
        if (id.isEmpty())
            id = QStringLiteral("auto");
        auto call = QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManager,
                                                   QStringLiteral("GetSession"));
        call << id;
        // Asynchronous, so the constructor does not block on logind. The watcher is a child of
        // this object, which is also the connection's context, so destroying the source drops a
        // pending reply instead of running the lambda on a dead object.
        auto* watcher = new QDBusPendingCallWatcher(_system.asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this](QDBusPendingCallWatcher* w) {
                             w->deleteLater();
                             QDBusPendingReply<QDBusObjectPath> reply = *w;
                             if (reply.isError()) {
                                 std::fprintf(stderr, "LogindPowerEvents: no session: %s\n",
                                              qPrintable(reply.error().message()));
                                 // Sleep and screen saver events still come; only the session's
                                 // Lock and Unlock are missing.
                                 watching();
                                 return;
                             }
                             const QString path = reply.value().path();
                             _system.connect(kLogin1, path, kSession, QStringLiteral("Lock"), this,
                                             SLOT(onLock()));
                             _system.connect(kLogin1, path, kSession, QStringLiteral("Unlock"),
                                             this, SLOT(onUnlock()));
                             // Called after both connections are made, so whoever waits for it can
                             // count on the signals being watched.
                             watching();
                         });
    }

    void watching() {
        // Emptying the member before the call means the callback runs at most once; an empty
        // callback is skipped.
        if (auto done = std::exchange(_onWatching, nullptr))
            done();
    }

    std::function<void()> _onWatching;
    QDBusConnection _system;
    QDBusConnection _session;
};

}  // namespace

std::unique_ptr<PowerEventSource> createLogindPowerEvents(std::function<void()> onWatching) {
    return std::make_unique<LogindPowerEvents>(std::move(onWatching));
}

}  // namespace vennari::platform

#include "power_events_logind.moc"
