/*
 * Keeps one clock timer per name in `_pending`; an entry leaves when its timer fires or is
 * cancelled.
 */
#include "app/core/state/debouncer.h"

namespace vennari {

void Debouncer::run(const std::string& name, Microseconds delay, std::function<void()> action) {
    cancel(name);
    _pending[name] = _clock.startTimer(delay, [this, name, action = std::move(action)] {
        // Erased before the action runs, so an action that runs the same name again keeps its new
        // entry.
        _pending.erase(name);
        action();
    });
}

void Debouncer::cancel(const std::string& name) {
    auto it = _pending.find(name);
    if (it == _pending.end())
        return;
    _clock.cancelTimer(it->second);
    _pending.erase(it);
}

void Debouncer::cancelAll() {
    for (auto& [name, id] : _pending)
        _clock.cancelTimer(id);
    _pending.clear();
}

}  // namespace vennari
