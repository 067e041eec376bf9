/*
 * Plays the ring, error and call-waiting tones by walking a list of timed steps on a separate
 * thread. A public call picks samples and a cadence, opens the output and starts the thread. The
 * _playing flag links the two sides: it is set before the thread starts, and once it is cleared
 * the next Check or Sleep ends the run. A tone that finishes by itself leaves its thread and open
 * device behind, so each start calls stopRing() first to collect them.
 */
#include "plugin/ring_player.h"

#include "plugin/debug_log.h"
#include "plugin/tone_synthesis.h"

namespace vennari_kit {

using S = CadenceStep;

// Two seconds of tone and three of silence: a ring starts every 5000 ms until a stop.
Cadence usRingCadence() {
    return {{{S::Check}},
            {{S::Write},
             {S::Sleep, 2000},
             {S::Check},
             {S::Reset},
             {S::Check},
             {S::Sleep, 3000},
             {S::Check}},
            true};
}

// A double ring: 500 ms on, 100 off, 500 on, 2000 off, so the pattern repeats every 3100 ms.
Cadence ukRingCadence() {
    return {{{S::Check}},
            {{S::Write},
             {S::Sleep, 500},
             {S::Check},
             {S::Reset},
             {S::Sleep, 100},
             {S::Check},
             {S::Write},
             {S::Sleep, 500},
             {S::Check},
             {S::Reset},
             {S::Check},
             {S::Sleep, 2000},
             {S::Check}},
            true};
}

Cadence errorToneCadence() {
    Cadence c;
    for (int pass = 0; pass < 3; ++pass) {
        c.body.insert(c.body.end(),
                      {{S::Check}, {S::Write}, {S::Sleep, 200}, {S::Check}, {S::Reset}});
        // No gap follows the third beep, so the tone lasts 3 x 200 + 2 x 100 = 800 ms before
        // Finish.
        if (pass < 2)
            c.body.push_back({S::Sleep, 100});
    }
    c.body.push_back({S::Finish});
    return c;
}

// Two 500 ms beeps with 500 ms between them, 1500 ms in all, played once.
Cadence callWaitingCadence() {
    return {{},
            {{S::Check},
             {S::Write},
             {S::Sleep, 500},
             {S::Check},
             {S::Reset},
             {S::Sleep, 500},
             {S::Check},
             {S::Write},
             {S::Sleep, 500},
             {S::Check},
             {S::Reset},
             {S::Finish}},
            false};
}

namespace {

// Each tone's samples are made once: a tone then starts without the few milliseconds of
// synthesis (the US ring-back is two seconds of samples).
const std::vector<int16_t>& toneSamples(int which) {
    // The first call synthesizes all four tones, whichever is asked for; later calls only look one
    // up.
    static const std::vector<int16_t> us =
        tones::stereoDualTone(tones::kUsRing[0], tones::kUsRing[1], tones::kUsRingBytes);
    static const std::vector<int16_t> uk =
        tones::stereoDualTone(tones::kUkRing[0], tones::kUkRing[1], tones::kUkRingBytes);
    static const std::vector<int16_t> error =
        tones::stereoTone(tones::kErrorTone, tones::kBeepBytes);
    static const std::vector<int16_t> waiting =
        tones::stereoTone(tones::kCallWaitingTone, tones::kBeepBytes);
    const std::vector<int16_t>* all[] = {&us, &uk, &error, &waiting};
    return *all[which];
}

}  // namespace

ToneRingPlayer::ToneRingPlayer(std::unique_ptr<ToneOutput> output) : _output(std::move(output)) {}

ToneRingPlayer::~ToneRingPlayer() {
    stopRing();
}

void ToneRingPlayer::startRing(const std::string& locale) {
    if (_playing.load())
        return;
    // Assigning to a std::thread that is still joinable terminates the program, so the thread of a
    // finished tone must be joined first.
    stopRing();
    // Any locale but this exact string gets the UK ring.
    const bool us = locale == "RingLocale.US";
    _ukCadence = !us;
    if (us) {
        play(Tone::Ring, toneSamples(0), usRingCadence());
    } else {
        play(Tone::Ring, toneSamples(1), ukRingCadence());
    }
}

void ToneRingPlayer::playErrorTone() {
    if (_playing.load())
        return;
    stopRing();
    play(Tone::Error, toneSamples(2), errorToneCadence());
}

void ToneRingPlayer::playCallWaitingTone() {
    if (_playing.load())
        return;
    stopRing();
    play(Tone::CallWaiting, toneSamples(3), callWaitingCadence());
}

void ToneRingPlayer::play(Tone tone, const std::vector<int16_t>& samples, Cadence cadence) {
    _deviceOpen = _output->open(samples);
    if (!_deviceOpen)
        return;  // nothing plays; the caller is not told
    _tone = tone;
    {
        std::lock_guard lock(_wakeMutex);
        // Must come before the thread starts, or the first Check would end the tone at once.
        _playing.store(true);
    }
    _thread = std::thread([this, cadence = std::move(cadence)] { run(cadence); });
}

void ToneRingPlayer::stopRing() {
    {
        // Without the lock the flag could change between the sleeper's test and its wait; the
        // notify would be missed and the join could last a whole 3000 ms pause.
        std::lock_guard lock(_wakeMutex);
        _playing.exchange(false);
    }
    _wake.notify_all();
    if (_thread.joinable())
        _thread.join();
    // Closed only after the join, so no step can reach a closed device. This also silences a tone
    // whose stop skipped its Reset.
    if (_deviceOpen) {
        _output->close();
        _deviceOpen = false;
    }
    _tone = Tone::None;
}

void ToneRingPlayer::setOutputDevice(const std::string& device) {
    if (!_output->select(device))
        return;
    // The ring goes on on the new device in the same cadence; a one-shot tone finishes where it
    // started and the next one uses the new device.
    if (_playing.load() && _tone == Tone::Ring) {
        // startRing() returns at once while _playing is set, so the ring must stop first; it then
        // starts its cadence from the beginning.
        stopRing();
        startRing(_ukCadence ? "RingLocale.UK" : "RingLocale.US");
    }
}

bool ToneRingPlayer::sleepFor(int ms) {
    std::unique_lock lock(_wakeMutex);
    // wait_for returns the predicate's value, so a spurious wake-up does not shorten the sleep and
    // a full timeout gives true.
    return !_wake.wait_for(lock, std::chrono::milliseconds(ms),
                           [this] { return !_playing.load(); });
}

void ToneRingPlayer::run(Cadence cadence) {
    auto runSteps = [this](const std::vector<CadenceStep>& steps) {
        for (const auto& step : steps) {
            switch (step.kind) {
                case S::Write:
                    _output->write();
                    break;
                case S::Reset:
                    _output->reset();
                    break;
                case S::Sleep:
                    if (!sleepFor(step.ms))
                        return false;
                    break;
                case S::Check:
                    if (!_playing.load())
                        return false;
                    break;
                case S::Finish:
                    // Lets the next tone start, as the start methods return early while this is
                    // set.
                    _playing.exchange(false);
                    return false;
            }
        }
        return true;
    };
    if (!runSteps(cadence.intro))
        return;
    do {
        // False means a stop or Finish, and either ends the thread even in a repeating cadence.
        if (!runSteps(cadence.body))
            return;
    } while (cadence.repeats);
}

}  // namespace vennari_kit
