// Bounded waiting in tests: spins the event loop until a condition holds or the time is up.
// Test code only; product code never spins the loop.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace vennari::test {

// True when `condition` became true within `timeout`.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Runs what the event loop holds now (posted events, timers due, the coroutines they resume) and
// what that posts in turn, for a bounded number of rounds: before a negative check, which has
// no event to wait for. What waits on time must be moved past first (a fake clock's advance).
void drainLoop();

// Runs a coroutine to completion (or the time-out) and returns its value. The result lives in
// shared storage so that a task finishing after a time-out writes nowhere dangerous.
template <class T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    auto result = std::make_shared<std::optional<T>>();
    auto wrapper = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> out) -> QCoro::Task<> {
        *out = co_await std::move(t);
    };
    auto running = wrapper(std::move(task), result);
    waitUntil([&] { return result->has_value(); }, timeout);
    if (!*result)
        throw std::runtime_error("task did not finish in time");
    return std::move(**result);
}

// Out of line: its coroutine frame would otherwise be generated again in every test unit.
void runTask(QCoro::Task<> task, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace vennari::test
