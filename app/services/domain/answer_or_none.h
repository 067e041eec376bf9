#pragma once
// The steps of the service calls whose caller takes a failure as "no answer": the request's
// answer (none when it holds none), also none when the request fails, the failure printed after
// the call's own words; and the same for a mutation's success flag.
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"

namespace vennari {

namespace answer_detail {
// An answer that may be none: an optional stays as it is.
template <class T>
struct MaybeNone {
    using type = std::optional<T>;
};
template <class T>
struct MaybeNone<std::optional<T>> {
    using type = std::optional<T>;
};
template <class Send>
using AnswerOf = typename MaybeNone<typename decltype(std::declval<Send&>()())::value_type>::type;
}  // namespace answer_detail

// `send` starts the request and gives its task; `failure` goes before the failure's text.
template <class Send>
QCoro::Task<answer_detail::AnswerOf<Send>> answerOrNone(std::string failure, Send send) {
    try {
        auto pending = send();
        co_return co_await std::move(pending);
    } catch (...) {
        Log::printWrapped(failure + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

// The step of the mutations whose caller takes a failure as not done: the answer's success
// flag, false when the request fails, the failure printed after the call's own words.
template <class Send>
QCoro::Task<bool> successOrFalse(std::string failure, Send send) {
    try {
        auto pending = send();
        const auto result = co_await std::move(pending);
        co_return result.success;
    } catch (...) {
        Log::printWrapped(failure + errorText(std::current_exception()));
    }
    co_return false;
}

}  // namespace vennari
