// The machine's connectivity as connection types ("none", "wifi", "mobile", "ethernet", ...),
// now and on every change. The first entry of a list is the connection in use.
//
// Answers and change events arrive on the loop of the thread that made the object, never inside
// the call that asked. Qt-free interface.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace vennari::platform {

enum class ConnectivityResult { bluetooth, wifi, ethernet, mobile, none, vpn, other };

// "bluetooth", "wifi", "ethernet", "mobile", "none", "vpn", "other".
std::string_view connectivityName(ConnectivityResult result);

class Connectivity {
public:
    using Results = std::vector<ConnectivityResult>;
    using Listener = std::function<void(Results)>;

    virtual ~Connectivity() = default;
    virtual void checkConnectivity(Listener done) = 0;
    // Every change from now on; the listener stays registered while the handle lives.
    virtual std::shared_ptr<void> onConnectivityChanged(Listener listener) = 0;
};

// The platform's connectivity: on Linux the desktop's network information backend (network
// manager or GLib's monitor); where none loads, the presence of a non-loopback interface with an
// address, checked on demand, without change events.
std::unique_ptr<Connectivity> makeConnectivity();

}  // namespace vennari::platform
