// The service's answer to a settings page's save. A save that could not be sent is logged as
// `notSaved`, with its reason when it gives one, and reads as a refused save: the page stays
// editable and says so. UI thread.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/graphql/generated/schema_types.h"
#include "app/loggers/app_logger.h"

namespace vennari {

inline QCoro::Task<std::optional<graphql::User>> answerOrRefusal(
    QCoro::Task<std::optional<graphql::User>> saving, std::string notSaved) {
    try {
        std::optional<graphql::User> answer = co_await std::move(saving);
        co_return answer;
    } catch (const std::exception& e) {
        Log::d(notSaved + ": " + e.what());
    } catch (...) {
        Log::d(notSaved);
    }
    co_return std::nullopt;
}

}  // namespace vennari
