// Clearing the web views' cookies at sign-in and sign-out. A failed clear is reported (a
// warning in the log, the reason on the console) and tried again; only a store seen empty
// counts as cleared. UI thread only.
#pragma once

#include <qcoro/qcorotask.h>

#include "platform/clock/clock.h"

namespace vennari::platform {
class CookieStore;
}

namespace vennari::auth {

class WebviewUtils {
public:
    static constexpr int kAttempts = 3;
    // True when the store is empty afterwards (or there is no store). `store` and `clock` must
    // outlive the call.
    static QCoro::Task<bool> clearWebViewCookies(platform::CookieStore* store, Clock& clock);
};

}  // namespace vennari::auth
