// Waits for webrtcbin's promises: each resumes its coroutine exactly once, whether webrtcbin
// replies, interrupts, or drops the promise when its pipeline stops (the connection abandons
// what is left), in either order.
#include <gtest/gtest.h>

#include <memory>

#include "platform/webrtc/gst_support.h"
#include "tests/support/qt_wait.h"

namespace vennari::webrtc::gst {
namespace {

using vennari::test::drainLoop;

struct Outcome {
    int resumes = 0;
    bool replied = false;
};

// Awaits one promise, keeping a reference to it in `handed` as webrtcbin would.
QCoro::Task<> awaitPromise(PendingPromises* pending, GstPromise** handed,
                           std::shared_ptr<Outcome> out) {
    auto reply =
        co_await PromiseAwaiter([handed](GstPromise* p) { *handed = gst_promise_ref(p); }, pending);
    out->resumes += 1;
    out->replied = reply && gst_structure_has_name(reply.get(), "answer");
}

GstStructure* answer() {
    return gst_structure_new_empty("answer");
}

TEST(GstPromises, EachWaitResumesOnceWhateverSettlesItFirst) {
    ensureInitialised();
    struct Case {
        const char* name;
        // What happens to the promise, in order: 'r' webrtcbin replies, 'i' it interrupts,
        // 'a' the connection abandons what is pending.
        const char* steps;
        bool replied;
    };
    const Case cases[] = {
        {"replied", "r", true},
        {"replied, then the connection stops", "ra", true},
        {"abandoned, then a late reply", "ar", false},
        {"interrupted by webrtcbin", "i", false},
        {"abandoned after an interruption", "ia", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PendingPromises pending;
        GstPromise* handed = nullptr;
        auto out = std::make_shared<Outcome>();
        auto running = awaitPromise(&pending, &handed, out);
        ASSERT_NE(handed, nullptr);
        EXPECT_EQ(pending.pending(), 1u);
        for (const char* step = c.steps; *step; ++step) {
            if (*step == 'r')
                gst_promise_reply(handed, answer());
            else if (*step == 'i')
                gst_promise_interrupt(handed);
            else
                pending.abandonAll();
            drainLoop();
        }
        EXPECT_EQ(out->resumes, 1);
        EXPECT_EQ(out->replied, c.replied);
        EXPECT_EQ(pending.pending(), 0u);
        gst_promise_unref(handed);
    }
}

TEST(GstPromises, AConnectionGoneWithWaitsPendingResumesThem) {
    ensureInitialised();
    GstPromise* handed = nullptr;
    auto out = std::make_shared<Outcome>();
    QCoro::Task<> running;
    {
        PendingPromises pending;
        running = awaitPromise(&pending, &handed, out);
    }
    drainLoop();
    EXPECT_EQ(out->resumes, 1);
    EXPECT_FALSE(out->replied);
    // webrtcbin's own reference ends later, as the stopped element lets go of its queue.
    gst_promise_unref(handed);
}

}  // namespace
}  // namespace vennari::webrtc::gst
