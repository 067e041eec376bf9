// The helper thread's mailbox on Linux: a plain queue, since no window system is involved.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "plugin/helper_mailbox.h"

namespace vennari_kit {
namespace {

// An unbounded first-in, first-out queue. Messages posted before run() starts wait in it, and
// post() never refuses one.
class HelperQueue final : public HelperMailbox {
public:
    bool create() override { return true; }

    bool post(HelperMessage message) override {
        {
            std::lock_guard lock(_mutex);
            _queue.push_back(std::move(message));
        }
        _ready.notify_one();
        return true;
    }

    void run(const std::function<void(HelperMessage&)>& handler) override {
        for (;;) {
            HelperMessage message;
            {
                std::unique_lock lock(_mutex);
                // The predicate covers messages queued before the wait began as well as spurious
                // wake-ups.
                _ready.wait(lock, [this] { return !_queue.empty(); });
                message = std::move(_queue.front());
                _queue.pop_front();
            }
            // Called with the mutex released, so the handler may post further messages itself.
            handler(message);
            // Checked after the handler, which therefore sees the destroy message too; whatever
            // was queued behind it is not delivered.
            if (message.id == kMsgDestroy)
                return;
        }
    }

private:
    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<HelperMessage> _queue;
};

}  // namespace

std::unique_ptr<HelperMailbox> createHelperMailbox() {
    return std::make_unique<HelperQueue>();
}

}  // namespace vennari_kit
