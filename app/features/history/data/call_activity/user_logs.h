// What the direct and the queue call services share: a log query made with the signed-in
// user's id. Signed out, nothing is asked and nothing comes; a failure (of the user's id, the
// query or the conversion) goes to `logFailure` with what went wrong, and gives nothing.
#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/features/history/data/call_activity/history_context.h"

namespace vennari {

template <class Out, class Answer>
QCoro::Task<std::optional<Out>> userLogs(
    const HistoryContext& context,
    std::function<QCoro::Task<Answer>(const std::string& userId)> request,
    std::function<std::optional<Out>(const Answer&)> convert,
    std::function<void(const std::string& failure)> logFailure) {
    if (!context.isLoggedIn())
        co_return std::nullopt;
    try {
        auto pendingId = context.requireTokenUserId();
        const std::string userId = co_await std::move(pendingId);
        auto pending = request(userId);
        const Answer answer = co_await std::move(pending);
        co_return convert(answer);
    } catch (const std::exception& e) {
        logFailure(e.what());
    }
    co_return std::nullopt;
}

}  // namespace vennari
