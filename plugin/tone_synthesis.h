// Sample synthesis of every tone the plug-in plays, shared by both platform back-ends. Pure
// functions: any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vennari_kit::tones {

inline constexpr int kSampleRate = 44100;
// The exact constant the tone tables were tuned with; std::numbers::pi * 2 differs in the last bit.
inline constexpr double kTwoPi = 6.283185307179586;

// Call-progress tones: 16-bit stereo PCM, the same sample in both channels, 4 bytes a frame.
inline constexpr uint32_t kUsRingBytes = 352800;  // 2.0 s
inline constexpr uint32_t kUkRingBytes = 88200;   // 0.5 s
inline constexpr uint32_t kBeepBytes = 35280;     // 0.2 s
inline constexpr double kUsRing[2] = {440.0, 480.0};
inline constexpr double kUkRing[2] = {400.0, 450.0};
inline constexpr double kErrorTone = 408.0;
inline constexpr double kCallWaitingTone = 440.0;

// DTMF: 16-bit mono PCM, 100 ms.
inline constexpr uint32_t kDtmfSamples = 4410;

// Reconnection ping: 32-bit float stereo, 80 ms of 2000 Hz.
inline constexpr uint32_t kPingFrames = 3528;
inline constexpr uint32_t kPingBytes = kPingFrames * 2 * sizeof(float);

// Interleaved stereo frames filling `bytes` bytes: (sin f1 + sin f2) * 0.25 * 32767, truncated.
std::vector<int16_t> stereoDualTone(double f1, double f2, uint32_t bytes);
// Interleaved stereo frames of one frequency: sin f * 0.25 * 32767, truncated.
std::vector<int16_t> stereoTone(double f, uint32_t bytes);
// Mono samples of a DTMF pair.
std::vector<int16_t> monoDualTone(double low, double high, uint32_t samples);
// The ping with its 10 ms linear rise and fall, the same value in both channels.
std::vector<float> pingSamples();

struct DtmfPair {
    double low;
    double high;
};
// The twelve keys of the telephone keypad; null for anything else (A-D, longer texts, "").
const DtmfPair* dtmfFrequencies(const std::string& key);

}  // namespace vennari_kit::tones
