/*
 * Maps each connection type to its fixed text, as views of string literals that stay valid for the
 * whole run.
 */
#include "platform/connectivity/connectivity.h"

namespace vennari::platform {

std::string_view connectivityName(ConnectivityResult result) {
    switch (result) {
        case ConnectivityResult::bluetooth:
            return "bluetooth";
        case ConnectivityResult::wifi:
            return "wifi";
        case ConnectivityResult::ethernet:
            return "ethernet";
        case ConnectivityResult::mobile:
            return "mobile";
        case ConnectivityResult::none:
            return "none";
        case ConnectivityResult::vpn:
            return "vpn";
        case ConnectivityResult::other:
            // Shares the final return with values outside the enumerators; without a default
            // label, compilers can warn about an unhandled one.
            break;
    }
    return "other";
}

}  // namespace vennari::platform
