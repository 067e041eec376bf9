// The kit's audio player holder on the real engine (silent output) against a loopback HTTPS
// server with a certificate made for the test: WAV and MP3 recordings play to their end and can
// be paused and sought; an expired link, a cut file and a file that is no audio end in the
// player's error; a server whose certificate is not trusted is refused. The kit's component in
// its waiting, playing and failed states (tests/screenshots/kit_audio_player_*.png).
#include <gtest/gtest.h>

#include <QFile>
#include <QHttpServer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>

#include "app/components/app_toast_controller.h"
#include "app/components/audio_playback_face.h"
#include "app/components/audio_player_bloc.h"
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
    RecordingServer server;
    QObject _loop;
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

TEST_F(AudioPlayerEngineTest, TheComponentWaitsPlaysAndTellsAFailure) {
    qml_register_types_Vennari_Kit();
    FakeClock toastClock;
    AppToastController::setInstanceForTesting(std::make_unique<AppToastController>(toastClock));
    const std::string ca = server.cert.toStdString();
    AudioPlaybackFace::setPlayerFactory(
        [ca] { return platform::createAudioPlayer({.audioOutput = "null", .caFile = ca}); });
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
            return playback ? playback->property("status").toString() : QString("none");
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
        ASSERT_TRUE(waitUntil([&] { return status("good") == "playing"; }, 15s));
        ASSERT_TRUE(waitUntil([&] { return status("expired") == "error"; }, 15s));
        ASSERT_TRUE(waitUntil(
            [&] {
                return test::findItem(harness.find("good"), "audioPlayerProgress")->width() > 0;
            },
            10s));
        EXPECT_TRUE(test::findItem(harness.find("expired"), "audioPlayerError")->isVisible());
        EXPECT_EQ(AppToastController::instance().state().message, "Audio has failed to load");
        EXPECT_TRUE(QFile::exists(harness.screenshot("kit_audio_player_states")));
    }
    AudioPlaybackFace::setPlayerFactory({});
    AppToastController::setInstanceForTesting(nullptr);
}

}  // namespace
}  // namespace vennari
