// Call sessions: audio devices, local tracks, mute, outbound gating and audio statistics.
#include <algorithm>
#include <cmath>
#include <vector>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/sip/rtc_session/device_preference.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/ua.h"
#include "platform/webrtc/webrtc_platform.h"

namespace vennari::sip {

// The helpers below reach the session's own steps through this one friend.
struct MediaSteps {
    // A class declared in a header cannot name helpers from this file's unnamed namespace as
    // friends, so they go through this named struct.
    static QCoro::Task<> setDesktopOutboundGated(RTCSession& s, bool gated) {
        return s._setDesktopOutboundGated(gated);
    }
    static std::string fmtLevel(std::optional<double> value) { return RTCSession::fmtLevel(value); }
};

namespace {

const QString kAudio = QStringLiteral("audio");

// False for a missing track too. A gated sender has had its track taken away and so does not count
// as audio here, which is why the gating remembers senders by their ids.
bool isAudio(const std::shared_ptr<webrtc::MediaStreamTrack>& track) {
    return track && track->kind() == kAudio;
}

// None once the session's user agent is gone.
webrtc::MediaDevices* devicesOf(UA* ua) {
    auto* platform = ua ? ua->webrtcPlatform() : nullptr;
    return platform ? &platform->mediaDevices() : nullptr;
}

// The audio device modules whose capture the aggregate mute last reached. The application has
// one platform, which outlives every session; they are remembered so that the closing of the
// last session can still lift the mute. A process with several user agents on platforms of
// their own (a test bench's two phones) has several, and the mute reaches each.
std::vector<webrtc::MediaDevices*>& lastMicrophones() {
    static std::vector<webrtc::MediaDevices*> devices;
    return devices;
}

std::string errorText(const std::exception& error) {
    return error.what();
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string boolText(bool value) {
    return value ? "true" : "false";
}

// Matches audio reports of the given type only. The kind is tested for being a string before it is
// read, so an odd report is skipped instead of throwing.
bool isKind(const webrtc::StatsReport& report, const char* type) {
    if (report.type != QLatin1String(type))
        return false;
    auto kind = report.values.find("kind");
    return kind != report.values.end() && kind->is_string() && kind->get<std::string>() == "audio";
}

// Sums of report members; a member that is missing or not a number is skipped.
struct IntSum {
    // Stays empty until a first number is added, so that "never reported" can be told from a sum
    // of zero.
    std::optional<std::int64_t> value;
    void add(const Json& values, const char* key) {
        auto it = values.find(key);
        if (it == values.end() || !it->is_number())
            return;
        // A number that arrives as floating point is cut to its whole part before it is added:
        // 12.9 counts as 12.
        value = value.value_or(0) + (it->is_number_float()
                                         ? static_cast<std::int64_t>(it->get<double>())
                                         : it->get<std::int64_t>());
    }
};
struct DoubleSum {
    std::optional<double> value;
    void add(const Json& values, const char* key) {
        auto it = values.find(key);
        if (it == values.end() || !it->is_number())
            return;
        // Whole numbers are taken as well and converted, as the test above accepts a number of
        // either form.
        value = value.value_or(0.0) + it->get<double>();
    }
};
// For values such as a level, which cannot be added up across streams: the last report that has a
// number wins, and one without it leaves the earlier value in place.
void keepLast(std::optional<double>& last, const Json& values, const char* key) {
    auto it = values.find(key);
    if (it != values.end() && it->is_number())
        last = it->get<double>();
}

template <class T>
void putIf(Json& out, const char* key, const std::optional<T>& value) {
    // A value that was not reported leaves its key out altogether, so readers test for the key and
    // meet neither a null nor a made-up zero.
    if (value)
        out[key] = *value;
}

// The statistics of a call's connection: none without a connection or where reading fails
// (logged as `failureLine` and the error). The sums over them read only members whose type
// they have checked, so no reports give what a failed reading must: no values.
QCoro::Task<std::vector<webrtc::StatsReport>> readStats(std::shared_ptr<webrtc::PeerConnection> pc,
                                                        std::string failureLine) {
    // The connection is taken by value, so the coroutine keeps it alive through the wait even if
    // the session lets go of it meanwhile.
    std::vector<webrtc::StatsReport> reports;
    if (!pc)
        co_return reports;
    try {
        auto reading = pc->getStats();
        reports = co_await std::move(reading);
    } catch (const std::exception& error) {
        Log::e(failureLine + errorText(error));
    }
    co_return reports;
}

// An audio endpoint's state; none without devices or where the mixer cannot read it.
QCoro::Task<std::optional<webrtc::AudioEndpointState>> endpointState(webrtc::MediaDevices* devices,
                                                                     bool output,
                                                                     QString deviceId) {
    // The three outcomes stay apart for describeEndpoint: no state when reading failed, a state
    // that is not found, and a readable one.
    std::optional<webrtc::AudioEndpointState> state;
    if (!devices)
        co_return state;
    try {
        auto reading =
            output ? devices->outputEndpointState(deviceId) : devices->inputEndpointState(deviceId);
        state = co_await std::move(reading);
    } catch (const std::exception&) {
        state.reset();  // an endpoint the mixer cannot read is described as unavailable
    }
    co_return state;
}

// Runs a gating pass without waiting for it; an error it ends with is logged.
QCoro::Task<> runGatingPass(std::shared_ptr<RTCSession> keep, RTCSession* session, bool gated) {
    try {
        co_await MediaSteps::setDesktopOutboundGated(*session, gated);
    } catch (const std::exception& error) {
        Log::e("RTCSession: outbound gating failed: " + errorText(error));
    }
    (void)keep;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Tracks
// ---------------------------------------------------------------------------------------------

QCoro::Task<bool> RTCSession::refreshAudioTracks() {
    Log::d("RTCSession: 🔄 refreshAudioTracks() - Getting NEW audio track via getUserMedia...");
    // lock() gives an empty pointer when no shared_ptr owns the session, where shared_from_this()
    // would throw.
    auto self = weak_from_this().lock();
    // Kept as a copy so that, after the wait for the microphone, it can be compared with the
    // session's current connection.
    auto pc = _connection;
    if (!pc) {
        sipLogger().w(
            "RTCSession: ⚠️ refreshAudioTracks - No peer connection, cannot refresh tracks");
        co_return false;
    }
    try {
        std::vector<std::shared_ptr<webrtc::RtpSender>> audioSenders;
        for (auto& sender : pc->getSenders())
            if (isAudio(sender->track()))
                audioSenders.push_back(sender);
        // A gated sender carries no track and is not found here, so the microphone is not opened
        // when the audio senders are all gated.
        if (audioSenders.empty()) {
            sipLogger().w("RTCSession: ⚠️ No audio senders found, cannot refresh tracks");
            co_return false;
        }
        Log::d("RTCSession: 🔄 Found " + std::to_string(audioSenders.size()) +
               " audio sender(s), getting new audio track...");
        auto sender = audioSenders.front();
        auto oldTrack = sender->track();
        const std::string oldId = oldTrack ? oldTrack->id().toStdString() : "null";

        auto* devices = devicesOf(_ua);
        if (!devices)
            throw webrtc::WebRtcError(QStringLiteral("NotFoundError"),
                                      QStringLiteral("no media devices"));
        Log::d(
            "RTCSession: 🎤 Calling getUserMedia() to get fresh audio from current input device...");
        webrtc::MediaConstraints constraints;
        constraints.audio = true;
        constraints.video = false;
        auto stream = co_await devices->getUserMedia(constraints);
        if (_status == RtcSessionState::terminated || _connection != pc) {
            // The call ended while the microphone opened: the capture is nobody's.
            stream->dispose();
            co_return false;
        }
        auto tracks = stream->audioTracks();
        if (tracks.empty()) {
            Log::e("RTCSession: ❌ getUserMedia returned no audio tracks!");
            // A stream that cannot be used is disposed before leaving, or its capture would stay
            // open with no owner.
            stream->dispose();
            co_return false;
        }
        auto newTrack = tracks.front();
        const std::string newId = newTrack->id().toStdString();
        Log::d("RTCSession: ✅ Got new audio track: " + newId);
        newTrack->setEnabled(true);
        Log::d("RTCSession: 🔄 Replacing track in sender (old: " + oldId + ", new: " + newId +
               ")...");
        // Swapping the track in the sender needs no new offer, so the peer notices no
        // renegotiation.
        co_await sender->replaceTrack(newTrack);
        Log::d("RTCSession: ✅ Successfully replaced track in sender");

        if (oldTrack) {
            Log::d("RTCSession: 🛑 Stopping old track: " + oldId);
            // Stopped after the swap, so that the sender does not hold a stopped track in between.
            oldTrack->stop();
        }
        // Only the first audio track is sent. Others that came with the stream are stopped, as
        // nothing else would use them.
        for (auto& track : stream->tracks())
            if (track != newTrack)
                track->stop();
        auto previous = _localMediaStream;
        _localMediaStream = stream;
        _localMediaStreamLocallyGenerated = true;
        // The previous stream is released last, once the session already points to the new one. An
        // error from that is ignored, because the swap itself has succeeded.
        if (previous && previous != stream) {
            try {
                previous->dispose();
            } catch (const std::exception&) {
            }
        }
        Log::d(
            "RTCSession: ✅ refreshAudioTracks() - Successfully replaced audio track with fresh "
            "input");
        co_return true;
    } catch (const std::exception& error) {
        Log::e("RTCSession: ❌ refreshAudioTracks() failed: " + errorText(error));
        sipLogger().w("RTCSession: ⚠️ Falling back to toggling track enabled state...");
        // The fallback keeps the existing tracks and leaves them enabled, whatever their state was
        // before.
        if (_localMediaStream) {
            for (auto& track : _localMediaStream->audioTracks()) {
                track->setEnabled(false);
                track->setEnabled(true);
            }
        }
        co_return false;
    }
}

// ---------------------------------------------------------------------------------------------
// Devices
// ---------------------------------------------------------------------------------------------

DevicePreferenceReader& devicePreferenceReader() {
    static DevicePreferenceReader reader;
    return reader;
}

QCoro::Task<std::optional<std::string>> readDevicePreference() {
    auto& reader = devicePreferenceReader();
    if (!reader)
        co_return std::nullopt;
    co_return co_await reader();
}

// Finds the ids for two device names in one pass over the list. An error returns both ids empty,
// even if one had been found before it.
QCoro::Task<std::pair<std::optional<std::string>, std::optional<std::string>>>
RTCSession::getWebRTCDeviceIds(std::string inputName, std::string outputName) {
    using Ids = std::pair<std::optional<std::string>, std::optional<std::string>>;
    auto self = weak_from_this().lock();
    std::optional<std::string> inputId;
    std::optional<std::string> outputId;
    try {
        auto* devices = devicesOf(_ua);
        if (!devices)
            throw webrtc::WebRtcError(QStringLiteral("NotFoundError"),
                                      QStringLiteral("no media devices"));
        const auto list = co_await devices->enumerateDevices();
        for (const auto& device : list) {
            const std::string label = device.label.toStdString();
            const std::string id = device.deviceId.toStdString();
            const bool input = device.kind == QLatin1String("audioinput");
            const bool output = device.kind == QLatin1String("audiooutput");
            // An exact match replaces an earlier partial one. For the name "Headset Mic" and a
            // list of "Headset" and then "Headset Mic", the first is taken as a partial match and
            // the second takes its place. In the reverse order the exact match stays, since
            // partial matches are tried only while no id is set.
            if (input && label == inputName)
                inputId = id;
            if (output && label == outputName)
                outputId = id;
            // Either text may contain the other, as the stored name can be longer or shorter than
            // the label the platform reports.
            if (!inputId && input && (contains(label, inputName) || contains(inputName, label))) {
                inputId = id;
                Log::printWrapped("Partial input match: " + label + " -> " + id);
            }
            if (!outputId && output &&
                (contains(label, outputName) || contains(outputName, label))) {
                outputId = id;
                Log::printWrapped("Partial output match: " + label + " -> " + id);
            }
        }
        if (!inputId)
            Log::printWrapped("⚠️ No WebRTC input device found for: " + inputName);
        if (!outputId)
            Log::printWrapped("⚠️ No WebRTC output device found for: " + outputName);
        co_return Ids{inputId, outputId};
    } catch (const std::exception& error) {
        Log::printWrapped("❌ Error getting WebRTC devices: " + errorText(error));
        co_return Ids{};
    }
}

// Selects the stored output and input devices again. Without a stored preference it does nothing.
// Settings that cannot be read and a failed selection end it with an exception, which the caller
// has to handle.
QCoro::Task<> RTCSession::reapplyAudioDeviceIds() {
    auto self = weak_from_this().lock();
    auto reading = readDevicePreference();
    const std::optional<std::string> preference = co_await std::move(reading);
    if (!preference)
        co_return;

    // Throws the decoding error for text that is not JSON, and a type error for another shape.
    const Json settings = Json::parse(*preference);
    if (!settings.is_object())
        throw SipTypeError("audio settings are not a JSON object: " + *preference);
    // A missing or null entry counts as an empty name, while an entry of another type is an error.
    auto textEntry = [&settings](const char* key) -> std::string {
        auto it = settings.find(key);
        if (it == settings.end() || it->is_null())
            return {};
        if (!it->is_string())
            throw SipTypeError(std::string("audio settings: \"") + key + "\" is not a text");
        return it->get<std::string>();
    };
    const std::string outputDevice = textEntry("outputDevice");
    const std::string inputDevice = textEntry("inputDevice");
    // Both names are needed, so a preference for just one device changes nothing. An empty name
    // must not reach the search either, because every label contains the empty text and the first
    // device would match.
    if (outputDevice.empty() || inputDevice.empty())
        co_return;

    const auto [inputId, outputId] = co_await getWebRTCDeviceIds(inputDevice, outputDevice);
    // Looked up again because the search has waited in between and the user agent may have gone.
    // When the search failed, both ids are empty and neither block below runs.
    auto* devices = devicesOf(_ua);
    if (!devices)
        co_return;

    // The comparison is left out when the first reading gave nothing, which describeEndpoint uses
    // for a state that could not be read.
    auto describeChange = [](const std::string& id, const std::string& before,
                             const std::string& after) {
        std::string line = id;
        if (!before.empty())
            line += " — endpoint before[" + before + "] after[" + after + "]";
        return line;
    };
    if (outputId && !outputId->empty()) {
        // The endpoint is described before and after the selection, so the log shows whether
        // selecting it changed its level or mute.
        const std::string before = co_await describeOutputEndpoint(*outputId);
        co_await devices->selectAudioOutput(QString::fromStdString(*outputId));
        // Stored only after the selection has succeeded. If that throws, the session still names
        // the device chosen before.
        _selectedOutputDeviceId = *outputId;
        const std::string after = co_await describeOutputEndpoint(*outputId);
        Log::d("RTCSession: selectAudioOutput: " + describeChange(*outputId, before, after));
        reportAppEvent("call audio output " + *outputId);
    }
    if (inputId && !inputId->empty()) {
        const std::string before = co_await describeInputEndpoint(*inputId);
        co_await devices->selectAudioInput(QString::fromStdString(*inputId));
        // As for the output, the stored id follows a successful selection, and
        // describeSelectedAudioEndpoints reads it later.
        _selectedInputDeviceId = *inputId;
        const std::string after = co_await describeInputEndpoint(*inputId);
        Log::d("RTCSession: selectAudioInput: " + describeChange(*inputId, before, after));
    }
}

// Turns a level from 0 to 1 into a rounded percentage: 0.426 becomes "43%". Missing, negative and
// infinite values give "n/a".
std::string RTCSession::fmtLevel(std::optional<double> value) {
    // Written as a negated comparison because any comparison with NaN is false, so NaN ends here
    // together with the negative values.
    if (!value || !(*value >= 0.0) || !std::isfinite(*value))
        return "n/a";
    return std::to_string(std::llround(*value * 100.0)) + "%";
}

namespace {

// An empty text means that the state could not be read, which differs from "not found". A readable
// endpoint gives a text such as "level=43% muted=false".
std::string describeEndpoint(const std::optional<webrtc::AudioEndpointState>& state) {
    if (!state)
        return {};
    if (!state->found)
        return "not found";
    return "level=" + MediaSteps::fmtLevel(state->level) +
           " muted=" + (state->muteKnown ? boolText(state->muted) : "n/a");
}

}  // namespace

// The id is taken by value, so the coroutine owns it through the wait and the caller's text may
// go.
QCoro::Task<std::string> RTCSession::describeInputEndpoint(std::string deviceId) {
    auto self = weak_from_this().lock();
    auto reading = endpointState(devicesOf(_ua), false, QString::fromStdString(deviceId));
    const auto state = co_await std::move(reading);
    co_return describeEndpoint(state);
}

QCoro::Task<std::string> RTCSession::describeOutputEndpoint(std::string deviceId) {
    auto self = weak_from_this().lock();
    auto reading = endpointState(devicesOf(_ua), true, QString::fromStdString(deviceId));
    const auto state = co_await std::move(reading);
    std::string text = describeEndpoint(state);
    // The session details below come from the state, so a missing or unknown endpoint stops at the
    // plain text.
    if (!state || !state->found)
        co_return text;
    // A negative count is treated like a missing one and printed as "n/a".
    const std::optional<int> count = state->sessionCount && *state->sessionCount >= 0
                                         ? state->sessionCount
                                         : std::optional<int>{};
    text += " appSessions=" + (count ? std::to_string(*count) : std::string("n/a"));
    // Mute and level of the application's own sessions are added only if there is at least one. A
    // count of 0 ends with "appSessions=0", while a count of 1 can end with "appSessions=1
    // sessionMuted=false sessionMinLevel=100%".
    if (count && *count >= 1) {
        text += " sessionMuted=" +
                (state->sessionMuted ? boolText(*state->sessionMuted) : std::string("n/a"));
        text += " sessionMinLevel=" + fmtLevel(state->sessionMinLevel);
    }
    co_return text;
}

// Covers the devices recorded by reapplyAudioDeviceIds and gives "output[...] input[...]". A
// device that was not selected is left out, so the text is empty when neither was.
QCoro::Task<std::string> RTCSession::describeSelectedAudioEndpoints() {
    auto self = weak_from_this().lock();
    std::vector<std::string> parts;
    if (_selectedOutputDeviceId)
        parts.push_back("output[" + co_await describeOutputEndpoint(*_selectedOutputDeviceId) +
                        "]");
    if (_selectedInputDeviceId)
        parts.push_back("input[" + co_await describeInputEndpoint(*_selectedInputDeviceId) + "]");
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : " ") + part;
    co_return text;
}

// ---------------------------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------------------------

QCoro::Task<Json> RTCSession::inboundAudioStats() {
    auto self = weak_from_this().lock();
    auto reading = readStats(_connection, "RTCSession: Error reading inbound audio stats: ");
    const auto reports = co_await std::move(reading);
    std::optional<double> audioLevel;
    IntSum bytesReceived, concealedSamples, packetsReceived, playoutSamples;
    DoubleSum totalAudioEnergy;
    for (const auto& report : reports) {
        if (isKind(report, "inbound-rtp")) {
            packetsReceived.add(report.values, "packetsReceived");
            bytesReceived.add(report.values, "bytesReceived");
            concealedSamples.add(report.values, "concealedSamples");
            totalAudioEnergy.add(report.values, "totalAudioEnergy");
            keepLast(audioLevel, report.values, "audioLevel");
        } else if (isKind(report, "media-playout")) {
            playoutSamples.add(report.values, "totalSamplesCount");
        }
    }
    Json out = Json::object();
    putIf(out, "audioLevel", audioLevel);
    putIf(out, "bytesReceived", bytesReceived.value);
    putIf(out, "concealedSamples", concealedSamples.value);
    putIf(out, "packetsReceived", packetsReceived.value);
    putIf(out, "playoutSamples", playoutSamples.value);
    putIf(out, "totalAudioEnergy", totalAudioEnergy.value);
    co_return out;
}

// Reads the media-source reports, which describe the captured track ahead of encoding and sending.
// They can show sound from the microphone even if nothing reaches the network.
QCoro::Task<Json> RTCSession::outboundAudioCaptureStats() {
    auto self = weak_from_this().lock();
    auto reading =
        readStats(_connection, "RTCSession: Error reading outbound audio capture stats: ");
    const auto reports = co_await std::move(reading);
    std::optional<double> audioLevel;
    DoubleSum totalAudioEnergy;
    for (const auto& report : reports) {
        if (!isKind(report, "media-source"))
            continue;
        totalAudioEnergy.add(report.values, "totalAudioEnergy");
        keepLast(audioLevel, report.values, "audioLevel");
    }
    Json out = Json::object();
    putIf(out, "audioLevel", audioLevel);
    putIf(out, "totalAudioEnergy", totalAudioEnergy.value);
    co_return out;
}

namespace {

// One counter summed over the outbound RTP streams; none when there is no such stream.
std::optional<std::int64_t> outboundTotal(const std::vector<webrtc::StatsReport>& reports,
                                          const char* counter) {
    std::optional<std::int64_t> total;
    for (const auto& report : reports) {
        if (!isKind(report, "outbound-rtp"))
            continue;
        IntSum value;
        value.add(report.values, counter);
        // A stream without the counter adds 0 but still makes the total present. One stream that
        // lacks it gives 0, two streams with 300 and nothing give 300, and no stream at all gives
        // none.
        total = total.value_or(0) + value.value.value_or(0);
    }
    return total;
}

}  // namespace

// Empty when there is no connection, when reading failed or when no audio is being sent as a
// stream, so a caller cannot take it for zero bytes.
QCoro::Task<std::optional<std::int64_t>> RTCSession::outboundAudioBytesSent() {
    auto self = weak_from_this().lock();
    auto reading = readStats(_connection, "RTCSession: Error reading outbound audio bytesSent: ");
    const auto reports = co_await std::move(reading);
    co_return outboundTotal(reports, "bytesSent");
}

QCoro::Task<std::optional<std::int64_t>> RTCSession::outboundAudioPacketsSent() {
    auto self = weak_from_this().lock();
    auto reading = readStats(_connection, "RTCSession: Error reading outbound audio packetsSent: ");
    const auto reports = co_await std::move(reading);
    co_return outboundTotal(reports, "packetsSent");
}

// Only writes to the log and changes nothing. An error from listing the senders is logged instead
// of thrown, so it can be called in the middle of other steps.
void RTCSession::logSenderTrackIds(const std::string& tag) {
    const std::string head = "RTCSession: sender tracks @" + tag + " — ";
    auto pc = _connection;
    if (!pc) {
        Log::d(head + "no peer connection");
        return;
    }
    std::vector<std::shared_ptr<webrtc::RtpSender>> senders;
    try {
        senders = pc->getSenders();
    } catch (const std::exception& error) {
        Log::d(head + "getSenders failed: " + errorText(error));
        return;
    }
    const std::string streamId = _localMediaStream ? _localMediaStream->id().toStdString() : "null";
    std::string entries;
    for (const auto& sender : senders) {
        auto track = sender->track();
        // A gated sender has no track and is skipped, so "no audio senders" can also mean that
        // they are gated.
        if (!isAudio(track))
            continue;
        const std::string trackId = track->id().toStdString();
        const std::string enabled = boolText(track->enabled());
        if (!entries.empty())
            entries += ", ";
        entries += trackId + "(enabled=" + enabled + "), " + trackId + "(enabled=" + enabled +
                   "); localStream=" + streamId;
    }
    Log::d(head + (entries.empty() ? std::string("no audio senders") : entries));
}

// ---------------------------------------------------------------------------------------------
// The shared microphone: aggregate mute and per-session gating
// ---------------------------------------------------------------------------------------------

void RTCSession::adoptMediaForTesting(std::shared_ptr<webrtc::PeerConnection> connection,
                                      std::shared_ptr<webrtc::MediaStream> stream,
                                      std::vector<std::shared_ptr<webrtc::RtpSender>> senders) {
    _connection = std::move(connection);
    _localMediaStream = std::move(stream);
    _rtpSenders = std::move(senders);
}

// Empty means that the session has no entry in the table, which is different from an entry that
// asks for sound.
std::optional<bool> RTCSession::outboundSilenceIntent() const {
    const auto& intents = _desktopOutboundSilenceIntent();
    // The cast is needed only because the table's keys are non-const pointers. The key is compared
    // and the session is not changed.
    auto it = intents.find(const_cast<RTCSession*>(this));
    return it == intents.end() ? std::nullopt : std::optional<bool>(it->second);
}

// One table for all sessions, with true for a session that wants to be silent. The keys are plain
// pointers that _applyDesktopAggregateMicMute follows, so an entry has to be removed before its
// session is destroyed. Nothing here locks the table, so the sessions must use it from one thread.
std::map<RTCSession*, bool>& RTCSession::_desktopOutboundSilenceIntent() {
    static std::map<RTCSession*, bool> table;
    return table;
}

// Settles a microphone that several calls share. If all calls want silence, the capture itself is
// muted and no sender is gated. If A wants silence and B does not, the capture stays open for B
// and only A is gated. Must run after each change to the table, and returns whether the capture is
// to be muted.
bool RTCSession::_applyDesktopAggregateMicMute() {
    auto& intents = _desktopOutboundSilenceIntent();
    // The test for an empty table is needed because all_of is true for no entries, which would
    // mute the microphone after the last call.
    const bool allMuted =
        !intents.empty() &&
        std::all_of(intents.begin(), intents.end(), [](const auto& entry) { return entry.second; });

    // The live sessions name the modules; with none left, the ones they last named.
    auto& microphones = lastMicrophones();
    if (!intents.empty()) {
        // Rebuilt from the sessions on each run, and each module is entered once even if several
        // sessions share it.
        microphones.clear();
        for (const auto& [session, wantsSilence] : intents) {
            auto* devices = devicesOf(session->_ua);
            if (devices &&
                std::find(microphones.begin(), microphones.end(), devices) == microphones.end())
                microphones.push_back(devices);
        }
    }
    for (auto* devices : microphones) {
        try {
            devices->setMicrophoneMuted(allMuted);
        } catch (const std::exception&) {
            // The capture's mute is best effort: gating below still silences the calls that asked.
        }
    }
    // With no session left the mute is lifted, and nothing is left to remember: a platform may
    // go before the next call starts.
    if (intents.empty())
        microphones.clear();
    // Copy first: a pass may finish at once and a listener may change the table meanwhile.
    const std::vector<std::pair<RTCSession*, bool>> entries(intents.begin(), intents.end());
    // Each session gets its pass, also those whose wish did not change; _setDesktopOutboundGated
    // ends quickly when there is nothing to do. With all calls muted the wish becomes false, so
    // the senders get their tracks back while the capture is silent.
    for (const auto& [session, wantsSilence] : entries)
        runDetached(
            runGatingPass(session->weak_from_this().lock(), session, wantsSilence && !allMuted));
    return allMuted;
}

// Brings the senders to the wanted state, with one pass at a time. A call during a running pass
// only records its wish. If an unmute arrives while the tracks are being removed, the pass
// finishes removing, sees that wanted and applied differ, and goes round again to restore them.
QCoro::Task<> RTCSession::_setDesktopOutboundGated(bool gated) {
    _desiredOutboundGated = gated;
    if (_outboundGateBusy)
        co_return;  // the running pass picks the new wish up
    _outboundGateBusy = true;
    auto self = weak_from_this().lock();
    try {
        while (_desiredOutboundGated != _appliedOutboundGated) {
            // Copied because the wish may change during the waits below. What is recorded as
            // applied has to be what this round really did.
            const bool target = _desiredOutboundGated;
            auto pc = _connection;
            if (!pc) {
                // Without a connection there are no senders to change, so the wish counts as
                // applied and the loop ends.
                _appliedOutboundGated = target;
                _gatedSenderIds.clear();
                break;
            }
            std::vector<std::shared_ptr<webrtc::RtpSender>> senders;
            try {
                senders = pc->getSenders();
            } catch (const std::exception&) {
                // Leaves the applied state as it was, so the next call with the same wish tries
                // again.
                break;
            }
            if (target) {
                for (auto& sender : senders) {
                    if (!isAudio(sender->track()))
                        continue;
                    try {
                        // Taking the track away silences this call alone, without a new offer and
                        // without touching the capture that other calls use. An error at one
                        // sender is passed over so that the rest are still handled.
                        co_await sender->replaceTrack(nullptr);
                        // Remembered only after the track is gone. From then on the sender no
                        // longer shows that it was an audio one, and the id is the way to find it
                        // again.
                        _gatedSenderIds.insert(sender->id().toStdString());
                    } catch (const std::exception&) {
                    }
                }
            } else {
                // The track is taken from the stream the session has now rather than remembered
                // from the gating, so a stream exchanged meanwhile is the one that gets sent.
                std::shared_ptr<webrtc::MediaStreamTrack> track;
                if (_localMediaStream) {
                    auto tracks = _localMediaStream->audioTracks();
                    if (!tracks.empty())
                        track = tracks.front();
                }
                if (track) {
                    for (auto& sender : senders) {
                        // Restores the senders that were gated here and also those that carry
                        // audio already. Senders of another kind are left alone.
                        if (!_gatedSenderIds.contains(sender->id().toStdString()) &&
                            !isAudio(sender->track()))
                            continue;
                        try {
                            co_await sender->replaceTrack(track);
                        } catch (const std::exception&) {
                        }
                    }
                }
                _gatedSenderIds.clear();
            }
            _appliedOutboundGated = target;
        }
    } catch (...) {
        // Has to be released on an error too, or every later call would return at the busy test
        // and the gating would stay as it is.
        _outboundGateBusy = false;
        throw;
    }
    _outboundGateBusy = false;
}

// ---------------------------------------------------------------------------------------------
// Mute
// ---------------------------------------------------------------------------------------------

void RTCSession::mute() {
    sipLogger().d("mute()");
    if (_audioMuted)
        return;
    _audioMuted = true;
    _toggleMuteAudio(true);
    _onmute(true, false);
}

void RTCSession::unmute() {
    sipLogger().d("unmute()");
    if (!_audioMuted)
        return;
    // Cleared before the hold test, so an unmute during a hold is not lost even though no event is
    // raised and the microphone stays silent for now.
    _audioMuted = false;
    // While held the microphone stays silenced; unhold restores it.
    if (_localHold)
        return;
    _toggleMuteAudio(false);
    _onunmute(true, true);
}

// Records this session's wish and then works out the state for all sessions anew, as one call's
// mute can change how the others are silenced. The tracks' enabled flags are not used for this.
void RTCSession::_toggleMuteAudio(bool mute) {
    // An ended session must not enter the table again, where it would count in the decision
    // whether all calls are muted.
    if (_status == RtcSessionState::terminated)
        return;
    _desktopOutboundSilenceIntent()[this] = mute;
    _applyDesktopAggregateMicMute();
}

// Video has no shared capture to settle, so its tracks are simply switched by their enabled flag.
void RTCSession::_toggleMuteVideo(bool mute) {
    if (!_localMediaStream)
        return;
    for (const auto& track : _localMediaStream->tracks())
        if (track->kind() == QLatin1String("video"))
            track->setEnabled(!mute);
}

void RTCSession::_onmute(bool audio, bool video) {
    sipLogger().d("session onmute");
    // Updated before the event goes out, so that listeners find the media status already in line
    // with the mute.
    _setLocalMediaStatus();
    sipLogger().d("emit \"muted\"");
    emit(EventCallMuted{{this}, audio, video});
}

void RTCSession::_onunmute(bool audio, bool video) {
    sipLogger().d("session onunmute");
    // The same order as in _onmute: first the media status, then the event.
    _setLocalMediaStatus();
    sipLogger().d("emit \"unmuted\"");
    emit(EventCallUnmuted{{this}, audio, video});
}

}  // namespace vennari::sip
