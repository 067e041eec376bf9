/*
 * Empties a cookie store in up to three attempts and tells the caller whether one of them
 * succeeded.
 */
#include "app/features/auth/bloc/webview_utils.h"

#include <QDebug>
#include <chrono>

#include "app/core/state/delay.h"
#include "app/loggers/app_logger.h"
#include "platform/web_view/web_view.h"

namespace vennari::auth {

QCoro::Task<bool> WebviewUtils::clearWebViewCookies(platform::CookieStore* store, Clock& clock) {
    using namespace std::chrono_literals;
    if (!store)
        co_return true;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        auto deleting = store->deleteAll();
        const auto outcome = co_await std::move(deleting);
        if (outcome.ok)
            co_return true;
        qDebug().noquote() << "⚠️ Cookie clear failed: "
                           << QString::fromStdString(outcome.error);
        Log::w("WebviewUtils: cookie clear failed (attempt " + std::to_string(attempt) + " of " +
               std::to_string(kAttempts) + "): " + outcome.error);
        // No pause follows the last attempt: three failures cost two pauses, 400 ms in total,
        // before false is returned.
        if (attempt < kAttempts)
            co_await delay(clock, 200ms);
    }
    co_return false;
}

}  // namespace vennari::auth
