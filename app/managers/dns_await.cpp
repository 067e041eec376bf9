#include "app/managers/dns_await.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace vennari {
namespace {

// Resumes the waiter once: with the answer, or with an error when dropped unanswered.
class Resumer {
public:
    explicit Resumer(std::shared_ptr<void> state, std::coroutine_handle<> waiter,
                     platform::DnsLookup::Answer* slot)
        : _state(std::move(state)), _waiter(waiter), _slot(slot) {}
    Resumer(Resumer&& other) noexcept
        : _state(std::move(other._state)), _waiter(other._waiter), _slot(other._slot) {
        other._waiter = {};
    }
    Resumer(const Resumer&) = delete;
    ~Resumer() {
        if (!_waiter)
            return;
        // Dropped inside the resolver's destructor: resume later, outside it.
        _slot->error = "lookup abandoned";
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [waiter = _waiter, state = _state] { waiter.resume(); },
            Qt::QueuedConnection);
    }
    void resume(platform::DnsLookup::Answer answer) {
        *_slot = std::move(answer);
        auto waiter = std::exchange(_waiter, {});
        waiter.resume();
    }

private:
    std::shared_ptr<void> _state;
    std::coroutine_handle<> _waiter;
    platform::DnsLookup::Answer* _slot;
};

}  // namespace

void DnsLookupAwaitable::await_suspend(std::coroutine_handle<> waiter) {
    _state->waiter = waiter;
    auto resumer = std::make_shared<Resumer>(_state, waiter, &_state->answer);
    _lookup.lookup(_host, _timeout, [resumer](platform::DnsLookup::Answer answer) {
        resumer->resume(std::move(answer));
    });
}

}  // namespace vennari
