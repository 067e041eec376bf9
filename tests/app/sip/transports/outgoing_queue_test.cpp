// The signalling sockets' outgoing queue on a fake clock: one message per turn at its gap, in
// order; a cleared queue writes nothing more and starts again on the next message; a write that
// ends the queue's owner ends the turns.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/sip/transports/outgoing_queue.h"
#include "platform/clock/fake_clock.h"

namespace vennari::sip {
namespace {

using namespace std::chrono_literals;

TEST(OutgoingQueue, WritesOneMessagePerTurnInOrder) {
    FakeClock clock;
    std::vector<std::string> written;
    OutgoingQueue queue(clock, 5, [&](std::string text) { written.push_back(std::move(text)); });
    queue.push("a");
    queue.push("b");
    queue.push("c");
    EXPECT_TRUE(written.empty()) << "never in the caller's turn";
    clock.advance(5ms);
    EXPECT_EQ(written, std::vector<std::string>{"a"});
    EXPECT_EQ(queue.waiting().size(), 2u);
    clock.advance(4ms);
    EXPECT_EQ(written.size(), 1u) << "the gap holds between two messages";
    clock.advance(6ms);
    EXPECT_EQ(written, (std::vector<std::string>{"a", "b", "c"}));

    queue.push("d");
    queue.clear();
    clock.advance(20ms);
    EXPECT_EQ(written.size(), 3u) << "a cleared message never goes out";
    queue.push("e");
    clock.advance(5ms);
    EXPECT_EQ(written.back(), "e") << "a message after the clear starts the turns again";
}

TEST(OutgoingQueue, AWriteThatEndsTheOwnerEndsTheTurns) {
    FakeClock clock;
    std::vector<std::string> written;
    std::unique_ptr<OutgoingQueue> queue;
    queue = std::make_unique<OutgoingQueue>(clock, 0, [&](std::string text) {
        written.push_back(std::move(text));
        queue.reset();  // as a socket reporting its close may be destroyed
    });
    queue->push("a");
    queue->push("b");
    clock.advance(10ms);
    EXPECT_EQ(written, std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace vennari::sip
