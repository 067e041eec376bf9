#include <winsock2.h>
#include <ws2tcpip.h>

// After ws2tcpip.h: the IP-interface change API is declared only once ws2ipdef.h is in.
#include <iphlpapi.h>

#include <atomic>
#include <map>

#include "platform/connectivity/connectivity.h"
#include "platform/connectivity/loop_window_win32.h"

namespace vennari::platform {
namespace {

// Mobile broadband interface types (ipifcons.h of newer SDKs).
constexpr IFTYPE kMobileBroadband = 243;
constexpr IFTYPE kMobileBroadbandCdma = 244;

ConnectivityResult typeOf(const IP_ADAPTER_ADDRESSES& adapter) {
    switch (adapter.IfType) {
        case IF_TYPE_IEEE80211:
            return ConnectivityResult::wifi;
        case IF_TYPE_ETHERNET_CSMACD:
            return ConnectivityResult::ethernet;
        case kMobileBroadband:
        case kMobileBroadbandCdma:
            return ConnectivityResult::mobile;
        case IF_TYPE_PPP:
        case IF_TYPE_TUNNEL:
            return ConnectivityResult::vpn;
        default:
            return ConnectivityResult::other;
    }
}

// The adapters that are up, those with a default gateway first (the one in use leads).
Connectivity::Results currentResults() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int round = 0; round < 3 && result == ERROR_BUFFER_OVERFLOW; ++round) {
        buffer.resize(size);
        result = GetAdaptersAddresses(
            AF_UNSPEC,
            GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR)
        return {ConnectivityResult::other};  // unknown is not "none": the probes decide
    Connectivity::Results routed, addressed;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
         adapter = adapter->Next) {
        if (adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK || adapter->OperStatus != IfOperStatusUp)
            continue;
        if (adapter->FirstGatewayAddress) {
            routed.push_back(typeOf(*adapter));
        } else if (adapter->FirstUnicastAddress) {
            addressed.push_back(typeOf(*adapter));
        }
    }
    routed.insert(routed.end(), addressed.begin(), addressed.end());
    if (routed.empty())
        routed.push_back(ConnectivityResult::none);
    return routed;
}

class Win32Connectivity final : public Connectivity {
public:
    Win32Connectivity() {
        if (NotifyIpInterfaceChange(AF_UNSPEC, &Win32Connectivity::changed, this, FALSE,
                                    &_notification) != NO_ERROR)
            _notification = nullptr;  // no change events; checks still answer
    }
    ~Win32Connectivity() override {
        // Waits for a notification in progress; none comes after it.
        if (_notification)
            CancelMibChangeNotify2(_notification);
    }

    void checkConnectivity(Listener done) override {
        _window.post([done = std::move(done)] { done(currentResults()); });
    }

    std::shared_ptr<void> onConnectivityChanged(Listener listener) override {
        const uint64_t id = _nextId++;
        _listeners->emplace(id, std::move(listener));
        std::weak_ptr<std::map<uint64_t, Listener>> weak = _listeners;
        return std::shared_ptr<void>(nullptr, [weak, id](void*) {
            if (auto listeners = weak.lock())
                listeners->erase(id);
        });
    }

private:
    // On a system thread: hand the change to the loop, once per burst.
    static void WINAPI changed(PVOID context, PMIB_IPINTERFACE_ROW, MIB_NOTIFICATION_TYPE) {
        auto* self = static_cast<Win32Connectivity*>(context);
        if (!self->_publishing.exchange(true))
            self->_window.post([self] { self->publish(); });
    }
    void publish() {
        _publishing = false;
        const Results results = currentResults();
        auto listeners = *_listeners;  // a listener may cancel itself
        for (auto& [id, listener] : listeners)
            if (_listeners->count(id))
                listener(results);
    }

    LoopWindow _window;
    HANDLE _notification = nullptr;
    std::atomic<bool> _publishing{false};
    std::shared_ptr<std::map<uint64_t, Listener>> _listeners =
        std::make_shared<std::map<uint64_t, Listener>>();
    uint64_t _nextId = 1;
};

}  // namespace

std::unique_ptr<Connectivity> makeConnectivity() {
    return std::make_unique<Win32Connectivity>();
}

}  // namespace vennari::platform
