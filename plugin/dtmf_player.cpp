/*
 * Plays one key tone at a time: startTone ends the previous tone, looks up the key's frequency
 * pair and hands a synthesised buffer to the output. _playing is true only while there is a buffer
 * for stopTone to release.
 */
#include "plugin/dtmf_player.h"

#include "plugin/tone_synthesis.h"

namespace vennari_kit {

ToneDtmfPlayer::ToneDtmfPlayer(std::unique_ptr<DtmfOutput> output) : _output(std::move(output)) {
    _output->ensureDevice();
}

ToneDtmfPlayer::~ToneDtmfPlayer() {
    stopTone();
}

void ToneDtmfPlayer::startTone(const std::string& key) {
    stopTone();
    // An unknown key still silences the previous tone.
    const auto* pair = tones::dtmfFrequencies(key);
    if (!pair)
        return;
    if (!_output->ensureDevice())
        return;
    _playing = _output->play(tones::monoDualTone(pair->low, pair->high, tones::kDtmfSamples));
}

void ToneDtmfPlayer::stopTone() {
    if (!_playing)
        return;
    _output->stop();
    _playing = false;
}

void ToneDtmfPlayer::setOutputDevice(const std::string& device) {
    stopTone();
    _output->select(device);
}

}  // namespace vennari_kit
