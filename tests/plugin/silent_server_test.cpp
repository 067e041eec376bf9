// A sound server that accepts the connection and then never answers must not hang the caller:
// every request to the server is bounded, and the players then simply play nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "plugin/dtmf_player.h"
#include "plugin/platform_outputs.h"
#include "plugin/ring_player.h"

namespace vennari_kit::testing {
namespace {

TEST(SilentSoundServer, PlayersGiveUpInsteadOfWaitingForever) {
    const char* bin = std::getenv("VENNARI_BINARY_DIR");
    const std::string path =
        std::string(bin ? bin : "/tmp") + "/tests/silent-" + std::to_string(getpid()) + ".sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    unlink(path.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 4), 0);  // connections queue up and are never served
    setenv("PULSE_SERVER", ("unix:" + path).c_str(), 1);

    ToneRingPlayer ring(makePlatformToneOutput());
    ring.startRing("RingLocale.US");
    EXPECT_FALSE(ring.playing());
    ring.stopRing();

    close(listener);
    unlink(path.c_str());
}

}  // namespace
}  // namespace vennari_kit::testing
