/*
 * Turns the channel's callback reply into a coroutine result through one PendingCall shared by
 * both sides: a reply that comes first leaves its outcome there and the coroutine never suspends,
 * otherwise the coroutine leaves its handle and the reply resumes it.
 */
#include "platform/channels_qt/async_method_channel.h"

namespace vennari::channels {
namespace {

struct PendingCall {
    std::optional<CallOutcome> outcome;
    std::coroutine_handle<> waiter;
};

// Awaits a reply that may already have arrived (a messenger may answer inside send).
class ReplyAwaitable {
public:
    explicit ReplyAwaitable(std::shared_ptr<PendingCall> call) : _call(std::move(call)) {}
    bool await_ready() const noexcept { return _call->outcome.has_value(); }
    void await_suspend(std::coroutine_handle<> waiter) { _call->waiter = waiter; }
    CallOutcome await_resume() { return std::move(*_call->outcome); }

private:
    std::shared_ptr<PendingCall> _call;
};

}  // namespace

QCoro::Task<CallOutcome> AsyncMethodChannel::invoke(std::string method, EncodableValue arguments) {
    auto call = std::make_shared<PendingCall>();
    _channel.invokeMethod(method, arguments, [call](CallOutcome outcome) {
        call->outcome = std::move(outcome);
        // Null when the reply arrives inside invokeMethod, before the co_await below.
        if (auto waiter = std::exchange(call->waiter, nullptr))
            waiter.resume();
    });
    co_return co_await ReplyAwaitable(call);
}

}  // namespace vennari::channels
