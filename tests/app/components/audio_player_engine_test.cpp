// The kit's audio player holder on the real engine (silent output) against a loopback HTTPS
// server with a certificate made for the test: WAV and MP3 recordings play to their end and can
// be paused and sought; an expired link, a cut file and a file that is no audio end in the
// player's error; a server whose certificate is not trusted is refused. Remote sources copied
// into the audio cache first, as the kit's players do: a copy plays to its end, and a refused,
// untrusted, unreachable or undecodable source says why. The kit's component in its waiting,
// playing and failed states, with Retry (tests/screenshots/kit_audio_player_*.png). A voicemail
// saved to the Downloads folder is fetched under the players' trust anchors.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHttpServer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include "app/components/app_toast_controller.h"
#include "app/components/audio_playback_face.h"
#include "app/components/audio_player_bloc.h"
#include "app/components/audio_source_fetch.h"
#include "app/features/history/data/voicemail/voicemail_download.h"
#include "platform/clock/fake_clock.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/media_player/media_player.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"
#include "tests/support/tone_wav.h"

void qml_register_types_Vennari_Kit();

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Status = AudioPlayerState::Status;
using test::waitUntil;

QByteArray asset(const char* name) {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/app/resources/assets/audio/" + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

class RecordingServer {
public:
    RecordingServer() {
        cert = _dir.filePath("cert.pem");
        const QString key = _dir.filePath("key.pem");
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                  "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                                  "subjectAltName=IP:127.0.0.1"});
        EXPECT_TRUE(openssl.waitForFinished(30000));
        QFile certFile(cert), keyFile(key);
        EXPECT_TRUE(certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly));
        _server.sslSetup(QSslCertificate(certFile.readAll()),
                         QSslKey(keyFile.readAll(), QSsl::Rsa));
        const QByteArray wav = test::toneWav();
        const QByteArray mp3 = asset("ringtone.mp3");
        _files = {{"vm.wav", {"audio/wav", wav}},
                  {"vm.mp3", {"audio/mpeg", mp3}},
                  {"cut.wav", {"audio/wav", wav.left(30)}},
                  {"noise.mp3", {"audio/mpeg", QByteArray(4096, 'Z')}}};
        _server.route("/files/<arg>", [this](const QString& name) {
            ++asked[name];
            const auto found = _files.find(name);
            if (found == _files.end())
                return QHttpServerResponse(QHttpServerResponder::StatusCode::Forbidden);
            return QHttpServerResponse(found->second.first, found->second.second);
        });
        port = _server.listen(QHostAddress::LocalHost, 0);
        EXPECT_GT(port, 0);
    }
    std::string url(const std::string& name) const {
        return "https://127.0.0.1:" + std::to_string(port) + "/files/" + name + "?X-Signature=abc";
    }
    QString cert;
    int port = 0;
    std::map<QString, int> asked;  // requests by file name

private:
    QTemporaryDir _dir;
    QHttpServer _server;
    std::map<QString, std::pair<QByteArray, QByteArray>> _files;
};

class AudioPlayerEngineTest : public ::testing::Test {
protected:
    std::unique_ptr<AudioPlayerBloc> holder(std::string caFile) {
        return std::make_unique<AudioPlayerBloc>(
            QtClock::instance(),
            [caFile] {
                return platform::createAudioPlayer({.audioOutput = "null", .caFile = caFile});
            },
            [this](std::function<void()> work) {
                QMetaObject::invokeMethod(&_loop, std::move(work), Qt::QueuedConnection);
            });
    }
    bool reaches(AudioPlayerBloc& bloc, Status status) {
        return waitUntil([&] { return bloc.state().status == status; }, 15s);
    }
    // A holder whose remote sources are copied first, as the kit's players do.
    std::unique_ptr<AudioPlayerBloc> copyingHolder() {
        return std::make_unique<AudioPlayerBloc>(
            QtClock::instance(),
            [] { return platform::createAudioPlayer({.audioOutput = "null"}); },
            [this](std::function<void()> work) {
                QMetaObject::invokeMethod(&_loop, std::move(work), Qt::QueuedConnection);
            },
            [](std::string source, std::function<void(AudioPlayerBloc::Copy)> done) {
                QCoro::Task<> dropped =
                    [](std::string source,
                       std::function<void(AudioPlayerBloc::Copy)> done) -> QCoro::Task<> {
                    const auto copy = co_await fetchAudioSource(std::move(source));
                    done({copy.file, copy.error});
                }(std::move(source), std::move(done));
            });
    }
    void SetUp() override { setAudioCacheFolderForTesting(_cache.path()); }
    void TearDown() override {
        setAudioCacheFolderForTesting({});
        setAudioTrustAnchors({});
    }
    RecordingServer server;
    QObject _loop;
    QTemporaryDir _cache;
};

TEST_F(AudioPlayerEngineTest, RecordingsPlayPauseSeekAndEnd) {
    std::string error;
    ASSERT_TRUE(platform::initializeMediaEngine({}, &error)) << error;
    for (const char* name : {"vm.wav", "vm.mp3"}) {
        auto bloc = holder(server.cert.toStdString());
        bloc->load(server.url(name));
        bloc->play();
        ASSERT_TRUE(reaches(*bloc, Status::playing)) << name << ": " << bloc->state().message;
        ASSERT_TRUE(waitUntil([&] { return bloc->state().duration > 0; }, 10s)) << name;
        bloc->pause();
        EXPECT_EQ(bloc->state().status, Status::paused) << name;
        bloc->seek(bloc->state().duration / 2);
        bloc->setSpeed(2);
        bloc->play();
        ASSERT_TRUE(reaches(*bloc, Status::completed)) << name << ": " << bloc->state().message;
        EXPECT_EQ(bloc->state().position, bloc->state().duration) << name;
        bloc->close();
    }
}

TEST_F(AudioPlayerEngineTest, ExpiredCutAndNonAudioSourcesAndUntrustedServersFail) {
    struct Case {
        const char* name;
        bool trusted;
    };
    for (const auto& c : {Case{"expired.mp3", true}, Case{"cut.wav", true}, Case{"noise.mp3", true},
                          Case{"vm.wav", false}}) {
        auto bloc = holder(c.trusted ? server.cert.toStdString() : std::string());
        bloc->load(server.url(c.name));
        bloc->play();
        ASSERT_TRUE(reaches(*bloc, Status::error)) << c.name << " trusted=" << c.trusted;
        EXPECT_EQ(bloc->state().message, "Audio has failed to load");
        bloc->close();
    }
}

TEST_F(AudioPlayerEngineTest, RemoteSourcesPlayFromTheirCopyOrSayWhyNot) {
    std::string error;
    ASSERT_TRUE(platform::initializeMediaEngine({}, &error)) << error;
    struct Case {
        std::string url;
        bool trusted;
        const char* reason;  // empty: plays to its end
    };
    const std::string refusing = "https://127.0.0.1:1/files/vm.wav";
    for (const auto& c :
         {Case{server.url("vm.mp3"), true, ""}, Case{server.url("vm.wav"), true, ""},
          Case{server.url("gone.wav"), true, "the server answered 403 Forbidden"},
          Case{server.url("vm.wav"), false, "the server's certificate is not trusted"},
          Case{refusing, true, "the server refused the connection"},
          Case{server.url("noise.mp3"), true, "the file could not be played"}}) {
        setAudioTrustAnchors(c.trusted ? QStringList{server.cert} : QStringList{});
        auto bloc = copyingHolder();
        bloc->load(c.url);
        bloc->play();
        const Status end = *c.reason ? Status::error : Status::completed;
        ASSERT_TRUE(reaches(*bloc, end)) << c.url << ": " << bloc->state().reason;
        EXPECT_TRUE(bloc->state().reason.starts_with(c.reason))
            << c.url << ": " << bloc->state().reason;
        bloc->close();
    }
    EXPECT_TRUE(QFile::exists(
        QDir(_cache.path()).filePath(QString::fromStdString(audioCopyName(server.url("vm.mp3"))))))
        << "the copy stays in the audio cache";
}

TEST_F(AudioPlayerEngineTest, AVoicemailIsSavedUnderThePlayersTrustAnchors) {
    QTemporaryDir downloads;
    VoicemailDownloadSettings settings;
    settings.downloadsDir = [&]() -> std::optional<std::string> {
        return downloads.path().toStdString();
    };
    setAudioTrustAnchors({server.cert});
    settings.extraCaCertificatesPem = audioTrustAnchorsPem();
    ASSERT_EQ(settings.extraCaCertificatesPem.size(), 1u);
    const std::string saved = test::runTask(downloadVoicemail(server.url("vm.wav"), settings, 7));
    EXPECT_EQ(QFileInfo(QString::fromStdString(saved)).size(), test::toneWav().size());

    setAudioTrustAnchors({});
    settings.extraCaCertificatesPem = audioTrustAnchorsPem();
    EXPECT_THROW(test::runTask(downloadVoicemail(server.url("vm.wav"), settings, 8)),
                 std::runtime_error)
        << "without them the media service's certificate is not trusted";
}

TEST_F(AudioPlayerEngineTest, TheComponentWaitsPlaysAndTellsAFailure) {
    qml_register_types_Vennari_Kit();
    FakeClock toastClock;
    AppToastController::setInstanceForTesting(std::make_unique<AppToastController>(toastClock));
    setAudioTrustAnchors({server.cert});
    AudioPlaybackFace::setPlayerFactory(
        [] { return platform::createAudioPlayer({.audioOutput = "null"}); });
    QTemporaryDir dir;
    const QString page = dir.filePath("Player.qml");
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral("import QtQuick\nimport Vennari.Kit\n"
                              "Rectangle { color: Theme.surface\n"
                              "  Column { x: 16; y: 16; width: parent.width - 32; spacing: 24\n"
                              "    AudioPlayer { objectName: \"waiting\"; width: parent.width }\n"
                              "    AudioPlayer { objectName: \"good\"; width: parent.width;"
                              " source: \"%1\" }\n"
                              "    AudioPlayer { objectName: \"expired\"; width: parent.width;"
                              " source: \"%2\" } } }\n")
                   .arg(QString::fromStdString(server.url("vm.wav")),
                        QString::fromStdString(server.url("gone.wav")))
                   .toUtf8());
    file.close();
    {
        test::QuickHarness harness;
        ASSERT_TRUE(harness.load(QUrl::fromLocalFile(page), {390, 300}));
        auto status = [&](const char* name) {
            auto* player = harness.find(name);
            auto* playback = player ? player->property("playback").value<QObject*>() : nullptr;
            return playback ? playback->property("status").toInt() : -1;
        };
        EXPECT_FALSE(test::findItem(harness.find("waiting"), "audioPlayerToggle")->isEnabled())
            << "no source, no play";
        EXPECT_EQ(
            test::findItem(harness.find("waiting"), "audioPlayerTime")->property("text").toString(),
            "00:00 / 00:00");
        auto* good = test::findItem(harness.find("good"), "audioPlayerToggle");
        auto* expired = test::findItem(harness.find("expired"), "audioPlayerToggle");
        ASSERT_TRUE(good && expired);
        QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::NoModifier,
                          good->mapToScene(QPointF(20, 20)).toPoint());
        QTest::mouseClick(&harness.view(), Qt::LeftButton, Qt::NoModifier,
                          expired->mapToScene(QPointF(20, 20)).toPoint());
        ASSERT_TRUE(waitUntil([&] { return status("good") == AudioPlaybackFace::Playing; }, 15s));
        ASSERT_TRUE(waitUntil([&] { return status("expired") == AudioPlaybackFace::Failed; }, 15s));
        ASSERT_TRUE(waitUntil(
            [&] {
                return test::findItem(harness.find("good"), "audioPlayerProgress")->width() > 0;
            },
            10s));
        auto* said = test::findItem(harness.find("expired"), "audioPlayerError");
        EXPECT_TRUE(said->isVisible());
        EXPECT_EQ(said->property("text").toString(),
                  "Audio has failed to load: the server answered 403 Forbidden");
        EXPECT_EQ(AppToastController::instance().state().message, "Audio has failed to load");
        auto* retry = test::findItem(harness.find("expired"), "audioPlayerRetry");
        ASSERT_TRUE(retry && retry->isVisible());
        EXPECT_TRUE(QFile::exists(harness.screenshot("kit_audio_player_states")));
        const int before = server.asked["gone.wav"];
        QTest::mouseClick(
            &harness.view(), Qt::LeftButton, Qt::NoModifier,
            retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
        EXPECT_TRUE(waitUntil([&] { return server.asked["gone.wav"] > before; }, 15s))
            << "Retry asks the server again";
        EXPECT_TRUE(waitUntil([&] { return status("expired") == AudioPlaybackFace::Failed; }, 15s));
    }
    AudioPlaybackFace::setPlayerFactory({});
    AppToastController::setInstanceForTesting(nullptr);
}

}  // namespace
}  // namespace vennari
