/*
 * Answers connectivity queries from Qt's network information, or from the list of network
 * interfaces when there is no backend or it reports unknown reachability. Both one-time checks and
 * change events go through the event queue and read the state only when they are delivered. Change
 * listeners live in a shared map, and the handle given to a caller removes its entry when
 * released.
 */
#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkInformation>
#include <QObject>
#include <QPointer>
#include <map>

#include "platform/connectivity/connectivity.h"
#include "platform/network_interfaces/network_interfaces.h"

namespace vennari::platform {
namespace {

// One interface with an address is enough for "other", since the list is not used to tell the
// medium; an empty list gives "none".
Connectivity::Results fromInterfaces() {
    try {
        for (const auto& interface : listNetworkInterfaces())
            if (!interface.addresses.empty())
                return {ConnectivityResult::other};
    } catch (const std::exception&) {
        // An unreadable list tells nothing; "none" would make the application give up.
        return {ConnectivityResult::other};
    }
    return {ConnectivityResult::none};
}

Connectivity::Results fromInformation(const QNetworkInformation& information) {
    using Reachability = QNetworkInformation::Reachability;
    using Medium = QNetworkInformation::TransportMedium;
    const Reachability reachability = information.reachability();
    // Tested before the medium, so that a disconnected machine is "none" whatever medium is
    // reported. Local or site-only reachability still goes on to the medium and counts as a
    // connection.
    if (reachability == Reachability::Disconnected)
        return {ConnectivityResult::none};
    if (reachability == Reachability::Unknown)
        return fromInterfaces();
    // A backend may be loaded for reachability alone; it can tell that there is a connection but
    // not which kind.
    if (!information.supports(QNetworkInformation::Feature::TransportMedium))
        return {ConnectivityResult::other};
    switch (information.transportMedium()) {
        case Medium::Ethernet:
            return {ConnectivityResult::ethernet};
        case Medium::WiFi:
            return {ConnectivityResult::wifi};
        case Medium::Cellular:
            return {ConnectivityResult::mobile};
        case Medium::Bluetooth:
            return {ConnectivityResult::bluetooth};
        case Medium::Unknown:
            break;
    }
    return {ConnectivityResult::other};
}

class QtConnectivity final : public Connectivity {
public:
    QtConnectivity() {
        // The instance is process-wide and owned by Qt; loading twice returns the same one.
        if (QNetworkInformation::loadDefaultBackend() ||
            QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            _information = QNetworkInformation::instance();
        if (!_information)
            return;
        auto changed = [this] { publish(); };
        QObject::connect(_information, &QNetworkInformation::reachabilityChanged, &_context,
                         changed);
        QObject::connect(_information, &QNetworkInformation::transportMediumChanged, &_context,
                         changed);
    }

    void checkConnectivity(Listener done) override {
        // Queued even on the same thread, so that done never runs inside this call; if the object
        // is destroyed first, done is not called.
        QMetaObject::invokeMethod(
            &_context, [this, done = std::move(done)] { done(current()); }, Qt::QueuedConnection);
    }

    std::shared_ptr<void> onConnectivityChanged(Listener listener) override {
        const uint64_t id = _nextId++;
        _listeners->emplace(id, std::move(listener));
        std::weak_ptr<std::map<uint64_t, Listener>> weak = _listeners;
        // A shared_ptr runs its deleter even for a null pointer, so the last copy released
        // unregisters the listener. The handle itself compares equal to null, so callers cannot
        // test it for success. The weak pointer lets it outlive this object.
        return std::shared_ptr<void>(nullptr, [weak, id](void*) {
            if (auto listeners = weak.lock())
                listeners->erase(id);
        });
    }

private:
    Results current() const {
        return _information ? fromInformation(*_information) : fromInterfaces();
    }
    // Both signals of one change arrive in one turn: the listeners hear it once, a turn later.
    void publish() {
        // When reachability and medium change together, the first signal queues the delivery and
        // the second returns here; the queued call then reads both new values.
        if (_publishing)
            return;
        _publishing = true;
        QMetaObject::invokeMethod(
            &_context,
            [this] {
                // Cleared before the listeners run, so that a change signalled during delivery
                // queues another round.
                _publishing = false;
                const Results results = current();
                auto listeners = *_listeners;  // a listener may cancel itself
                // The copy keeps the iteration valid, and the lookup honours cancellations made on
                // the way: if listener 1 releases the handle of listener 2, the copy still holds 2
                // but it is not called. A listener added during the round waits for the next
                // change.
                for (auto& [id, listener] : listeners)
                    if (_listeners->count(id))
                        listener(results);
            },
            Qt::QueuedConnection);
    }

    QObject _context;  // queued calls and connections die with the object
    // Becomes null when Qt destroys the instance, after which current() falls back to the
    // interface list.
    QPointer<QNetworkInformation> _information;
    // Shared only so that handles can hold it weakly.
    std::shared_ptr<std::map<uint64_t, Listener>> _listeners =
        std::make_shared<std::map<uint64_t, Listener>>();
    uint64_t _nextId = 1;
    bool _publishing = false;
};

}  // namespace

std::unique_ptr<Connectivity> makeConnectivity() {
    return std::make_unique<QtConnectivity>();
}

}  // namespace vennari::platform
