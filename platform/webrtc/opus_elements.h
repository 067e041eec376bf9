// Opus for a call's audio as two GStreamer elements of our own over libopus's single-stream API.
// A call carries one mono 48 kHz stream each way. GStreamer's Opus elements go through the
// multistream API, which sizes its decoders on every packet and so runs libopus's CPU detection
// (`cpuid`, which traps to the host on a virtual machine) each time, and through the audio codec
// base classes' per-frame bookkeeping; these do neither.
#pragma once

#include <cstdint>
#include <functional>

typedef struct _GstElement GstElement;

namespace vennari::webrtc {

// A call's audio as the capture sends it to the encoder and the decoder gives it to the sink.
inline constexpr const char* kCallAudioCaps =
    "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

// S16LE 48 kHz mono in, in blocks of any size; 20 ms Opus frames out (audio/x-opus, one channel,
// mapping family 0), each stamped with the time of its first sample. CELT only (restricted low
// delay): full-band speech at a third of the CPU the speech modes take, 4 ms less look-ahead,
// and nothing here uses SILK's in-band FEC. 64 kbit/s constrained VBR, complexity 5.
// Serialized events pass on in order with the frames already made. Null if libopus fails.
GstElement* makeOpusEncoder();

// Opus in RTP (the jitter buffer's output, no depayloader) in, S16LE 48 kHz mono out, whatever
// the sender's channel count; packets of another payload type than the caps name are left out.
// A packet the jitter buffer reports lost ("GstRTPPacketLost") is concealed for up to 120 ms,
// beyond which concealment is silence and would only delay what follows; `concealed` hears of
// each concealed block's sample count, on the streaming thread.
GstElement* makeOpusDecoder(std::function<void(uint64_t samples)> concealed);

}  // namespace vennari::webrtc
