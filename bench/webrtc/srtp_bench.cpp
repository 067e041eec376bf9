// One audio packet (12-octet header, 160-octet payload) protected and unprotected per
// iteration, AES_CM_128_HMAC_SHA1_80: first with libsrtp's stock primitives, then with ours
// (which replace them for the rest of the process, so the stock cases must run first).
#include <benchmark/benchmark.h>
#include <srtp2/srtp.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/webrtc/srtp_crypto.h"

namespace {

// Kept across runs because the benchmark library may call roundTrip several times per case; the
// switch is made once.
bool installed = false;

struct Pair {
    srtp_t sender = nullptr, receiver = nullptr;
    // 16 octets of AES key followed by 14 of salt.
    std::array<uint8_t, 30> key{};
    Pair() {
        for (size_t i = 0; i < key.size(); ++i)
            key[i] = static_cast<uint8_t>(i * 13 + 1);
        for (const bool inbound : {false, true}) {
            srtp_policy_t policy{};
            srtp_crypto_policy_set_rtp_default(&policy.rtp);
            srtp_crypto_policy_set_rtcp_default(&policy.rtcp);
            // The sender is bound to one SSRC, which must match the octets roundTrip writes at
            // offset 8; the receiver accepts whichever arrives.
            policy.ssrc.type = inbound ? ssrc_any_inbound : ssrc_specific;
            policy.ssrc.value = 0x01020304;
            policy.key = key.data();
            policy.window_size = 128;
            srtp_create(inbound ? &receiver : &sender, &policy);
        }
    }
    ~Pair() {
        srtp_dealloc(sender);
        srtp_dealloc(receiver);
    }
};

void roundTrip(benchmark::State& state) {
    static const bool init = srtp_init() == srtp_err_status_ok;
    (void)init;
    const bool ours = state.range(0) == 1;
    if (ours && !installed) {
        if (!vennari::webrtc::installSrtpCrypto().empty()) {
            state.SkipWithError("our primitives were refused");
            return;
        }
        installed = true;
    }
    if (!ours && installed) {
        state.SkipWithError("the stock primitives are gone: run these cases first");
        return;
    }
    // Created after the switch, since a session takes its primitives when it is created.
    Pair pair;
    // srtp_protect appends its tag in place, so the buffer needs room behind the payload.
    std::vector<uint8_t> packet(12 + 160 + SRTP_MAX_TRAILER_LEN, 0x5a);
    uint16_t seq = 1;
    for (auto _ : state) {
        packet[0] = 0x80;
        packet[1] = 111;
        // Each packet needs a new sequence number, or the replay check refuses it. After 65535 it
        // wraps to 0, which libsrtp counts as a rollover.
        packet[2] = static_cast<uint8_t>(seq >> 8);
        packet[3] = static_cast<uint8_t>(seq++);
        const uint8_t ssrc[] = {1, 2, 3, 4};
        std::memcpy(packet.data() + 8, ssrc, 4);
        // Both calls update the length: 172 grows to 182 with the 10-octet tag, then returns to
        // 172.
        int length = 12 + 160;
        if (srtp_protect(pair.sender, packet.data(), &length) != srtp_err_status_ok ||
            srtp_unprotect(pair.receiver, packet.data(), &length) != srtp_err_status_ok) {
            state.SkipWithError("a packet did not come back");
            return;
        }
        benchmark::DoNotOptimize(packet.data());
    }
}

// Cases run in the order registered, so 0 (stock) must stay ahead of 1.
BENCHMARK(roundTrip)->ArgName("ours")->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
