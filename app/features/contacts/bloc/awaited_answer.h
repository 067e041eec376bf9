// The contact forms' way to await a save, delete or import request: its answer, or nothing when
// starting or awaiting it threw. What an exception says goes to the debug log after `failure`
// ("MergeContactBloc: the update failed: "); anything else thrown is dropped unlogged. Either
// way the form shows its own failure text.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/loggers/app_logger.h"

namespace vennari::contacts {

// `start` is called at once and returns the request's task; the caller awaits the answer
// straight away, so `start` may refer to the caller's locals.
template <class Start>
auto awaitedAnswer(Start start, std::string failure)
    -> QCoro::Task<std::optional<typename std::invoke_result_t<Start&>::value_type>> {
    try {
        auto pending = start();
        co_return co_await std::move(pending);
    } catch (const std::exception& error) {
        Log::d(failure + error.what());
    } catch (...) {
    }
    co_return std::nullopt;
}

}  // namespace vennari::contacts
