// Resolving a host name with a time-out, for reachability probes. Answers arrive on the loop of
// the thread that made the object, never inside the call; a lookup still running when the object
// is destroyed never answers. Qt-free interface.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vennari::platform {

class DnsLookup {
public:
    struct Answer {
        std::vector<std::string> addresses;  // text form; empty when the name has none
        std::string error;                   // why there is no answer (time-out, refused, ...)
    };
    using Done = std::function<void(Answer)>;

    virtual ~DnsLookup() = default;
    virtual void lookup(const std::string& host, std::chrono::milliseconds timeout, Done done) = 0;
};

// `server` empty: the system's resolver (hosts file and configured name servers).
// `server` "address:port": that DNS server only, asked over UDP for the name's IPv4 addresses.
// std::invalid_argument when `server` is not an address and a port.
std::unique_ptr<DnsLookup> makeDnsLookup(const std::string& server = {});

}  // namespace vennari::platform
