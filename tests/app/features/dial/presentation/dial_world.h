// The keypad page's world for its tests: the real call state holder over the call layer in
// memory (tests/app/features/dial/bloc/call), handed to a QML engine through the call scope as the
// start-up hands the real one.
#pragma once

#include <map>

#include <QQmlEngine>

#include "app/core/state/broadcast_stream.h"
#include "app/features/dial/bloc/call_recording/call_recording_bindings.h"
#include "app/features/dial/bloc/mwb/mwb_bloc.h"
#include "app/features/dial/data/mwb_repository.h"
#include "app/features/dial/presentation/add_or_transfer_call/party_directory.h"
#include "app/features/dial/presentation/call_face.h"
#include "app/features/dial/presentation/caller_id_face.h"
#include "app/features/dial/presentation/supervisor_face.h"
#include "kit/tone_clients.h"
#include "platform/channels/binary_messenger.h"
#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"
#include "tests/app/features/dial/presentation/recording_fakes.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Dial();
void qml_register_types_Vennari_Voicemail();

namespace vennari::test {

// The tone plug-in's channel: what was sent on it, each answered at once with nothing.
struct ToneLog final : channels::BinaryMessenger {
    mutable std::vector<std::string> sent;
    void send(const std::string& channel, channels::ByteView message,
              channels::BinaryReply reply) const override {
        sent.push_back(channel + " " +
                       std::string(reinterpret_cast<const char*>(message.data()), message.size()));
        if (reply)
            reply({});
    }
    void setMessageHandler(const std::string&, channels::BinaryMessageHandler) override {}
};

// The contacts and colleagues of the add-to-call and transfer lists, in memory: what the
// panel asked of them is recorded.
struct FakeDirectory final : dial::PartyDirectory {
    std::vector<Contact> contactList;
    std::vector<teammates::Teammate> colleagueList;
    std::vector<std::string> asked;
    BroadcastStream<int> changes;
    std::vector<Contact> contacts() const override { return contactList; }
    std::vector<teammates::Teammate> colleagues() const override { return colleagueList; }
    void loadColleagues() override { asked.push_back("loadColleagues"); }
    void loadMoreColleagues() override { asked.push_back("loadMoreColleagues"); }
    void loadMoreContacts() override { asked.push_back("loadMoreContacts"); }
    Subscription listen(std::function<void()> changed) override {
        return changes.listen([changed = std::move(changed)](const int&) { changed(); });
    }
    void changed() { changes.add(0); }
};

// The user's numbers for the caller-ID selector, in memory: the test sets the state; what the
// selector asked is recorded.
struct FakeCallerIds final : dial::CallerIdSource {
    UserPhoneNumbersState state;
    BroadcastStream<UserPhoneNumbersState> states;
    int fetches = 0;
    std::vector<std::string> chosen;
    std::optional<std::string> callerId = std::string("+12025550100");
    std::optional<std::string> callerName = std::string("Main line");

    const UserPhoneNumbersState& numbers() const override { return state; }
    Subscription listen(std::function<void(const UserPhoneNumbersState&)> onState) override {
        return states.listen(std::move(onState));
    }
    void fetch() override { ++fetches; }
    // As the user state holder does, the pick shows at once, while the service takes it.
    void choose(const user::PhoneNumber& number) override {
        chosen.push_back(number.number);
        using Kind = UserPhoneNumbersState::Kind;
        if (state.kind == Kind::Loaded || state.kind == Kind::Loading)
            set(UserPhoneNumbersState::of(Kind::Loading, state.phoneNumbers, number));
    }
    std::optional<std::string> storedCallerId() const override { return callerId; }
    std::optional<std::string> storedCallerName() const override { return callerName; }
    void set(UserPhoneNumbersState next) {
        state = std::move(next);
        states.add(state);
    }
};

// The service's side of supervisor sessions, in memory: each request is recorded ("modify
// <manager> <dest> <mode>", "stop <manager> <dest>") and answered with `answer`, or raises when
// `raise` is set.
struct FakeMwbRemote final : dial::MWBRemoteDataSource {
    std::vector<std::string> asked;
    std::optional<graphql::GenericStringValueResult> answer;
    bool raise = false;

    static graphql::GenericStringValueResult result(bool success, std::string error = {}) {
        graphql::GenericStringValueResult r{};
        r.success = success;
        if (!error.empty()) {
            graphql::ResultError e{};
            e.message = std::move(error);
            r.errors = std::vector<graphql::ResultError>{e};
        }
        return r;
    }
    QCoro::Task<std::optional<graphql::GenericStringValueResult>> modifyMWB(
        sip::MwbParticipant p) override {
        const char* mode = p.mode == sip::MonitorWhisperBargeMode::WHISPER ? "WHISPER"
                           : p.mode == sip::MonitorWhisperBargeMode::BARGE ? "BARGE"
                                                                           : "MONITOR";
        asked.push_back("modify " + p.managerId + " " + p.destCallId + " " + mode);
        if (raise)
            throw std::runtime_error("offline");
        co_return answer;
    }
    QCoro::Task<std::optional<graphql::GenericStringValueResult>> hangUpMWB(
        sip::MwbParticipant p) override {
        asked.push_back("stop " + p.managerId + " " + p.destCallId);
        if (raise)
            throw std::runtime_error("offline");
        co_return answer;
    }
};

struct DialWorld {
    CallBlocWorld calls;
    std::vector<std::string> tracked;
    ToneLog toneLog;
    ToneChannel tones{&toneLog};
    DtmfTones keyTones{tones};
    // The recording control over the call state holder, with rights and answers in memory.
    dial::CallBlocRecordingCalls recordingCalls{*calls.bloc, calls.layer};
    dial::recording_test::FakeUser recordingUser;
    dial::recording_test::FakeRequests recordingRequests{calls.clock};
    dial::recording_test::FakeConsent consent{calls.clock};
    dial::CallRecordingBloc recording{
        {&recordingCalls, &recordingUser, &recordingRequests, &consent, &calls.signalLog}};
    FakeDirectory directory;
    FakeCallerIds callerIds;
    FakeMwbRemote mwbRemote;
    dial::MWBRepositoryImpl mwbRepository{mwbRemote};
    dial::MWBUseCase mwbUseCase{mwbRepository};
    dial::MWBBloc mwb{mwbUseCase};
    dial::SupervisorSessionFollower mwbFollower{*calls.bloc, mwb};
    std::string role = "AGENT";
    std::vector<std::string> copied, toasts;
    std::vector<Microseconds> toastDurations;  // of `toasts`, in order
    // Who follows one of the world's switches; told after each change.
    struct Followers {
        std::map<int, std::function<void()>> listeners;
        int last = 0;
        Subscription follow(std::function<void()> onChange) {
            const int id = ++last;
            listeners[id] = std::move(onChange);
            return Subscription([this, id] { listeners.erase(id); });
        }
        void tell() {
            auto now = listeners;  // a listener may end its subscription while told
            for (auto& [id, listener] : now)
                listener();
        }
    };
    bool online = true;
    Followers onlineFollowers;
    void setOnline(bool value) {
        online = value;
        onlineFollowers.tell();
    }
    // Whether the bottom bar's selected tab is the keypad's.
    bool keypadTab = true;
    Followers tabFollowers;
    void selectKeypadTab(bool selected) {
        keypadTab = selected;
        tabFollowers.tell();
    }
    int audioSettingsOpened = 0;
    // What the audio settings know of a microphone (none: not yet), and their change signal.
    std::optional<bool> microphone;
    std::function<void()> microphoneChanged;
    int audioSetupOpened = 0;
    // The stored audio record the first-run banner reads (none: nothing stored), its seen flag
    // and how often the banner marked it.
    std::optional<std::string> audioRecord;
    bool audioSetupSeen = false;
    int audioSetupMarked = 0;
    void setMicrophone(std::optional<bool> available) {
        microphone = available;
        if (microphoneChanged)
            microphoneChanged();
    }
    // The stored contact of a call's party; none unless a test gives one.
    std::function<std::optional<Contact>(const Json& party)> storedContact;
    std::function<std::optional<teammates::Teammate>(const Json& party)> storedTeammate;
    // The call header's badges recorded with the application state holder, and the network
    // assessment's dismissals asked for (true: for a decline).
    std::vector<dial::HeaderBadge> badges;
    std::vector<bool> assessmentDismissals;

    void attachTo(QQmlEngine& engine) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Dial();
        qml_register_types_Vennari_Voicemail();
        dial::CallScope::Parts parts;
        parts.calls = calls.bloc.get();
        parts.clock = &calls.clock;
        parts.keyTones = &keyTones;
        parts.recording = &recording;
        parts.participantEvents = &calls.signalLog;
        parts.userRole = [this] { return std::optional<std::string>(role); };
        parts.directory = [this]() -> dial::PartyDirectory* { return &directory; };
        parts.callerId = &callerIds;
        parts.supervisor = &mwb;
        parts.openAudioSettings = [this] { ++audioSettingsOpened; };
        parts.microphoneAvailable = [this] { return microphone; };
        parts.microphoneChanges = [this](std::function<void()> onChange) {
            microphoneChanged = std::move(onChange);
            return Subscription([this] { microphoneChanged = nullptr; });
        };
        parts.openAudioSetup = [this] { ++audioSetupOpened; };
        parts.audioRecord = [this] { return audioRecord; };
        parts.audioSetupSeen = [this] { return audioSetupSeen; };
        parts.markAudioSetupSeen = [this] {
            audioSetupSeen = true;
            ++audioSetupMarked;
        };
        parts.storedContact = [this](const Json& party) -> std::optional<Contact> {
            return storedContact ? storedContact(party) : std::nullopt;
        };
        parts.storedTeammate = [this](const Json& party) -> std::optional<teammates::Teammate> {
            return storedTeammate ? storedTeammate(party) : std::nullopt;
        };
        parts.online = [this] { return online; };
        parts.onlineChanges = [this](std::function<void()> onChange) {
            return onlineFollowers.follow(std::move(onChange));
        };
        parts.keypadTabSelected = [this] { return keypadTab; };
        parts.tabChanges = [this](std::function<void()> onChange) {
            return tabFollowers.follow(std::move(onChange));
        };
        parts.copyText = [this](const std::string& text) { copied.push_back(text); };
        parts.toast = [this](const std::string& text, Microseconds duration) {
            toasts.push_back(text);
            toastDurations.push_back(duration);
        };
        parts.track = [this](const std::string& event, const Json& properties,
                             const std::string& source) {
            tracked.push_back(event + " " + source +
                              (properties.empty() ? std::string() : " " + properties.dump()));
        };
        parts.storeCallBadge = [this](const dial::HeaderBadge& badge) { badges.push_back(badge); };
        parts.dismissNetworkAssessment = [this](bool declining) {
            assessmentDismissals.push_back(declining);
        };
        dial::CallScope::attach(engine, std::make_unique<dial::CallScope>(std::move(parts)));
    }
    FakeCallLayer& layer() { return calls.layer; }
};

}  // namespace vennari::test
