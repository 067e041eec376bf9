// NetworkUtil: the one-shot reachability check (a DNS lookup of the probe host), used before a
// token refresh and by the sign-in screen; and the probe's settings, which ConnectionManager
// shares. UI thread only.
#pragma once

#include <memory>
#include <string>

#include <qcoro/qcorotask.h>

namespace vennari::platform {
class DnsLookup;
}

namespace vennari {

// The host whose resolution is taken to mean that the internet is reachable, and the DNS server
// to ask ("address:port"; empty: the system's resolver). Tests point them at loopback.
struct ProbeSettings {
    std::string host;
    std::string dnsServer;
};

class NetworkUtil {
public:
    // The build's values until changed.
    static const ProbeSettings& probeSettings();
    static void setProbeSettings(ProbeSettings settings);
    // A resolver for the current settings.
    static std::unique_ptr<platform::DnsLookup> makeProbeLookup();

    // True when the probe host resolves to at least one address within 3 s; never throws.
    static QCoro::Task<bool> hasNetwork();
};

}  // namespace vennari
