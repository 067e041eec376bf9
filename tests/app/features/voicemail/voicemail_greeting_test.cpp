// The voicemail greeting: the media service's greeting requests on the wire (the bearer token,
// the one "file" part without a content type, "uploadedKey", only status 200 counting, nothing
// sent without a token), the text-to-speech input, the holder's rules (what a load shows, when
// "Generate and Save" is allowed, the file limits refused before any upload, a recording saved
// only once the service stored it, the busy and delete guards, the e-mail switch), and the tab
// in its states (build/tests/screenshots/voicemail_greeting_*.png).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

#include "app/features/voicemail/bloc/voicemail_greeting_bloc.h"
#include "app/features/voicemail/data/media_service.h"
#include "app/features/voicemail/data/voicemail_greeting_service.h"
#include "app/features/voicemail/presentation/voicemail_greeting_face.h"
#include "app/features/voicemail/presentation/voicemail_scope.h"
#include "platform/audio_recorder/audio_recorder.h"
#include "tests/app/features/voicemail/fake_greeting.h"
#include "tests/app/services/fake_http_peer.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Exercises the voicemail greeting at three levels, each with the level below it replaced: the
// services against an HTTP peer that records requests, the bloc against scripted operations, and
// the QML page against those same operations through a VoicemailScope. A typical test sets the
// answers in the fake, adds an event or clicks, waits for a visible effect, then compares the
// recorded calls, writes and toasts with exact lists. Since these lists keep growing, tests clear
// them between steps so that a comparison covers one step. Coroutines are run to their result with
// runTask, while bloc and page work is awaited with waitUntil, and the fake's gates hold a call
// open when a second event has to arrive in the middle of it.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_Voicemail();

// Inside the greeting's namespace: its events, not the drop holder's of the same names.
namespace vennari::voicemail::greeting {
namespace {

using Kind = VoicemailGreetingState::Kind;

// --- the media service's greeting requests ----------------------------------------------------

class GreetingMedia : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the service goes before the media service it
    // points to, and both go before the token and the peer they use.
    test::FakeHttpPeer peer;
    // Read through the lambda given to MediaService, so a test can change or clear it after SetUp
    // and the next request sees the new value.
    std::string token = "access-1";
    QTemporaryDir dir;
    std::string file;
    std::unique_ptr<MediaService> media;
    std::unique_ptr<VoicemailGreetingService> service;

    void SetUp() override {
        file = dir.filePath("vm-greeting-1.m4a").toStdString();
        QFile out(QString::fromStdString(file));
        // A fatal failure in SetUp keeps the test body from running, so no upload test starts
        // without its file.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("recorded-bytes");
        // Closing flushes the bytes to disk before the upload opens the same path by name.
        out.close();
        media = std::make_unique<MediaService>(QString::fromStdString(peer.base()),
                                               [this] { return token; });
        // The greeting operations and the user getter stay empty because upload and conversion go
        // through the media service alone.
        service = std::make_unique<VoicemailGreetingService>(VoicemailGreetingService::Operations{},
                                                             nullptr, media.get());
        // One body serves both requests: the upload takes its key from it, and the conversion
        // succeeds with it as well.
        peer.answerBody([](const test::RecordedRequest&) -> QByteArray {
            return R"({"uploadedKey":"greetings/me/vm-greeting-1.wav"})";
        });
    }
};

TEST_F(GreetingMedia, TheRecordingGoesOutAsOneFilePartWithTheTokenAndItsKeyComesBack) {
    const auto key = test::runTask(service->uploadWaveFile(file));
    EXPECT_EQ(key, (MediaResult{std::string("greetings/me/vm-greeting-1.wav")}));
    ASSERT_EQ(peer.requests.size(), 1u);
    const auto& sent = peer.requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, VoicemailGreetingService::kUploadPath);
    EXPECT_EQ(sent.headers.at("authorization"), "Bearer access-1");
    // rfind with position 0 can match only at the very start, which makes this a prefix check; the
    // multipart boundary that follows is left open.
    EXPECT_EQ(sent.contentType.rfind("multipart/form-data", 0), 0u);
    const std::string body = sent.body.toStdString();
    EXPECT_NE(body.find("name=\"file\"; filename=\"vm-greeting-1.m4a\""), std::string::npos);
    // Searches the whole body, part headers included, so a content type on the file part would be
    // found here. The request's own content type is kept apart in sent.contentType.
    EXPECT_EQ(body.find("Content-Type"), std::string::npos) << body;
    EXPECT_NE(body.find("recorded-bytes"), std::string::npos);

    EXPECT_TRUE(test::runTask(service->convertWavToMp3("greetings/me/vm-greeting-1.wav")).value);
    // The upload was the first request, so the conversion is now the last one recorded.
    const auto& convert = peer.requests.back();
    EXPECT_EQ(convert.path, VoicemailGreetingService::kConvertPath);
    EXPECT_EQ(convert.headers.at("authorization"), "Bearer access-1");
    // Parsing both sides ignores whitespace, but ordered_json keeps the order of keys, so the
    // fields must also come in this order.
    EXPECT_EQ(
        nlohmann::ordered_json::parse(convert.body.toStdString()),
        nlohmann::ordered_json::parse(
            R"({"inputType":"WAV","outputType":"MP3","s3Key":"greetings/me/vm-greeting-1.wav"})"));
}

TEST_F(GreetingMedia, NothingGoesOutWithoutATokenAndOnlyStatus200WithAKeyCounts) {
    // The file exists and the peer would answer, so the missing token alone accounts for the
    // signedOut result.
    token.clear();
    EXPECT_TRUE(test::runTask(service->uploadWaveFile(file)).signedOut);
    EXPECT_TRUE(test::runTask(service->convertWavToMp3("k.wav")).signedOut);
    EXPECT_TRUE(peer.requests.empty());
    token = "access-1";
    // With the token back, the missing file is what the call runs into. That raises an exception,
    // unlike a refused request, which comes back as an empty MediaResult.
    EXPECT_THROW(test::runTask(service->uploadWaveFile(dir.filePath("none.m4a").toStdString())),
                 std::runtime_error);

    using Status = test::FakeHttpPeer::Status;
    // Created is in the list to show that a 2xx status is not enough. The expected MediaResult{}
    // has no key and signedOut false, which keeps a server refusal apart from a missing sign-in.
    for (auto status : {Status::Created, Status::BadRequest, Status::InternalServerError}) {
        peer.answer([status](const test::RecordedRequest&) { return status; });
        EXPECT_EQ(test::runTask(service->uploadWaveFile(file)), MediaResult{});
    }
    // NoContent is the same check for the conversion: a success status other than 200 yields no
    // value.
    peer.answer([](const test::RecordedRequest&) { return Status::NoContent; });
    EXPECT_FALSE(test::runTask(service->convertWavToMp3("k.wav")).value);
    peer.answer([](const test::RecordedRequest&) { return Status::Ok; });
    // Status 200 alone does not count either: the body has a key, but under "key" and not
    // "uploadedKey".
    peer.answerBody([](const test::RecordedRequest&) -> QByteArray { return R"({"key":"x"})"; });
    EXPECT_EQ(test::runTask(service->uploadWaveFile(file)), MediaResult{});
}

TEST(GreetingService, TheSpokenGreetingNamesTheUserAndTheirDefaultNumberOnlyWhenThere) {
    // Without a user the name is still sent, as a single space, and the phone number is left out
    // altogether. Comparing the dumped text also fixes the order of the fields.
    EXPECT_EQ(VoicemailGreetingService::ttsInput("Hi", std::nullopt).toJson().dump(),
              R"({"stringToSay":"Hi","name":" "})");
    User ada;
    ada.firstName = "Ada";
    ada.lastName = "Moss";
    EXPECT_EQ(VoicemailGreetingService::ttsInput("Hi", ada).toJson().dump(),
              R"({"stringToSay":"Hi","name":"Ada Moss"})");
    // The number is absent until a PhoneNumber is assigned, so it has to be created before its
    // field can be set.
    ada.defaultPhoneNumber = user::PhoneNumber{};
    ada.defaultPhoneNumber->number = "+15550100";
    EXPECT_EQ(VoicemailGreetingService::ttsInput("Hi", ada).toJson().dump(),
              R"({"stringToSay":"Hi","name":"Ada Moss","phoneNumber":"+15550100"})");

    // An empty user id asks nothing.
    test::FakeGreeting fake;
    VoicemailGreetingService service(fake.operations(), nullptr);
    EXPECT_FALSE(test::runTask(service.getVoicemailSettings("")));
    EXPECT_TRUE(fake.asked.empty());
    // A failed settings query comes back as an empty result and does not throw, so a caller tests
    // the result and needs no catch for this case.
    fake.failSettings = true;
    EXPECT_FALSE(test::runTask(service.getVoicemailSettings("me")));
}

TEST(GreetingService, TheFourPermissionWritesSendWhatTheyChange) {
    test::FakeGreeting fake;
    VoicemailGreetingService service(fake.operations(), nullptr);
    test::runTask(service.deleteGreetingForUser(false));
    test::runTask(service.updateRecordedAudio("greetings/me/a.mp3"));
    test::runTask(service.uploadAudio("QUJD"));
    test::runTask(service.setVoicemailToEmailSetting(true));
    // The whole list is compared, so this checks the order of the writes and that none sends a
    // field it has no value for: the delete carries just the flag it was given, and the two audio
    // writes differ in s3Key against audioFile.
    EXPECT_EQ(fake.written,
              (std::vector<std::string>{
                  R"({"enabled":false})",
                  R"({"enabled":true,"type":{"value":"AUDIO"},"s3Key":"greetings/me/a.mp3"})",
                  R"({"enabled":true,"type":{"value":"AUDIO"},"audioFile":"QUJD"})",
                  R"({"enabled":true,"voicemailToEmailAble":true})"}));
    // The folder and the base name stay as they are; just the ending is replaced.
    EXPECT_EQ(VoicemailGreetingBloc::changeFileExtension("greetings/me/vm-1.wav"),
              "greetings/me/vm-1.mp3");
}

// --- the holder -------------------------------------------------------------------------------

class GreetingHolder : public ::testing::Test {
protected:
    // The fake and the service are declared before the bloc, so they outlive it; the bloc holds
    // the service by raw pointer.
    test::FakeGreeting fake;
    std::unique_ptr<VoicemailGreetingService> service;
    std::unique_ptr<VoicemailGreetingBloc> bloc;
    std::optional<User> user;
    std::vector<std::string> toasts, removed;
    // Filled by the updateUser dependency. Tests take a non-empty list as the sign that a write
    // was answered and handed on.
    std::vector<graphql::User> stored;
    // The size and the length are read when the bloc asks, so a test changes them between events
    // without building a new bloc.
    long long fileBytes = 1000;
    std::optional<double> seconds = 10;

    void SetUp() override {
        User me;
        me.id = "me";
        user = me;
        service =
            std::make_unique<VoicemailGreetingService>(fake.operations(), [this] { return user; });
        VoicemailGreetingBloc::Dependencies d;
        d.service = service.get();
        d.storedUser = [this] { return user; };
        d.updateUser = [this](const graphql::User& u) { stored.push_back(u); };
        d.toast = [this](const std::string& text) { toasts.push_back(text); };
        // The path is ignored, so paths such as /tmp/greeting.mp3 need not exist on disk.
        d.fileSize = [this](const std::string&) { return std::optional<long long>(fileBytes); };
        d.duration = [this](std::string) -> QCoro::Task<std::optional<double>> {
            co_return seconds;
        };
        // The path is put into the answer, so the written audioFile shows which file was read.
        d.readBase64 = [](const std::string& path) {
            return std::optional<std::string>("base64-of-" + path);
        };
        d.removeFile = [this](const std::string& path) { removed.push_back(path); };
        bloc = std::make_unique<VoicemailGreetingBloc>(std::move(d));
    }
    // Closes the bloc while the lists and values its lambdas reach still exist; those declared
    // after it are destroyed before it.
    void TearDown() override {
        if (bloc)
            bloc->close();
    }
    const VoicemailGreetingState& s() const { return bloc->state(); }
    // Can be called again within a test. The wait tells the new load from the previous one because
    // add() must not leave the old loaded state standing. A failed ASSERT ends this helper but not
    // the test that called it.
    void load() {
        bloc->add(LoadVoicemailGreetingEvent{});
        ASSERT_TRUE(test::waitUntil([&] { return s().kind == Kind::loaded; }));
    }
    // Compares whole entries, so "settings me" matches but "settings" would not; uploads and
    // conversions carry their path or key in the entry.
    bool asked(const std::string& what) const {
        return std::find(fake.asked.begin(), fake.asked.end(), what) != fake.asked.end();
    }
};

TEST_F(GreetingHolder, ALoadShowsWhatTheServiceHolds) {
    // Disabled: text to speech, nothing saved, the stored e-mail flag; typing allows generating.
    fake.settings.enabled = false;
    fake.settings.voicemailToEmailAble = true;
    load();
    EXPECT_EQ(s().variant, EVoicemailVariant::eMessage);
    EXPECT_TRUE(s().isVoicemailToEmail);
    EXPECT_TRUE(s().generatedGreetingUrl.empty() && s().uploadedGreetingUrl.empty());
    EXPECT_FALSE(s().canGenerate);
    // Typing is handled inside add(), so the state can be read on the next line without waiting.
    bloc->add(TTSMessageChangedEvent{"Hello"});
    EXPECT_TRUE(s().canGenerate);
    bloc->add(TTSMessageChangedEvent{""});
    EXPECT_FALSE(s().canGenerate);

    // Text to speech whose sound file is missing: its text, "Generate and Save" allowed.
    fake.settings = {};
    fake.settings.enabled = true;
    fake.settings.type = graphql::UserPermissionVoicemailType::TEXT_TO_SPEECH;
    fake.settings.text = "Please leave a message";
    fake.soundFile = std::nullopt;
    load();
    EXPECT_EQ(bloc->message(), "Please leave a message");
    EXPECT_TRUE(s().canGenerate);
    EXPECT_TRUE(s().generatedGreetingUrl.empty());

    // With its sound file: the preview, and no editing allows another until it is deleted.
    fake.soundFile = "https://media.test/tts-1.mp3";
    load();
    EXPECT_EQ(s().generatedGreetingUrl, "https://media.test/tts-1.mp3");
    EXPECT_FALSE(s().canGenerate);
    bloc->add(TTSMessageChangedEvent{"Another text"});
    EXPECT_FALSE(s().canGenerate);
    // Choosing a variant is another way to recompute canGenerate, and it must not reopen
    // generating while a greeting is saved.
    bloc->add(SelectVoicemailGreetingVariantEvent{0});
    EXPECT_FALSE(s().canGenerate);

    // An uploaded greeting.
    fake.settings.type = graphql::UserPermissionVoicemailType::AUDIO;
    fake.settings.audioLink = "https://media.test/upload.mp3";
    load();
    EXPECT_EQ(s().variant, EVoicemailVariant::eUpload);
    EXPECT_EQ(s().uploadedGreetingUrl, "https://media.test/upload.mp3");

    // No answer: "Something went wrong", the reset values.
    toasts.clear();
    // Runs right after the uploaded greeting, so the variant and the link hold values that the
    // failed load has to reset. Even a failed load ends as loaded, or load() would time out.
    fake.failSettings = true;
    load();
    EXPECT_EQ(toasts, (std::vector<std::string>{kGreetingSomethingWrong}));
    EXPECT_EQ(s().variant, EVoicemailVariant::eMessage);
    EXPECT_TRUE(s().uploadedGreetingUrl.empty());
}

TEST_F(GreetingHolder, PickedFilesAreCheckedBeforeAnythingIsSent) {
    // Both limits are inclusive: 5,000,000 bytes and 300 seconds pass, while one more byte or half
    // a second more is refused. The accepted row ends in ".MP3", so the case of the extension does
    // not matter. The .m4a row is refused here although recordings use that ending.
    const struct {
        const char* path;
        long long bytes;
        double length;
        const char* refusal;  // none: uploaded
    } cases[] = {
        {"/tmp/greeting.wav", 1000, 10, kAudioNotMp3},
        {"/tmp/greeting.m4a", 1000, 10, kAudioNotMp3},
        {"/tmp/greeting.mp3", 5'000'001, 10, kAudioTooLarge},
        {"/tmp/greeting.mp3", 1000, 300.5, kAudioTooLong},
        {"/tmp/greeting.MP3", 5'000'000, 300, nullptr},
    };
    load();
    for (const auto& c : cases) {
        toasts.clear();
        // The load has already left "settings me" in the list, which would spoil the check that a
        // refused file asks nothing.
        fake.asked.clear();
        fileBytes = c.bytes;
        seconds = c.length;
        bloc->add(PickAudioFileEvent{c.path});
        // The first toast is either the refusal or the uploading notice, so this wait ends for
        // both kinds of row.
        ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty(); })) << c.path;
        if (c.refusal) {
            EXPECT_EQ(toasts, (std::vector<std::string>{c.refusal})) << c.path;
            EXPECT_TRUE(fake.asked.empty()) << c.path;
            continue;
        }
        // The uploading toast comes before the write is done, so an accepted row waits again. The
        // list is not cleared per row; that works because the one accepted row is the last.
        ASSERT_TRUE(test::waitUntil([&] { return !stored.empty(); }));
        EXPECT_EQ(toasts, (std::vector<std::string>{kGreetingUploadingFile}));
        EXPECT_EQ(
            fake.written.back(),
            R"({"enabled":true,"type":{"value":"AUDIO"},"audioFile":"base64-of-/tmp/greeting.MP3"})");
        // The link comes from the answer to the write, and a picked file goes to
        // uploadedGreetingUrl.
        EXPECT_EQ(s().uploadedGreetingUrl, "https://media.test/written.mp3");
        EXPECT_TRUE(s().generatedGreetingUrl.empty());
    }
}

TEST_F(GreetingHolder, ARecordingIsSavedOnlyOnceTheServiceStoredIt) {
    load();
    // The variants are numbered as the tab shows them: 0 is the typed message, 1 the file upload
    // and 2 the recorder.
    bloc->add(SelectVoicemailGreetingVariantEvent{2});
    EXPECT_FALSE(s().hasRecording);
    bloc->add(AudioRecordedEvent{"/tmp/vm-greeting-1.m4a"});
    EXPECT_TRUE(s().hasRecording);
    bloc->add(SaveRecordedAudioEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return !stored.empty(); }));
    // The exact list fixes the order of the chain: the load, then upload, convert and write. The
    // write needs the key of the converted file, so it cannot come earlier.
    EXPECT_EQ(fake.asked,
              (std::vector<std::string>{"settings me", "upload /tmp/vm-greeting-1.m4a",
                                        "convert greetings/me/vm-greeting-1.wav", "write"}));
    EXPECT_EQ(
        fake.written.back(),
        R"({"enabled":true,"type":{"value":"AUDIO"},"s3Key":"greetings/me/vm-greeting-1.mp3"})");
    EXPECT_EQ(toasts, (std::vector<std::string>{kAudioUploading, kGreetingSaved}));
    // A saved recording shows through generatedGreetingUrl, unlike a picked file, which uses
    // uploadedGreetingUrl.
    EXPECT_EQ(s().generatedGreetingUrl, "https://media.test/written.mp3");
    EXPECT_FALSE(s().hasRecording);
    // The local file goes exactly once, after the save.
    EXPECT_EQ(removed, (std::vector<std::string>{"/tmp/vm-greeting-1.m4a"}));

    // Each failure stops where it happens and never says "Voicemail saved".
    const struct {
        const char* name;
        // The first value is the key and the second the signedOut flag, so {std::nullopt, true} is
        // a missing sign-in and {} is a plain failure.
        MediaResult upload;
        // An empty string is a value but not a usable key, so that row has to stop before the
        // write just as a missing key does.
        MediaResult convert;
        bool writes;
        std::vector<std::string> toasts;
        // The start of the last call expected. "upload" matches "upload /tmp/vm-greeting-2.m4a",
        // so the rows need not repeat paths or keys.
        std::string lastAsked;
    } failures[] = {
        {"signed out",
         {std::nullopt, true},
         {},
         true,
         {kAudioUploading, kAudioSignInAgain},
         "upload"},
        {"no key", {}, {}, true, {kAudioUploading, kAudioUploadFailed}, "upload"},
        {"not converted",
         {std::string("k.wav")},
         {},
         true,
         {kAudioUploading, kAudioUploadFailed},
         "convert"},
        {"converted to an empty key",
         {std::string("k.wav")},
         {std::string()},
         true,
         {kAudioUploading, kAudioUploadFailed},
         "convert"},
        {"not stored",
         {std::string("k.wav")},
         {std::string("k.wav")},
         false,
         {kAudioUploading, kGreetingSomethingWrong},
         "write"},
    };
    for (const auto& f : failures) {
        fake.uploadAnswer = f.upload;
        fake.convertAnswer = f.convert;
        fake.writeAnswers = f.writes;
        // Loading again starts each row without the greeting saved above; otherwise its link would
        // fail the last check of the row.
        load();
        bloc->add(SelectVoicemailGreetingVariantEvent{2});
        bloc->add(AudioRecordedEvent{"/tmp/vm-greeting-2.m4a"});
        // Cleared after the set-up steps, so the lists hold what Save itself caused.
        toasts.clear();
        fake.asked.clear();
        stored.clear();
        bloc->add(SaveRecordedAudioEvent{});
        // A failing save gives two toasts, the uploading notice and then the reason, so the second
        // marks its end.
        ASSERT_TRUE(test::waitUntil([&] { return toasts.size() >= 2; })) << f.name;
        EXPECT_EQ(toasts, f.toasts) << f.name;
        EXPECT_EQ(fake.asked.back().substr(0, f.lastAsked.size()), f.lastAsked) << f.name;
        EXPECT_TRUE(stored.empty()) << f.name;
        EXPECT_TRUE(s().generatedGreetingUrl.empty()) << f.name;
    }

    // Over the limits a recording is refused before its upload.
    fake.asked.clear();
    toasts.clear();
    // One second over the limit of 300. No new recording is made: Save works on the one left by
    // the last failed row, which shows that a failed save keeps it for another try.
    seconds = 301;
    bloc->add(SaveRecordedAudioEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts, (std::vector<std::string>{kAudioTooLong}));
    EXPECT_TRUE(fake.asked.empty());
}

TEST_F(GreetingHolder, CancelForgetsTheRecordingAndANewRecorderStartsEmpty) {
    load();
    bloc->add(SelectVoicemailGreetingVariantEvent{2});
    bloc->add(AudioRecordedEvent{"/tmp/vm-greeting-3.m4a"});
    ASSERT_TRUE(s().hasRecording);
    // Cancel drops the recording from the state and also removes its file.
    bloc->add(DeleteRecordedFileEvent{});
    EXPECT_FALSE(s().hasRecording);
    EXPECT_EQ(removed, (std::vector<std::string>{"/tmp/vm-greeting-3.m4a"}));
    // Save after Cancel has no file: it says so and sends nothing.
    fake.asked.clear();
    bloc->add(SaveRecordedAudioEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return !toasts.empty(); }));
    EXPECT_EQ(toasts.back(), kAudioUploadFailed);
    EXPECT_TRUE(fake.asked.empty());

    bloc->add(AudioRecordedEvent{"/tmp/vm-greeting-4.m4a"});
    // Leaving the recorder and coming back drops the recording that was waiting there.
    bloc->add(SelectVoicemailGreetingVariantEvent{1});
    bloc->add(SelectVoicemailGreetingVariantEvent{2});
    EXPECT_FALSE(s().hasRecording);
    // The flag drives the page, but the path is what Save would send, so both have to be cleared.
    EXPECT_TRUE(bloc->recordedPath().empty());
}

TEST_F(GreetingHolder, ASecondStartWhileOneRunsIsIgnored) {
    load();
    bloc->add(TTSMessageChangedEvent{"Hello"});
    // The closed gate keeps the first generate call unanswered, so the next two events arrive
    // while it runs.
    fake.generateGate.close();
    bloc->add(GenerateTTSEvent{});
    bloc->add(GenerateTTSEvent{});
    // The guard covers different actions too: a file picked during generation must not be written,
    // as the check on "write" below shows.
    bloc->add(PickAudioFileEvent{"/tmp/greeting.mp3"});
    fake.generateGate.open();
    ASSERT_TRUE(test::waitUntil(
        [&] { return s().generatedGreetingUrl == "https://media.test/tts-1.mp3"; }));
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "generate Hello"), 1);
    EXPECT_FALSE(asked("write"));
    EXPECT_EQ(toasts.front(), kGreetingGenerating);

    fake.deleteGate.close();
    bloc->add(DeleteVoicemailGreetingEvent{});
    bloc->add(DeleteVoicemailGreetingEvent{});
    // The delete moves to loading inside add(), so the wait for loaded below cannot end on the
    // state from before it.
    EXPECT_EQ(s().kind, Kind::loading);
    fake.deleteGate.open();
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == Kind::loaded; }));
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "delete me"), 1);
    // The permission write keeps voicemail as it was.
    EXPECT_EQ(fake.written.back(), R"({"enabled":true})");

    // A recording is uploaded and stored once, however often Save is tapped meanwhile.
    bloc->add(SelectVoicemailGreetingVariantEvent{2});
    bloc->add(AudioRecordedEvent{"/tmp/vm-greeting-5.m4a"});
    // The delete above also wrote a permission, so its "write" has to go before the writes of the
    // recording are counted.
    fake.asked.clear();
    toasts.clear();
    fake.uploadGate.close();
    bloc->add(SaveRecordedAudioEvent{});
    // Save checks the file before it uploads, so this waits until the first upload really stands
    // at the gate before Save is added again.
    ASSERT_TRUE(test::waitUntil([&] { return fake.uploadGate.waiting() > 0; }));
    bloc->add(SaveRecordedAudioEvent{});
    // Lets queued work of the second Save run while the first upload is still held, so a missing
    // guard would show as a second upload.
    QCoreApplication::processEvents();
    fake.uploadGate.open();
    ASSERT_TRUE(test::waitUntil([&] { return asked("write"); }));
    // Gives a late second write or toast the chance to appear before the counts are taken.
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "upload /tmp/vm-greeting-5.m4a"), 1);
    EXPECT_EQ(std::count(fake.asked.begin(), fake.asked.end(), "write"), 1);
    EXPECT_EQ(std::count(toasts.begin(), toasts.end(), kGreetingSaved), 1);
}

TEST_F(GreetingHolder, AGreetingTheServiceDidNotMakeLeavesTheTypedTextToTryAgain) {
    // With voicemail off the service holds no text; with a spoken greeting, an older one.
    for (const bool enabled : {false, true}) {
        // Names the current pass in failure messages, since both passes run the same lines.
        SCOPED_TRACE(enabled ? "older text" : "voicemail off");
        fake.settings.enabled = enabled;
        fake.settings.type = graphql::UserPermissionVoicemailType::TEXT_TO_SPEECH;
        fake.settings.text = "Older text";
        load();
        // Differs from the stored "Older text", so the last checks can tell whether the reload
        // overwrote what was typed.
        bloc->add(TTSMessageChangedEvent{"Sorry I missed you"});
        fake.generateFails = true;
        toasts.clear();
        fake.asked.clear();
        bloc->add(GenerateTTSEvent{});
        // The list was cleared after load(), so "settings me" here is the reload that follows the
        // failed generation.
        ASSERT_TRUE(test::waitUntil([&] { return asked("settings me"); }));
        // The reload being asked does not mean its answer has been applied; canGenerate turning
        // true marks that.
        ASSERT_TRUE(test::waitUntil([&] { return s().canGenerate; }));
        EXPECT_EQ(toasts, (std::vector<std::string>{kGreetingGenerating, kGreetingSomethingWrong}));
        EXPECT_EQ(bloc->message(), "Sorry I missed you");
        EXPECT_TRUE(s().generatedGreetingUrl.empty());
    }
}

TEST_F(GreetingHolder, AFailedDeleteSaysSoAndShowsWhatTheServiceStillHas) {
    fake.settings.enabled = true;
    fake.settings.type = graphql::UserPermissionVoicemailType::TEXT_TO_SPEECH;
    fake.settings.text = "Hi";
    fake.soundFile = "https://media.test/tts-1.mp3";
    load();
    // The service answers that nothing was deleted. The settings in the fake stay, so the reload
    // finds the same greeting and its link comes back.
    fake.deleted = false;
    bloc->add(DeleteVoicemailGreetingEvent{});
    ASSERT_TRUE(test::waitUntil([&] { return s().kind == Kind::loaded; }));
    EXPECT_EQ(toasts, (std::vector<std::string>{kGreetingSomethingWrong}));
    EXPECT_EQ(s().generatedGreetingUrl, "https://media.test/tts-1.mp3");
}

TEST_F(GreetingHolder, TheEmailSwitchIsStoredOrGoesBack) {
    load();
    bloc->add(ToggleVoicemailToEmailEvent{true});
    ASSERT_TRUE(test::waitUntil([&] { return !s().isUpdating; }));
    EXPECT_TRUE(s().isVoicemailToEmail);
    EXPECT_EQ(stored.size(), 1u);

    // The switch is on from the step before, so a refused change to off has to end at on again.
    fake.writeAnswers = false;
    bloc->add(ToggleVoicemailToEmailEvent{false});
    ASSERT_TRUE(test::waitUntil([&] { return !s().isUpdating; }));
    EXPECT_TRUE(s().isVoicemailToEmail);
    EXPECT_EQ(toasts, (std::vector<std::string>{kGreetingSomethingWrong}));
    // A failure raised by the service clears the dimming too.
    fake.throwOnWrite = true;
    bloc->add(ToggleVoicemailToEmailEvent{false});
    // Waits for the second toast, one from the refused write above and one from this exception,
    // because the flag was already false before the event.
    ASSERT_TRUE(test::waitUntil([&] { return toasts.size() == 2; }));
    EXPECT_FALSE(s().isUpdating);
}

// --- the tab ----------------------------------------------------------------------------------

// A microphone that writes a few bytes where it is told.
class FakeRecorder : public platform::AudioRecorder {
public:
    // Answers with no error text, which means the recording has started. The settings and the
    // first argument are ignored; the path is kept for stop().
    std::optional<std::string> start(const std::string&, const std::string& path,
                                     const platform::RecordingSettings&) override {
        _path = path;
        _recording = true;
        return std::nullopt;
    }
    void stop(std::function<void(std::string)> done) override {
        // Cleared before done is called, so a callback that asks isRecording() already gets false.
        // The callback runs inside stop(), not later.
        _recording = false;
        QFile out(QString::fromStdString(_path));
        if (out.open(QIODevice::WriteOnly))
            out.write("recorded");
        done(_path);
    }
    bool isRecording() const override { return _recording; }

private:
    std::string _path;
    bool _recording = false;
};

// Loads the real voicemail page with the hooks replaced: tracking and toasts are collected, the
// file chooser answers at once, and the microphone is a FakeRecorder. Service calls go to the
// fake, so tests can check both what is visible and what was asked.
class GreetingTab : public ::testing::Test {
protected:
    test::FakeGreeting fake;
    std::unique_ptr<test::QuickHarness> harness;
    QTemporaryDir folder;
    std::optional<User> user;
    std::vector<std::string> tracked, toasts;
    std::vector<std::pair<std::string, bool>> toggles;
    std::string chosenFile;

    // The QML modules have to be registered before the page is loaded, and once is enough for the
    // whole suite.
    static void SetUpTestSuite() {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_Voicemail();
    }
    void SetUp() override {
        User me;
        me.id = "me";
        user = me;
        harness = std::make_unique<test::QuickHarness>();
        VoicemailHooks hooks;
        hooks.track = [this](const std::string& event) { tracked.push_back(event); };
        hooks.trackToggle = [this](const std::string& event, bool on) {
            toggles.emplace_back(event, on);
        };
        hooks.toast = [this](const std::string& text) { toasts.push_back(text); };
        hooks.storedUser = [this] { return user; };
        hooks.isLoggedIn = [] { return true; };
        // Answers with whatever chosenFile holds at the time of the click, so a test sets it
        // first.
        hooks.chooseAudioFile = [this](std::function<void(std::string)> answer) {
            answer(chosenFile);
        };
        hooks.makeRecorder = [] { return std::make_unique<FakeRecorder>(); };
        hooks.recordingFolder = folder.path();
        // Ten seconds, well within the limit of 300, so the length never refuses a file here and
        // the files need not hold real audio.
        hooks.duration = [](std::string) -> QCoro::Task<std::optional<double>> { co_return 10.0; };
        auto scope = std::make_unique<VoicemailScope>(std::move(hooks), QString());
        // Has to happen before the scope is moved into attach() and the page loads, since the page
        // asks for the settings by itself.
        scope->setGreetingOperations(fake.operations());
        // The scope is handed over to attach(); this pointer does not own it and serves the test
        // that removes the scope early.
        attached = &VoicemailScope::attach(harness->engine(), std::move(scope));
        ASSERT_TRUE(harness->load(QUrl("qrc:/qt/qml/Vennari/Voicemail/VoicemailScreen.qml"),
                                  QSize(400, 700)));
        face = harness->root()->findChild<VoicemailGreetingFace*>();
        ASSERT_NE(face, nullptr);
        // Waits for the page's own first load, so each test starts from a settled state.
        ASSERT_TRUE(test::waitUntil([&] { return face->mode() == VoicemailGreetingFace::Loaded; }));
    }
    // Takes the page down while the lists and the folder its hooks use still exist; several of
    // them are declared after the harness and would otherwise go first.
    void TearDown() override { harness.reset(); }
    // An item that is not found counts as not shown, so a mistyped name also satisfies
    // EXPECT_FALSE. isVisible() takes hidden parents into account.
    bool shows(const QString& name) {
        auto* found = harness->find(name);
        return found && found->isVisible();
    }
    void shot(const char* name) {
        // Waits up to a second for two drawn frames, so the picture shows the state just reached
        // and not the one before.
        harness->framesDrawn(2, std::chrono::seconds(1));
        EXPECT_TRUE(QFile::exists(harness->screenshot(name)));
    }
    VoicemailGreetingFace* face = nullptr;
    VoicemailScope* attached = nullptr;
};

// While the window is torn down the engine's scope may go before the page: what the page then
// asks of its face reaches nothing (the holder's service reads the scope's media).
TEST_F(GreetingTab, APageThatOutlivesItsScopeActsOnNothing) {
    // A copy, not a reference: the page's first load has already been recorded, and the list must
    // not have grown past it.
    const auto asked = fake.asked;
    delete attached;
    attached = nullptr;
    face->selectVariant(2);
    face->setMessage("Hello");
    face->generate();
    face->upload();
    face->setVoicemailToEmail(true);
    face->askDelete();
    face->confirmDelete();
    face->saveRecording();
    face->cancelRecording();
    EXPECT_TRUE(tracked.empty());
    EXPECT_TRUE(toggles.empty());
    EXPECT_EQ(fake.asked, asked);
    // Tears the page down inside the test, so the teardown without a scope is part of what is
    // tested. The reset in TearDown then finds nothing to do.
    harness.reset();
}

TEST_F(GreetingTab, ARecordedGreetingIsSavedPlayedAndDeleted) {
    EXPECT_TRUE(shows("greetingMessagePanel"));
    EXPECT_TRUE(shows("greetingEmailCard"));
    EXPECT_FALSE(shows("greetingSaved"));
    shot("voicemail_greeting_text_to_speech");

    ASSERT_TRUE(harness->click("greetingEmailSwitch"));
    // The switch shows its new value while the write is still running, so both conditions are
    // needed to know it was stored.
    ASSERT_TRUE(test::waitUntil([&] { return face->voicemailToEmail() && !face->updating(); }));
    EXPECT_EQ(toggles,
              (std::vector<std::pair<std::string, bool>>{{"Toggle OnVoicemailToEmail", true}}));

    face->selectVariant(2);
    ASSERT_TRUE(test::waitUntil([&] { return shows("greetingRecordPanel"); }));
    EXPECT_FALSE(shows("greetingMessagePanel"));
    ASSERT_TRUE(harness->click("greetingStartRecording"));
    ASSERT_TRUE(face->recording());
    shot("voicemail_greeting_recording");
    ASSERT_TRUE(harness->click("greetingStopRecording"));
    ASSERT_TRUE(test::waitUntil([&] { return face->hasRecording(); }));
    ASSERT_TRUE(harness->click("greetingSaveRecording"));
    ASSERT_TRUE(test::waitUntil([&] { return face->hasSavedGreeting(); }));
    EXPECT_TRUE(shows("greetingPlayer"));
    // With a greeting saved, the player takes the place of the recorder's Save button.
    EXPECT_FALSE(shows("greetingSaveRecording"));
    EXPECT_EQ(face->savedGreetingUrl(), "https://media.test/written.mp3");
    EXPECT_EQ(toasts.back(), kGreetingSaved);
    shot("voicemail_greeting_recorded");

    // The saved greeting shows under every choice; Delete asks first.
    face->selectVariant(0);
    ASSERT_TRUE(test::waitUntil([&] { return shows("greetingMessagePanel"); }));
    EXPECT_TRUE(shows("greetingSaved"));
    ASSERT_TRUE(harness->click("greetingDelete"));
    ASSERT_TRUE(test::waitUntil([&] { return shows("greetingDeleteDialog"); }));
    shot("voicemail_greeting_delete_question");
    ASSERT_TRUE(harness->click("greetingDeleteDialogConfirm"));
    // The page is still in Loaded just after the click, so the mode alone would end the wait too
    // early; the recorded delete call shows that the work has begun.
    ASSERT_TRUE(test::waitUntil([&] {
        return std::count(fake.asked.begin(), fake.asked.end(), "delete me") == 1 &&
               face->mode() == VoicemailGreetingFace::Loaded;
    }));
    // Two variant changes, to 2 and then 0, and one delete. Recording and saving add nothing, and
    // the e-mail switch is reported through toggles.
    EXPECT_EQ(tracked,
              (std::vector<std::string>{"Change OnVoicemailSetup", "Change OnVoicemailSetup",
                                        "Click OnDeleteVoicemail"}));
}

TEST_F(GreetingTab, AnUploadedGreetingShowsItsPlayerInPlaceOfTheButton) {
    face->selectVariant(1);
    ASSERT_TRUE(test::waitUntil([&] { return shows("greetingUpload"); }));
    // The file has to exist, because the hooks here supply a length but no size or content, unlike
    // in the holder tests.
    chosenFile = folder.filePath("welcome.mp3").toStdString();
    QFile mp3(QString::fromStdString(chosenFile));
    ASSERT_TRUE(mp3.open(QIODevice::WriteOnly));
    mp3.write("ID3-bytes");
    // Closed before the click, so the bytes are on disk when the page reads the file.
    mp3.close();
    ASSERT_TRUE(harness->click("greetingUpload"));
    ASSERT_TRUE(test::waitUntil([&] { return face->hasSavedGreeting(); }));
    EXPECT_FALSE(shows("greetingUpload"));
    EXPECT_TRUE(shows("greetingPlayer"));
    EXPECT_EQ(tracked.back(), "Click OnUploadAndSave Voicemail");
    shot("voicemail_greeting_uploaded");
}

}  // namespace
}  // namespace vennari::voicemail::greeting
