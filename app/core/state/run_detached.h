// runDetached: the one way to leave a task running by itself. QCoro tasks start at once and run
// to their first suspension; a dropped task that has not finished frees itself when it does.
// Whatever the task reports (its value, an exception) is not looked at: a task started this way
// reports through its own effects (states, events, log lines).
#pragma once

#include <qcoro/qcorotask.h>

#include <utility>

namespace vennari {

template <class T>
void runDetached(QCoro::Task<T> task) {
    QCoro::Task<T> dropped = std::move(task);
}

}  // namespace vennari
