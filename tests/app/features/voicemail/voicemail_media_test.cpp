// The media service's requests of the voicemail drops on the wire, against a loopback HTTP
// server: the bearer header, the one "file" part, what each kind reads back, and no request at
// all without a token or a file.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/features/voicemail/data/media_service.h"
#include "app/features/voicemail/data/voicemail_drop_service.h"
#include "app/features/voicemail/presentation/voicemail_scope.h"
#include "tests/app/services/fake_http_peer.h"
#include "tests/support/qt_wait.h"

namespace vennari::voicemail {
namespace {

// Each test gets a fresh peer, temporary folder and audio file, then drives a real drop service
// through a real media service and inspects what reached the peer. Members are destroyed in
// reverse order, so the service goes before the MediaService it points to, and both go before the
// peer.
class DropMedia : public ::testing::Test {
protected:
    test::FakeHttpPeer peer;
    std::string token = "access-1";
    QTemporaryDir dir;
    std::string file;
    std::unique_ptr<MediaService> media;
    std::unique_ptr<VoicemailDropService> service;

    void SetUp() override {
        file = dir.filePath("rec-1.wav").toStdString();
        QFile out(QString::fromStdString(file));
        // A fatal failure here makes the framework skip the test body, so no test runs against a
        // missing file.
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Sixteen bytes: the file size test below counts on this length, and the upload tests
        // search the body for this text.
        out.write("RIFF-audio-bytes");
        out.close();
        // The token is read through the fixture when the lambda runs, so a test can change or
        // clear it after SetUp.
        media = std::make_unique<MediaService>(QString::fromStdString(peer.base()),
                                               [this] { return token; });
        service = std::make_unique<VoicemailDropService>(
            VoicemailDropService::Operations{}, VoicemailDropService::Session{}, media.get());
        // Any path but the conversion gets both a key and a url, so an upload's result shows which
        // of the two fields its kind picked.
        peer.answerBody([](const test::RecordedRequest& r) -> QByteArray {
            if (r.path == VoicemailDropService::kConvertPath)
                return R"({"presignedUrl":"https://media.test/rec-1.mp3"})";
            return R"({"media":{"s3Key":"voicemailDrop/rec-1.wav","url":"https://media.test/up.mp3"}})";
        });
    }
};

TEST_F(DropMedia, AnUploadCarriesTheTokenAndOneFilePartAndReadsWhatItsKindNames) {
    const auto key = test::runTask(service->uploadAudioFile(file, VMDropFileExtensionType::wav));
    EXPECT_EQ(key, (MediaResult{std::string("voicemailDrop/rec-1.wav")}));
    ASSERT_EQ(peer.requests.size(), 1u);
    const auto& sent = peer.requests[0];
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, VoicemailDropService::kUploadPath);
    EXPECT_EQ(sent.headers.at("authorization"), "Bearer access-1");
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that leaves room for the boundary parameter.
    EXPECT_EQ(sent.contentType.rfind("multipart/form-data", 0), 0u);
    const std::string body = sent.body.toStdString();
    EXPECT_NE(body.find("name=\"file\"; filename=\"rec-1.wav\""), std::string::npos);
    EXPECT_NE(body.find("application/octet-stream"), std::string::npos);
    EXPECT_NE(body.find("RIFF-audio-bytes"), std::string::npos);
    // Same file and same answer as above, but the upload kind yields the url where wav yielded the
    // s3Key.
    EXPECT_EQ(test::runTask(service->uploadAudioFile(file, VMDropFileExtensionType::upload)).value,
              "https://media.test/up.mp3");

    const auto converted = test::runTask(service->convertWavToMp3("voicemailDrop/rec-1.wav"));
    EXPECT_EQ(converted.value, "https://media.test/rec-1.mp3");
    // The two uploads came first, so the conversion is the last request recorded.
    const auto& convert = peer.requests.back();
    EXPECT_EQ(convert.headers.at("authorization"), "Bearer access-1");
    EXPECT_EQ(convert.contentType, "application/json");
    // Parsing both sides ignores whitespace, but ordered_json keeps the order of keys and compares
    // it too.
    EXPECT_EQ(nlohmann::ordered_json::parse(convert.body.toStdString()),
              nlohmann::ordered_json::parse(
                  R"({"inputType":"WAV","outputType":"MP3","s3Key":"voicemailDrop/rec-1.wav"})"));
}

// A file's name holding a quote or a line break stays inside the part's header value.
TEST_F(DropMedia, AFileNameWithAQuoteOrLineBreakKeepsThePartHeaderWellFormed) {
    // The name must exist on disk for the upload to read it, so this test needs a file system that
    // allows quotes and line breaks in names.
    const std::string odd = dir.filePath("a\"b\r\nX-Injected: 1.wav").toStdString();
    ASSERT_TRUE(QFile::copy(QString::fromStdString(file), QString::fromStdString(odd)));
    test::runTask(service->uploadAudioFile(odd, VMDropFileExtensionType::wav));
    ASSERT_EQ(peer.requests.size(), 1u);
    const std::string body = peer.requests[0].body.toStdString();
    // The quote becomes %22, the carriage return %0D and the line feed %0A, while the colon and
    // space stay as they are. The closing quote and line end in the pattern show that nothing
    // follows the name on that header line.
    EXPECT_NE(body.find("name=\"file\"; filename=\"a%22b%0D%0AX-Injected: 1.wav\"\r\n"),
              std::string::npos)
        << body;
    // A raw line feed before this text would start a separate header in the part.
    EXPECT_EQ(body.find("\nX-Injected"), std::string::npos);
    EXPECT_NE(body.find("RIFF-audio-bytes"), std::string::npos);
}

TEST_F(DropMedia, NothingIsSentWithoutATokenOrAFileAndOnlyStatus200Counts) {
    token.clear();
    EXPECT_TRUE(
        test::runTask(service->uploadAudioFile(file, VMDropFileExtensionType::wav)).signedOut);
    EXPECT_TRUE(test::runTask(service->convertWavToMp3("k")).signedOut);
    // With the token back, the empty results below can only come from the path: first an empty
    // one, then one naming no file.
    token = "access-1";
    for (const std::string& missing : {std::string(), dir.filePath("none.wav").toStdString()})
        EXPECT_EQ(test::runTask(service->uploadAudioFile(missing, VMDropFileExtensionType::wav)),
                  MediaResult{});
    EXPECT_TRUE(peer.requests.empty());

    // Created is a success code too, yet it must give the same empty result as a server error.
    for (auto status :
         {test::FakeHttpPeer::Status::Created, test::FakeHttpPeer::Status::InternalServerError}) {
        peer.answer([status](const test::RecordedRequest&) { return status; });
        EXPECT_EQ(test::runTask(service->uploadAudioFile(file, VMDropFileExtensionType::wav)),
                  MediaResult{});
        EXPECT_EQ(test::runTask(service->convertWavToMp3("k")), MediaResult{});
    }
    // Two statuses times two calls make four, so a failed request is not sent again.
    EXPECT_EQ(peer.requests.size(), 4u);
}

// Both holders read a picked file's size through the scope: a hook answers for it, else the
// file on disk does, and what is no file has none.
TEST_F(DropMedia, APickedFilesSizeIsTheHooksAnswerElseTheFilesOnDisk) {
    const std::string missing = dir.filePath("none.mp3").toStdString();
    const std::string folder = dir.path().toStdString();
    struct Case {
        const char* name;
        bool hooked;
        std::string path;
        std::optional<long long> size;
    };
    // The hooked case uses a path with no file, so 42 can only come from the hook; the unhooked 16
    // is the length SetUp wrote.
    const Case cases[] = {
        {"hooked", true, missing, 42},
        {"a file", false, file, 16},
        {"no file", false, missing, std::nullopt},
        {"a folder", false, folder, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VoicemailHooks hooks;
        if (c.hooked)
            hooks.fileSize = [](const std::string&) { return std::optional<long long>(42); };
        VoicemailScope scope(std::move(hooks), QString());
        EXPECT_EQ(scope.fileSizeProbe()(c.path), c.size);
    }
}

}  // namespace
}  // namespace vennari::voicemail
