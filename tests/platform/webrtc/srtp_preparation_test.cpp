// SRTP readied on a thread of its own, and a process that ends while that thread still runs:
// it ends cleanly, with our ciphers handed over, whenever in the preparation it ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/webrtc/gst_support.h"

namespace vennari::webrtc::gst {
namespace {

TEST(SrtpPreparation, AProcessEndingWhileItRunsExitsCleanlyWithOurCiphers) {
    // Each case a process of its own, started afresh: the preparation runs once a process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The plug-in's load, libsrtp's self-tests and the hand-over take some tens of milliseconds
    // (about 30 here; processes that ended 14-24 ms in crashed or kept libsrtp's ciphers): the
    // processes end every other millisecond over them, and after them.
    for (int ms = 0; ms <= 50; ms += 2) {
        EXPECT_EXIT(
            {
                prepareSrtp();
                // fixed wait: the point in the preparation at which the process ends.
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                std::exit(0);
            },
            testing::ExitedWithCode(0),
            testing::Not(testing::HasSubstr("keeps libsrtp's own ciphers")))
            << "the process ended " << ms << " ms after the preparation began";
    }
}

}  // namespace
}  // namespace vennari::webrtc::gst
