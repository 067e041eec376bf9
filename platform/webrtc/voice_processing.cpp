#include "platform/webrtc/voice_processing.h"

// The module's options are told apart by the address of a static in a header template, which
// must be the library's own: with this build's hidden symbols ours would be another, and the
// module would never see the options set here.
#pragma GCC visibility push(default)
#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>
#pragma GCC visibility pop

#include <cstring>
#include <numeric>

namespace vennari::webrtc {
namespace {

// The capture and the reference come at 48 kHz and are processed at 16 kHz: the canceller and
// the noise suppressor's analysis work on the band below 8 kHz at any rate, and at 48 kHz the
// module splits and merges three bands for every 10 ms, a quarter of its work
// (docs/benchmarks.md).
constexpr int kCaptureRate = 48000;
constexpr int kProcessingRate = 16000;
constexpr size_t kPeriod = kProcessingRate / 100;  // the module works in 10 ms periods
constexpr int kCommon = std::gcd(kCaptureRate, kProcessingRate);
constexpr int kUp = kProcessingRate / kCommon, kDown = kCaptureRate / kCommon;

}  // namespace

struct VoiceProcessor::Module {
    std::unique_ptr<::webrtc::AudioProcessing> apm;
    ::webrtc::AudioFrame frame;

    // One period of `samples` into the frame.
    ::webrtc::AudioFrame* load(const int16_t* samples) {
        frame.sample_rate_hz_ = kProcessingRate;
        frame.num_channels_ = 1;
        frame.samples_per_channel_ = kPeriod;
        std::memcpy(frame.data_, samples, kPeriod * sizeof(int16_t));
        return &frame;
    }
};

VoiceProcessor::VoiceProcessor()
    : _inputDown(kUp, kDown), _referenceDown(kUp, kDown), _outputUp(kDown, kUp) {}

VoiceProcessor::~VoiceProcessor() = default;

std::unique_ptr<VoiceProcessor> VoiceProcessor::create(const VoiceProcessingSettings& settings,
                                                       std::string& why) {
    std::unique_ptr<VoiceProcessor> self(new VoiceProcessor);
    self->_module = std::make_unique<Module>();
    ::webrtc::Config config;
    // Gain control as a compressor with a limiter (up to 9 dB on a quiet voice, none above
    // -3 dBFS): no estimate of an analogue microphone volume, which nothing here would apply.
    config.Set<::webrtc::ExperimentalAgc>(new ::webrtc::ExperimentalAgc(false));
    // The reference and the microphone are two streams of the sound server, handed in as they
    // come with no delay reported: the canceller's own buffering aligns them, as the tests'
    // echo paths (100 ms) and a move of the output device show; the longer filter and the
    // delay estimator would double the canceller's work.
    config.Set<::webrtc::ExtendedFilter>(new ::webrtc::ExtendedFilter(false));
    config.Set<::webrtc::DelayAgnostic>(new ::webrtc::DelayAgnostic(false));
    self->_module->apm.reset(::webrtc::AudioProcessing::Create(config));
    auto* apm = self->_module->apm.get();
    if (!apm) {
        why = "the audio processing module could not be created";
        return nullptr;
    }
    ::webrtc::ProcessingConfig streams;
    for (auto& stream : streams.streams)
        stream = ::webrtc::StreamConfig(kProcessingRate, 1);
    if (const int error = apm->Initialize(streams); error != ::webrtc::AudioProcessing::kNoError) {
        why =
            "the audio processing module refused 16 kHz mono (error " + std::to_string(error) + ")";
        return nullptr;
    }
    using ::webrtc::AudioProcessing;
    const auto ok = [](int result) { return result == AudioProcessing::kNoError; };
    bool enabled = ok(apm->high_pass_filter()->Enable(true));
    if (settings.echoCancellation) {
        // The high level of the suppressor after the filter: at the moderate one a speaker's
        // echo comes back some 10 dB down only, which the far end still hears.
        enabled = enabled && ok(apm->echo_cancellation()->enable_drift_compensation(false)) &&
                  ok(apm->echo_cancellation()->set_suppression_level(
                      ::webrtc::EchoCancellation::kHighSuppression)) &&
                  ok(apm->echo_cancellation()->Enable(true));
        self->_cancelsEcho = true;
    }
    if (settings.noiseSuppression)
        enabled = enabled &&
                  ok(apm->noise_suppression()->set_level(::webrtc::NoiseSuppression::kModerate)) &&
                  ok(apm->noise_suppression()->Enable(true));
    if (settings.autoGainControl)
        enabled =
            enabled && ok(apm->gain_control()->set_mode(::webrtc::GainControl::kFixedDigital)) &&
            ok(apm->gain_control()->set_target_level_dbfs(3)) &&
            ok(apm->gain_control()->set_compression_gain_db(9)) &&
            ok(apm->gain_control()->enable_limiter(true)) && ok(apm->gain_control()->Enable(true));
    if (!enabled) {
        why = "the audio processing module refused its settings";
        return nullptr;
    }
    return self;
}

void VoiceProcessor::reference(const int16_t* samples, size_t count) {
    if (!_cancelsEcho)
        return;
    _referenceDown.convert(samples, count, _reference);
    size_t at = 0;
    for (; at + kPeriod <= _reference.size(); at += kPeriod)
        _module->apm->AnalyzeReverseStream(_module->load(_reference.data() + at));
    _reference.erase(_reference.begin(), _reference.begin() + long(at));
}

void VoiceProcessor::process(int16_t* samples, size_t count) {
    _inputDown.convert(samples, count, _input);
    size_t at = 0;
    for (; at + kPeriod <= _input.size(); at += kPeriod) {
        auto* apm = _module->apm.get();
        if (_cancelsEcho)
            apm->set_stream_delay_ms(0);
        ::webrtc::AudioFrame* frame = _module->load(_input.data() + at);
        // A period the module fails on goes on as recorded.
        apm->ProcessStream(frame);
        _processed.insert(_processed.end(), frame->data_, frame->data_ + kPeriod);
    }
    _input.erase(_input.begin(), _input.begin() + long(at));
    // Back at the capture's rate.
    if (!_processed.empty()) {
        _outputUp.convert(_processed.data(), _processed.size(), _output);
        _processed.clear();
    }
    if (_output.size() < count)
        return;  // not processed (yet): the frame goes on as recorded
    std::memcpy(samples, _output.data(), count * sizeof(int16_t));
    _output.erase(_output.begin(), _output.begin() + long(count));
}

}  // namespace vennari::webrtc
