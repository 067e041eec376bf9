// The voicemail drops: the entity read from the service, the holder's rules (the three private
// drops, the audio limits refused before any upload, a drop created only after its audio was
// uploaded, the service's success flag and errors, a missing token that stops the upload), the
// media service's requests on the wire, and the pages in their states
// (build/tests/screenshots/voicemail_drop_*.png).
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "app/components/app_toast_controller.h"
#include "app/features/voicemail/bloc/voicemail_drop_bloc.h"
#include "app/features/voicemail/presentation/voicemail_faces.h"
#include "app/features/voicemail/presentation/voicemail_scope.h"
#include "tests/app/features/voicemail/fake_greeting.h"
#include "tests/support/gate.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Voicemail();

namespace vennari::voicemail {
namespace {

TEST(VoicemailDropEntity, ReadsTheServiceFormAndTellsSharedFromPrivate) {
    const auto shared = VoicemailDrop::fromJson(Json::parse(
        R"({"fileName":"Follow up","vdRefKey":"k1","teamId":["t1",null],"length":12,
            "createdOn":"2026-12-01T10:00:00Z","extension":{"type":"tts","data":"Hello"}})"));
    EXPECT_TRUE(shared.isShared());
    EXPECT_EQ(shared.teamId, (std::vector<std::string>{"t1"}));
    EXPECT_EQ(shared.length, 12.0);
    ASSERT_TRUE(shared.extension);
    EXPECT_EQ(shared.extension->data, "Hello");
    for (const char* text : {R"({"vdRefKey":"k2"})", R"({"vdRefKey":"k2","teamId":[]})",
                             R"({"vdRefKey":"k2","extension":null})"}) {
        const auto drop = VoicemailDrop::fromJson(Json::parse(text));
        EXPECT_FALSE(drop.isShared()) << text;
        EXPECT_FALSE(drop.extension) << text;
        EXPECT_FALSE(drop.createdBy) << text;
    }
    EXPECT_THROW(VoicemailDrop::fromJson(Json::parse(R"({"extension":{"data":"x"}})")),
                 std::invalid_argument);
    // Written with all nine keys, in order, absent ones as null; read back the same.
    const auto written = shared.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"fileName", "vdRefKey", "teamId", "accountId", "createdOn",
                                        "createdBy", "length", "storageUrl", "extension"}));
    EXPECT_TRUE(written["createdBy"].is_null());
    EXPECT_EQ(VoicemailDrop::fromJson(written), shared);
}

TEST(VoicemailDropEntity, AStoredTypeChoosesTheEditingVariant) {
    const struct {
        const char* type;
        EVoicemailVariant variant;
    } cases[] = {{"tts", EVoicemailVariant::eMessage},   {"wav", EVoicemailVariant::eRecord},
                 {"s3url", EVoicemailVariant::eRecord},  {"mp3", EVoicemailVariant::eUpload},
                 {"upload", EVoicemailVariant::eUpload}, {"other", EVoicemailVariant::eUpload}};
    for (const auto& c : cases)
        EXPECT_EQ(VoicemailDropBloc::getVariantFromStringType(c.type), c.variant) << c.type;
}

VoicemailDrop drop(const char* key, const char* name, bool shared) {
    VoicemailDrop d;
    d.vdRefKey = key;
    d.fileName = name;
    if (shared)
        d.teamId = std::vector<std::string>{"team-1"};
    d.length = 12;
    d.createdBy = "Ada Moss";
    d.createdOn = "2026-12-01T10:00:00Z";
    return d;
}

// The fake answers at once until a test closes the gate.
using test::Gate;

// The service as the tests tell it to answer, recording what it was asked.
struct FakeDrops {
    Gate uploadGate{true};
    Gate saveGate{true};  // create and update
    Gate synthesizeGate{true};
    Gate fetchGate{true};
    std::vector<VoicemailDrop> list = {drop("p1", "Follow up", false),
                                       drop("s1", "Team intro", true)};
    MediaResult uploadAnswer{std::string("voicemailDrop/rec-1.wav")};
    MediaResult convertAnswer{std::string("https://media.test/rec-1.mp3")};
    DropSaveResult saveAnswer{true, {}};
    bool failList = false;
    std::vector<std::string> asked;
    std::vector<DropCreate> created;
    std::vector<DropUpdate> updated;
    bool played = true;

    VoicemailDropService::Operations operations() {
        VoicemailDropService::Operations ops;
        ops.list = [this](std::string user, std::vector<std::string> teams,
                          std::optional<std::vector<std::string>> campaigns)
            -> QCoro::Task<std::vector<VoicemailDrop>> {
            asked.push_back("list " + user + " " + std::to_string(teams.size()) +
                            (campaigns ? " campaigns" : ""));
            if (failList)
                throw std::runtime_error("listUserVoiceMailDrop: internal error");
            co_return std::vector<VoicemailDrop>(list);
        };
        ops.fetch = [this](std::string key) -> QCoro::Task<std::optional<VoicemailDrop>> {
            asked.push_back("fetch " + key);
            co_await fetchGate.wait();
            for (auto d : list)
                if (d.vdRefKey == key) {
                    d.storageUrl = "https://media.test/" + key + ".mp3";
                    d.extension = Extension{key == "p1" ? "tts" : "s3url", std::string("Hi there")};
                    co_return d;
                }
            co_return std::nullopt;
        };
        ops.teamName = [this](std::string id) -> QCoro::Task<std::optional<std::string>> {
            asked.push_back("team " + id);
            co_return std::string("Sales");
        };
        ops.synthesize = [this](std::string text) -> QCoro::Task<std::optional<std::string>> {
            asked.push_back("synthesize " + text);
            co_await synthesizeGate.wait();
            co_return std::string("https://media.test/preview.mp3");
        };
        ops.create = [this](std::string user, DropCreate c) -> QCoro::Task<DropSaveResult> {
            asked.push_back("create " + user);
            created.push_back(c);
            co_await saveGate.wait();
            co_return DropSaveResult(saveAnswer);
        };
        ops.update = [this](std::string,
                            DropUpdate u) -> QCoro::Task<std::optional<DropSaveResult>> {
            asked.push_back("update");
            updated.push_back(u);
            co_await saveGate.wait();
            co_return DropSaveResult(saveAnswer);
        };
        ops.remove = [this](std::string user, std::string key) -> QCoro::Task<bool> {
            asked.push_back("delete " + user + " " + key);
            co_return false;  // the list is reloaded whatever the answer
        };
        ops.play = [this](std::string call, std::string key) -> QCoro::Task<bool> {
            asked.push_back("play " + call + " " + key);
            co_return played;
        };
        ops.upload = [this](std::string path,
                            VMDropFileExtensionType kind) -> QCoro::Task<MediaResult> {
            asked.push_back(std::string("upload ") +
                            (kind == VMDropFileExtensionType::wav ? "wav " : "mp3 ") + path);
            co_await uploadGate.wait();
            co_return MediaResult(uploadAnswer);
        };
        ops.convert = [this](std::string key) -> QCoro::Task<MediaResult> {
            asked.push_back("convert " + key);
            co_return MediaResult(convertAnswer);
        };
        return ops;
    }
};

class DropHolder : public ::testing::Test {
protected:
    FakeDrops fake;
    std::unique_ptr<VoicemailDropService> service;
    std::unique_ptr<VoicemailDropBloc> bloc;
    std::optional<User> user;
    bool enabled = true;
    std::vector<std::string> pushed, toasts;
    int pops = 0;
    long long fileBytes = 1000;
    std::optional<double> seconds = 10;
    Gate durationGate{true};

    void SetUp() override {
        User me;
        me.id = "me";
        me.role = "ADMIN";
        me.teamIds = std::vector<std::string>{"team-1"};
        user = me;
        service = std::make_unique<VoicemailDropService>(
            fake.operations(), VoicemailDropService::Session{
                                   [] { return true; }, [this] { return user ? user->id : ""; }});
        VoicemailDropBloc::Dependencies d;
        d.service = service.get();
        d.isVoicemailDropEnabled = [this] { return enabled; };
        d.storedUser = [this] { return user; };
        d.push = [this](const std::string& path) { pushed.push_back(path); };
        d.pop = [this] { ++pops; };
        d.toast = [this](const std::string& text) { toasts.push_back(text); };
        d.fileSize = [this](const std::string&) { return std::optional<long long>(fileBytes); };
        d.duration = [this](std::string) -> QCoro::Task<std::optional<double>> {
            co_await durationGate.wait();
            co_return seconds;
        };
        bloc = std::make_unique<VoicemailDropBloc>(std::move(d));
    }
    void TearDown() override {
        if (bloc)
            bloc->close();
    }
    const VoicemailDropState& s() const { return bloc->state(); }
    void load() {
        bloc->add(LoadVoicemailDropEvent{});
        ASSERT_TRUE(test::waitUntil([&] { return s().kind == VoicemailDropState::Kind::loaded; }));
    }
    // Opens the add page with a name and the given variant.
    void startAdd(const char* name, int variant) {
        load();
        bloc->add(AddVoicemailDropEvent{});
        ASSERT_EQ(s().kind, VoicemailDropState::Kind::addOrEdit);
        bloc->add(NameChangedEvent{name});
        bloc->add(SelectVariantEvent{variant});
    }
    // A save that succeeds closes the page.
    void save() {
        bloc->add(SaveVoicemailDropEvent{});
        ASSERT_TRUE(test::waitUntil([&] { return pops > 0; }));
    }
};

TEST_F(DropHolder, LoadsOnlyWhenTheFeatureIsOnAndAsksWithTheUsersTeams) {
    enabled = false;
    bloc->add(LoadVoicemailDropEvent{});
    EXPECT_EQ(s().kind, VoicemailDropState::Kind::initial);
    EXPECT_TRUE(fake.asked.empty());
    enabled = true;
    load();
    EXPECT_EQ(s().drops.size(), 2u);
    EXPECT_EQ(fake.asked.back(), "list me 1");
    // An agent also sends an (empty) campaign list.
    user->role = "AGENT";
    load();
    EXPECT_TRUE(bloc->userIsAgent());
    EXPECT_EQ(fake.asked.back(), "list me 1 campaigns");
    // A failed load keeps the list and says so instead of spinning.
    fake.failList = true;
    load();
    EXPECT_EQ(s().drops.size(), 2u);
    EXPECT_EQ(toasts.back(), kDropSomethingWrong);
}

TEST_F(DropHolder, ThreePrivateDropsShowTheLimitDialogSharedOnesDoNotCount) {
    fake.list.push_back(drop("p2", "Reminder", false));
    fake.list.push_back(drop("s2", "Holiday", true));
    startAdd("x", 0);  // two private drops: the page opens
    EXPECT_EQ(pushed.back(), VoicemailDropBloc::kAddEditRoute);

    fake.list.push_back(drop("p3", "Third", false));
    pushed.clear();
    load();
    bloc->add(AddVoicemailDropEvent{});
    EXPECT_TRUE(pushed.empty());
    EXPECT_EQ(s().kind, VoicemailDropState::Kind::loaded);
    EXPECT_EQ(s().dialog, VoicemailDropState::Dialog::limit);
    bloc->add(DismissVoicemailDropDialogEvent{});
    EXPECT_EQ(s().dialog, VoicemailDropState::Dialog::none);
}

TEST_F(DropHolder, PickedFilesOverTheLimitsAreRefusedAndNeverUploaded) {
    const struct {
        const char* path;
        long long bytes;
        std::optional<double> seconds;
        const char* toast;  // none: accepted
    } cases[] = {
        {"/tmp/greeting.MP3", 5'000'000, 300.0, nullptr},
        {"/tmp/greeting.mp3", 5'000'001, 10.0, kAudioTooLarge},
        {"/tmp/greeting.mp3", 1000, 301.0, kAudioTooLong},
        {"/tmp/greeting.wav", 1000, 10.0, kAudioNotMp3},
        {"/tmp/mp3/greeting", 1000, 10.0, kAudioNotMp3},
        {"/tmp/broken.mp3", 1000, std::nullopt, kAudioNotMp3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        toasts.clear();
        fake.asked.clear();
        startAdd("Intro", 1);
        fileBytes = c.bytes;
        seconds = c.seconds;
        bloc->add(PickAudioFileEvent{c.path});
        ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty() || s().canSave; }));
        if (c.toast) {
            EXPECT_EQ(toasts, (std::vector<std::string>{c.toast}));
            EXPECT_FALSE(s().canSave);
            EXPECT_TRUE(s().previewAudio.empty());
            // Even a save that reaches the holder uploads nothing.
            bloc->add(SaveVoicemailDropEvent{});
            ASSERT_TRUE(test::waitUntil([&] { return toasts.size() > 1; }));
            for (const auto& asked : fake.asked)
                EXPECT_NE(asked.rfind("upload", 0), 0u) << asked;
            EXPECT_TRUE(fake.created.empty());
        } else {
            EXPECT_TRUE(s().canSave);
            EXPECT_EQ(s().previewAudio, c.path);
            EXPECT_FALSE(s().isRemotePreview);
        }
    }
}

TEST_F(DropHolder, ARecordingIsUploadedConvertedAndOnlyThenCreated) {
    startAdd("Callback", 2);
    bloc->add(AudioRecordedEvent{"/tmp/rec-1.wav"});
    EXPECT_TRUE(s().canSave);
    save();
    EXPECT_EQ(pops, 1);
    ASSERT_EQ(fake.created.size(), 1u);
    EXPECT_EQ(fake.created[0],
              (DropCreate{graphql::FileExtensionType::S3URL, "Callback",
                          std::string("https://media.test/rec-1.mp3"), std::nullopt}));
    const std::vector<std::string> order(fake.asked.end() - 4, fake.asked.end() - 1);
    EXPECT_EQ(order, (std::vector<std::string>{"upload wav /tmp/rec-1.wav",
                                               "convert voicemailDrop/rec-1.wav", "create me"}));
    EXPECT_EQ(fake.asked.back(), "list me 1");  // the list is reloaded after the save
}

TEST_F(DropHolder, AHolderGoneDuringAnUploadIsLeftAlone) {
    startAdd("Callback", 2);
    bloc->add(AudioRecordedEvent{"/tmp/rec-1.m4a"});
    fake.uploadGate.close();
    bloc->add(SaveVoicemailDropEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return fake.asked.back() == "upload wav /tmp/rec-1.m4a"; }))
        << fake.asked.back() << " " << (toasts.empty() ? "" : toasts.back());
    bloc->close();
    bloc.reset();
    fake.uploadGate.open();
    QCoreApplication::processEvents();
    EXPECT_EQ(fake.asked.back(), "upload wav /tmp/rec-1.m4a");  // no conversion, no create
    EXPECT_TRUE(fake.created.empty());
    EXPECT_EQ(pops, 0);
}

TEST_F(DropHolder, AFailedUploadOrConversionCreatesNothingAndSaysSo) {
    const struct {
        int variant;
        MediaResult upload, convert;
        const char* toast;
    } cases[] = {
        {1, {}, {}, kAudioUploadFailed},
        {2, {}, {}, kAudioUploadFailed},
        {2, {std::string("k.wav")}, {}, kDropSomethingWrong},
        {1, {std::nullopt, true}, {}, kAudioSignInAgain},
        {2, {std::string("k.wav")}, {std::nullopt, true}, kAudioSignInAgain},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast);
        toasts.clear();
        fake.uploadAnswer = c.upload;
        fake.convertAnswer = c.convert;
        startAdd("Callback", c.variant);
        if (c.variant == 1)
            bloc->add(PickAudioFileEvent{"/tmp/a.mp3"});
        else
            bloc->add(AudioRecordedEvent{"/tmp/a.wav"});
        ASSERT_TRUE(test::waitUntil([&] { return s().canSave; }));
        bloc->add(SaveVoicemailDropEvent{});
        ASSERT_TRUE(test::waitUntil([&] { return toasts.size() >= 2; }));
        EXPECT_EQ(toasts.back(), c.toast);
        EXPECT_TRUE(fake.created.empty());
        EXPECT_EQ(pops, 0);
        EXPECT_EQ(s().kind, VoicemailDropState::Kind::addOrEdit);
    }
}

TEST_F(DropHolder, OnlyAServiceAnswerOfSuccessCountsAsSaved) {
    const struct {
        DropSaveResult answer;
        const char* toast;  // none: saved
    } cases[] = {
        {{true, {}}, nullptr},
        {{false, {}}, kDropSomethingWrong},
        {{true, {"internal"}}, kDropSomethingWrong},
        {{false, {"A FileName Already Exists for this user"}}, kDropDuplicateName},
        {{false, {"newFileName already exist"}}, kDropDuplicateName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.toast ? c.toast : "saved");
        toasts.clear();
        pops = 0;
        fake.saveAnswer = c.answer;
        startAdd("Intro", 0);
        bloc->add(TTSMessageChangedEvent{"Sorry I missed you"});
        bloc->add(GenerateTTSPreviewEvent{});
        ASSERT_TRUE(test::waitUntil([&] { return s().canSave; }));
        EXPECT_TRUE(s().isRemotePreview);
        bloc->add(SaveVoicemailDropEvent{});
        ASSERT_TRUE(test::waitUntil([&] { return pops > 0 || !toasts.empty(); }));
        EXPECT_EQ(fake.created.back().ttsContent, "Sorry I missed you");
        if (c.toast) {
            EXPECT_EQ(toasts, (std::vector<std::string>{c.toast}));
            EXPECT_EQ(pops, 0);
        } else {
            EXPECT_TRUE(toasts.empty());
            EXPECT_EQ(pops, 1);
        }
    }
}

TEST_F(DropHolder, TextsOverTheirLimitsAreRefusedBeforeAnyRequest) {
    startAdd(std::string(31, 'n').c_str(), 0);
    bloc->add(TTSMessageChangedEvent{"Hello"});
    bloc->add(SaveVoicemailDropEvent{});
    EXPECT_EQ(toasts, (std::vector<std::string>{kDropNameTooLong}));
    bloc->add(NameChangedEvent{std::string(30, 'n')});
    bloc->add(TTSMessageChangedEvent{std::string(301, 'm')});
    bloc->add(GenerateTTSPreviewEvent{});
    bloc->add(SaveVoicemailDropEvent{});
    EXPECT_EQ(toasts, (std::vector<std::string>{kDropNameTooLong, kDropMessageTooLong,
                                                kDropMessageTooLong}));
    // Thirty characters of a non-Latin script are thirty, not their UTF-8 bytes.
    bloc->add(NameChangedEvent{"\xc3\xa9" + std::string(29, 'n')});
    bloc->add(TTSMessageChangedEvent{"ok"});
    bloc->add(SaveVoicemailDropEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return pops > 0; }));
    for (const auto& asked : fake.asked)
        EXPECT_EQ(asked.find("synthesize"), std::string::npos);
    EXPECT_EQ(fake.created.size(), 1u);
}

TEST_F(DropHolder, EditingKeepsAnUnchangedNameAndAudioOutOfTheUpdate) {
    load();
    bloc->add(EditVoicemailDropEvent{"s1"});
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == VoicemailDropState::Kind::addOrEdit; }));
    EXPECT_EQ(s().variant, EVoicemailVariant::eRecord);
    EXPECT_EQ(s().previewAudio, "https://media.test/s1.mp3");
    EXPECT_EQ(bloc->name(), "Team intro");
    EXPECT_FALSE(s().canSave);
    bloc->add(SaveVoicemailDropEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return pops > 0; }));
    ASSERT_EQ(fake.updated.size(), 1u);
    EXPECT_EQ(fake.updated[0],
              (DropUpdate{std::nullopt, "s1", std::nullopt, std::nullopt, std::nullopt}));

    bloc->add(ClearEditedDropEvent{});
    bloc->add(EditVoicemailDropEvent{"p1"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->editedDrop().has_value(); }));
    EXPECT_EQ(s().variant, EVoicemailVariant::eMessage);
    EXPECT_EQ(bloc->message(), "Hi there");
    bloc->add(NameChangedEvent{"Renamed"});
    bloc->add(SaveVoicemailDropEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return pops > 1; }));
    EXPECT_EQ(fake.updated[1],
              (DropUpdate{std::string("Renamed"), "p1", graphql::FileExtensionType::TTS,
                          std::nullopt, std::string("Hi there")}));
}

TEST_F(DropHolder, ASecondSaveWhileTheFirstWaitsMakesNothingMoreAndClosesOnePage) {
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "edit" : "add");
        pops = 0;
        if (editing) {
            bloc->add(ClearEditedDropEvent{});
            load();
            bloc->add(EditVoicemailDropEvent{"p1"});
            ASSERT_TRUE(test::waitUntil([&] { return bloc->editedDrop().has_value(); }));
            bloc->add(NameChangedEvent{"Renamed"});
        } else {
            startAdd("Intro", 0);
            bloc->add(TTSMessageChangedEvent{"Sorry I missed you"});
        }
        fake.saveGate.close();
        bloc->add(SaveVoicemailDropEvent{});
        bloc->add(SaveVoicemailDropEvent{});
        fake.saveGate.open();
        ASSERT_TRUE(test::waitUntil([&] { return pops > 0; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(editing ? fake.updated.size() : fake.created.size(), 1u);
        EXPECT_EQ(pops, 1);
    }
}

TEST_F(DropHolder, ASaveTakenAfterThePageWasLeftClosesNoOtherPage) {
    startAdd("Intro", 0);
    bloc->add(TTSMessageChangedEvent{"Sorry I missed you"});
    fake.saveGate.close();
    bloc->add(SaveVoicemailDropEvent{});
    bloc->add(ClearEditedDropEvent{});  // Cancel: the page closes itself
    fake.asked.clear();
    fake.saveGate.open();
    ASSERT_TRUE(test::waitUntil([&] { return !fake.asked.empty(); }));
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"list me 1"}));  // the list shows the drop
    EXPECT_EQ(pops, 0);
}

TEST_F(DropHolder, EditingADropGoneFromTheServiceKeepsTheListAndSaysSo) {
    load();
    bloc->add(EditVoicemailDropEvent{"missing"});
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts, (std::vector<std::string>{kDropSomethingWrong}));
    EXPECT_EQ(s().kind, VoicemailDropState::Kind::loaded);
    EXPECT_TRUE(pushed.empty());
    EXPECT_FALSE(bloc->editedDrop());
}

TEST_F(DropHolder, AnAnswerForAClosedAddPageChangesNothing) {
    // A preview that comes back after Cancel: the list stays.
    startAdd("Intro", 0);
    bloc->add(TTSMessageChangedEvent{"Hello"});
    fake.synthesizeGate.close();
    bloc->add(GenerateTTSPreviewEvent{});
    bloc->add(ClearEditedDropEvent{});
    load();
    fake.synthesizeGate.open();
    EXPECT_EQ(s().kind, VoicemailDropState::Kind::loaded);
    EXPECT_TRUE(bloc->previewAudio().empty());

    // A picked file checked after its page closed is not the next page's audio.
    startAdd("Intro", 1);
    durationGate.close();
    bloc->add(PickAudioFileEvent{"/tmp/old.mp3"});
    bloc->add(ClearEditedDropEvent{});
    bloc->add(AddVoicemailDropEvent{});
    bloc->add(NameChangedEvent{"Other"});
    durationGate.open();
    EXPECT_EQ(s().kind, VoicemailDropState::Kind::addOrEdit);
    EXPECT_TRUE(s().previewAudio.empty());
    EXPECT_FALSE(s().canSave);
}

TEST_F(DropHolder, ADropFetchedAfterTheListClosedOpensNoPage) {
    load();
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "edit" : "view");
        fake.fetchGate.close();
        if (edit)
            bloc->add(EditVoicemailDropEvent{"p1"});
        else
            bloc->add(ViewVoicemailDropDetailsEvent{"s1"});
        bloc->add(DropListClosedEvent{});  // the user left the voicemail screen
        fake.fetchGate.open();
        QCoreApplication::processEvents();
        EXPECT_TRUE(pushed.empty());
        EXPECT_EQ(s().kind, VoicemailDropState::Kind::loaded);
        EXPECT_FALSE(bloc->editedDrop());
    }
}

TEST_F(DropHolder, DetailsDeleteAndThePickersPlay) {
    load();
    bloc->add(ViewVoicemailDropDetailsEvent{"s1"});
    ASSERT_TRUE(test::waitUntil([&] { return !pushed.empty(); }));
    EXPECT_EQ(pushed.back(), VoicemailDropBloc::kDetailsRoute);
    EXPECT_EQ(bloc->sharedTeamNames(), (std::vector<std::string>{"Sales"}));
    bloc->add(ViewVoicemailDropDetailsEvent{"missing"});
    ASSERT_TRUE(test::waitUntil([&] { return fake.asked.back() == "fetch missing"; }));
    EXPECT_EQ(pushed.size(), 1u);

    bloc->add(DeleteVoicemailDropEvent{"Follow up", "p1"});
    EXPECT_EQ(s().dialog, VoicemailDropState::Dialog::confirmDelete);
    EXPECT_EQ(s().dialogLabel, "Follow up");
    fake.asked.clear();
    bloc->add(ConfirmDeleteVoicemailDropEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return fake.asked.size() >= 2; }));
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"delete me p1", "list me 1"}));
    EXPECT_EQ(s().dialog, VoicemailDropState::Dialog::none);

    bloc->add(ShowVoicemailDropBottomSheetEvent{"call-42"});
    EXPECT_TRUE(s().sheetOpen);
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == VoicemailDropState::Kind::loaded; }));
    EXPECT_EQ(s().sheetCallId, "call-42");
    fake.played = false;
    bloc->add(PlayVoicemailDropEvent{s().drops[0], "call-42"});
    EXPECT_FALSE(s().sheetOpen);  // closes before the service answers
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(fake.asked.back(), "play call-42 p1");
    EXPECT_EQ(toasts.back(), kDropSomethingWrong);
}

// The pages over a scope with the fake service.
class DropPages : public ::testing::Test {
protected:
    FakeDrops fake;
    test::FakeGreeting greeting;  // the screen's other tab
    std::unique_ptr<test::QuickHarness> harness;
    VoicemailScope* scope = nullptr;
    std::optional<User> user;
    bool enabled = true;
    std::vector<std::string> tracked, pushed, toasts;
    int backs = 0;
    std::string chosenFile;

    static void SetUpTestSuite() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Voicemail();
    }
    void SetUp() override {
        User me;
        me.id = "me";
        me.role = "ADMIN";
        me.teamIds = std::vector<std::string>{"team-1"};
        user = me;
        harness = std::make_unique<test::QuickHarness>();
        VoicemailHooks hooks;
        hooks.track = [this](const std::string& event) { tracked.push_back(event); };
        hooks.push = [this](const std::string& path) { pushed.push_back(path); };
        hooks.back = [this] { ++backs; };
        hooks.toast = [this](const std::string& text) { toasts.push_back(text); };
        hooks.storedUser = [this] { return user; };
        hooks.isVoicemailDropEnabled = [this] { return enabled; };
        hooks.isLoggedIn = [] { return true; };
        hooks.chooseAudioFile = [this](std::function<void(std::string)> answer) {
            answer(chosenFile);
        };
        hooks.fileSize = [](const std::string&) { return std::optional<long long>(1000); };
        hooks.duration = [](std::string) -> QCoro::Task<std::optional<double>> { co_return 20.0; };
        scope = &VoicemailScope::attach(
            harness->engine(),
            std::make_unique<VoicemailScope>(std::move(hooks), QString(), fake.operations()));
        scope->setGreetingOperations(greeting.operations());
    }
    void TearDown() override { harness.reset(); }
    const VoicemailDropState& s() const { return scope->drops().state(); }
    void open(const char* page, QSize size = {400, 700}) {
        ASSERT_TRUE(harness->load(QUrl(QString("qrc:/qt/qml/Vennari/Voicemail/") + page), size));
    }
    bool shows(const QString& name) {
        auto* found = harness->find(name);
        return found && found->isVisible();
    }
    void shot(const char* name) {
        harness->framesDrawn(2, std::chrono::seconds(1));  // so the last change is drawn
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }
};

TEST_F(DropPages, TheListItsEmptyStateTheNoticeAndTheTwoQuestions) {
    open("VoicemailScreen.qml");
    ASSERT_TRUE(harness->click("voicemailDropTabHeader"));
    auto* face = harness->root()->findChild<VoicemailDropsFace*>();
    ASSERT_NE(face, nullptr);
    QAbstractItemModelTester tester(face->drops(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    ASSERT_TRUE(test::waitUntil([&] { return face->mode() == ListStatus::List; }));
    EXPECT_TRUE(shows("addDrop"));
    EXPECT_EQ(face->drops()->rowCount(), 2);
    EXPECT_EQ(face->drops()->index(0, 0).data(DropRowsModel::DurationRole).toString(), "00m:12s");
    shot("voicemail_drop_list");

    // The first tile's menu opens its details.
    ASSERT_TRUE(harness->click("dropMenuButton"));
    ASSERT_TRUE(harness->click("dropViewDetails"));
    ASSERT_TRUE(test::waitUntil([&] { return !pushed.empty(); }));
    EXPECT_EQ(pushed.back(), VoicemailDropBloc::kDetailsRoute);
    EXPECT_FALSE(shows("dropMenu"));
    pushed.clear();

    // Shared drops neither change nor go from here.
    face->edit(1);
    face->remove(1);
    EXPECT_EQ(s().dialog, VoicemailDropState::Dialog::none);
    face->remove(0);
    ASSERT_TRUE(test::waitUntil([&] { return shows("dropDeleteDialog"); }));
    EXPECT_EQ(face->dialogTitle(), "Are you sure you want to delete \"Follow up\" voicemail drop?");
    shot("voicemail_drop_delete_question");
    // The question covers the page: a press on the other tab's header only dismisses it.
    ASSERT_TRUE(harness->click("voicemailGreetingTabHeader"));
    EXPECT_FALSE(shows("dropDeleteDialog"));
    EXPECT_TRUE(shows("voicemailDropContent"));
    face->remove(0);
    ASSERT_TRUE(test::waitUntil([&] { return shows("dropDeleteDialog"); }));
    ASSERT_TRUE(harness->click("dropDeleteDialogCancel"));
    EXPECT_FALSE(shows("dropDeleteDialog"));

    fake.list.push_back(drop("p2", "Reminder", false));
    fake.list.push_back(drop("p3", "Holiday hours", false));
    face->load();
    ASSERT_TRUE(test::waitUntil([&] { return face->drops()->rowCount() == 4; }));
    ASSERT_TRUE(harness->click("addDrop"));
    ASSERT_TRUE(test::waitUntil([&] { return shows("dropLimitDialog"); }));
    EXPECT_TRUE(pushed.empty());
    shot("voicemail_drop_limit");
    ASSERT_TRUE(harness->click("dropLimitDialogConfirm"));
    EXPECT_FALSE(shows("dropLimitDialog"));

    fake.list.clear();
    face->load();
    ASSERT_TRUE(test::waitUntil([&] { return shows("dropEmpty"); }));
    shot("voicemail_drop_empty");

    enabled = false;
    face->load();
    ASSERT_TRUE(test::waitUntil([&] { return shows("dropPermissionNotice"); }));
    EXPECT_FALSE(shows("dropEmpty"));
    shot("voicemail_drop_no_permission");
}

// On a plan without voicemail drop the VOICEMAIL DROP tab is greyed: a tap gives the plan notice
// and the greeting stays, and no drop is listed.
TEST_F(DropPages, APlanWithoutVoicemailDropGreysItsTab) {
    user->product = user::Product{.id = "starter", .restrictionSet = {"voicemailDrop"}};
    open("VoicemailScreen.qml");
    ASSERT_TRUE(shows("voicemailDropTabPlanRestricted"));
    EXPECT_DOUBLE_EQ(harness->find("voicemailDropTabHeader")->parentItem()->opacity(), 0.5);
    shot("voicemail_drop_tab_plan_restricted");
    AppToastController::instance().dismiss();
    ASSERT_TRUE(harness->click("voicemailDropTabPlanRestricted"));
    EXPECT_EQ(AppToastController::instance().state().message,
              "The Voicemail Drop feature is not a part of your subscription plan. Please contact "
              "your administrator to upgrade your subscription.");
    EXPECT_EQ(harness->root()->property("currentTab").toInt(), 0);
    EXPECT_FALSE(shows("voicemailDropContent"));
    test::drainLoop();
    EXPECT_TRUE(fake.asked.empty());
}

// Back from a drop's own page the shell uncovers the page it kept, still on its drop tab; a
// voicemail page opened anew starts on the greeting, also after a drop's page was opened.
TEST_F(DropPages, ANewVoicemailPageOpensOnTheGreeting) {
    const auto tab = [&] { return harness->root()->property("currentTab").toInt(); };
    open("VoicemailScreen.qml");
    EXPECT_EQ(tab(), 0);
    ASSERT_TRUE(harness->click("voicemailDropTabHeader"));
    auto* face = harness->root()->findChild<VoicemailDropsFace*>();
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return face->mode() == ListStatus::List; }));
    ASSERT_TRUE(harness->click("dropMenuButton"));
    ASSERT_TRUE(harness->click("dropViewDetails"));
    ASSERT_TRUE(test::waitUntil([&] { return !pushed.empty(); }));
    EXPECT_EQ(tab(), 1) << "the page under the drop's page keeps its tab";

    open("VoicemailScreen.qml");
    EXPECT_EQ(tab(), 0);
}

// Left while a drop's details were still on their way: its page does not open over what the
// user went to.
TEST_F(DropPages, TheDetailsOfADropAskedForBeforeLeavingOpenNoPage) {
    open("VoicemailScreen.qml");
    ASSERT_TRUE(harness->click("voicemailDropTabHeader"));
    auto* face = harness->root()->findChild<VoicemailDropsFace*>();
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(test::waitUntil([&] { return face->mode() == ListStatus::List; }));
    fake.fetchGate.close();
    ASSERT_TRUE(harness->click("dropMenuButton"));
    ASSERT_TRUE(harness->click("dropViewDetails"));
    open("VoicemailDropDetails.qml");  // the voicemail page is gone
    test::drainLoop();
    fake.fetchGate.open();
    test::drainLoop();
    EXPECT_TRUE(pushed.empty());
}

TEST_F(DropPages, TheDetailsPageShowsTheDropAndItsTeams) {
    scope->drops().add(LoadVoicemailDropEvent{});
    scope->drops().add(ViewVoicemailDropDetailsEvent{"s1"});
    ASSERT_TRUE(test::waitUntil([&] { return !pushed.empty(); }));
    open("VoicemailDropDetails.qml");
    auto* face = harness->root()->findChild<VoicemailDropDetailsFace*>();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->name(), "Team intro");
    EXPECT_TRUE(face->infoLine().startsWith("00m:12s | Ada Moss | "));
    EXPECT_EQ(face->sharedLine(), "Shared with : Sales");
    EXPECT_TRUE(shows("dropDetailsShared"));
    shot("voicemail_drop_details");
}

TEST_F(DropPages, TheAddPageMakesAPreviewAndSavesItsDrop) {
    scope->drops().add(LoadVoicemailDropEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == VoicemailDropState::Kind::loaded; }));
    scope->drops().add(AddVoicemailDropEvent{});
    open("AddEditVoicemailDropDetails.qml");
    auto* face = harness->root()->findChild<VoicemailDropFormFace*>();
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(shows("dropMessageInput"));
    EXPECT_FALSE(face->canSave());
    shot("voicemail_drop_add");

    face->setName("Callback");
    face->setMessage("Sorry I missed you, I will call back");
    ASSERT_TRUE(test::waitUntil([&] { return face->canGeneratePreview(); }));
    ASSERT_TRUE(harness->click("dropGeneratePreview"));
    ASSERT_TRUE(test::waitUntil([&] { return face->canSave(); }));
    EXPECT_TRUE(shows("dropPreview"));
    EXPECT_EQ(tracked.back(), "Click OnGeneratePreview Voicemail");
    shot("voicemail_drop_add_preview");

    face->selectVariant(2);
    ASSERT_TRUE(test::waitUntil([&] { return shows("dropRecordInput"); }));
    EXPECT_TRUE(shows("dropStartRecording"));
    shot("voicemail_drop_add_record");
    // Without a microphone recorder a start says so, and nothing records.
    ASSERT_TRUE(harness->click("dropStartRecording"));
    EXPECT_FALSE(face->recording());
    EXPECT_EQ(face->recorderError(), "No microphone recorder is available");

    face->selectVariant(1);
    chosenFile = "/tmp/intro.mp3";
    ASSERT_TRUE(harness->click("dropUpload"));
    ASSERT_TRUE(test::waitUntil([&] { return face->previewAudio() == "/tmp/intro.mp3"; }));
    shot("voicemail_drop_add_upload");
    ASSERT_TRUE(harness->click("dropSave"));
    ASSERT_TRUE(test::waitUntil([&] { return backs > 0; }));
    ASSERT_EQ(fake.created.size(), 1u);
    EXPECT_EQ(fake.created[0].s3Url, "voicemailDrop/rec-1.wav");
    EXPECT_EQ(fake.created[0].extensionType, graphql::FileExtensionType::UPLOAD);
}

// While the window is torn down the engine's scope may go before a page: the page's face then
// reads that it has no scope (nothing shows, a tap reaches nothing) and its own end, which
// otherwise forgets the edited drop, touches nothing of the scope that was.
TEST_F(DropPages, AFormThatOutlivesItsScopeReadsNoScope) {
    scope->drops().add(LoadVoicemailDropEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == VoicemailDropState::Kind::loaded; }));
    scope->drops().add(EditVoicemailDropEvent{"p1"});
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == VoicemailDropState::Kind::addOrEdit; }));
    open("AddEditVoicemailDropDetails.qml");
    auto* face = harness->root()->findChild<VoicemailDropFormFace*>();
    ASSERT_NE(face, nullptr);
    ASSERT_TRUE(face->property("available").toBool());
    ASSERT_TRUE(face->editing());
    ASSERT_TRUE(face->formShown());

    delete scope;
    scope = nullptr;
    EXPECT_FALSE(face->property("available").toBool());
    EXPECT_FALSE(face->editing());
    EXPECT_FALSE(face->formShown());
    EXPECT_EQ(face->name(), "");
    face->setName("Callback");
    face->save();
    face->close();
    EXPECT_EQ(backs, 0);
    harness.reset();
}

TEST_F(DropPages, ThePickerListsPrivateThenSharedDropsAndPlaysTheChosenOne) {
    fake.list.push_back(drop("p2", "Reminder", false));
    open("VoicemailDropSheet.qml");
    auto* face = harness->root()->findChild<VoicemailDropPickerFace*>();
    ASSERT_NE(face, nullptr);
    EXPECT_FALSE(face->open());
    QAbstractItemModelTester tester(face->privateDrops(),
                                    QAbstractItemModelTester::FailureReportingMode::Warning);
    face->show("call-7");
    ASSERT_TRUE(test::waitUntil([&] { return face->open() && !face->loading(); }));
    EXPECT_EQ(face->privateDrops()->rowCount(), 2);
    EXPECT_EQ(face->sharedDrops()->rowCount(), 1);
    EXPECT_TRUE(face->dividerShown());
    EXPECT_FALSE(face->noSharedShown());
    shot("voicemail_drop_picker");

    // A click on a row shows its Drop (also with the pointer already over the row); Drop plays it.
    ASSERT_TRUE(harness->click("voicemailDropSheetRow"));
    ASSERT_TRUE(shows("voicemailDropSheetDrop"));
    ASSERT_TRUE(harness->click("voicemailDropSheetDrop"));
    ASSERT_TRUE(test::waitUntil([&] { return !fake.asked.empty(); }));
    EXPECT_EQ(fake.asked.back().rfind("play call-7 p", 0), 0u) << fake.asked.back();
    face->show("call-7");
    ASSERT_TRUE(test::waitUntil([&] { return face->open() && !face->loading(); }));

    // Escape puts the sheet away, as its close button does.
    harness->view().requestActivate();
    QTest::keyClick(&harness->view(), Qt::Key_Escape);
    EXPECT_TRUE(test::waitUntil([&] { return !face->open(); }));
    face->show("call-7");
    ASSERT_TRUE(test::waitUntil([&] { return face->open() && !face->loading(); }));

    face->dropShared(0);
    EXPECT_FALSE(face->open());
    ASSERT_TRUE(test::waitUntil([&] { return fake.asked.back() == "play call-7 s1"; }));
    EXPECT_TRUE(toasts.empty());

    // An agent without drops sees only that there are none of their own.
    user->role = "AGENT";
    fake.list.clear();
    face->show("call-7");
    ASSERT_TRUE(test::waitUntil([&] { return face->open() && !face->loading(); }));
    EXPECT_TRUE(face->noPrivateShown());
    EXPECT_FALSE(face->noSharedShown());
    EXPECT_FALSE(face->dividerShown());
    shot("voicemail_drop_picker_agent_empty");
}

}  // namespace
}  // namespace vennari::voicemail
