// How long the UI loop stands still around a notification sound. The sounds go the product's
// way: a player from the process's media engine (loaded on its own thread at the first sound),
// on the engine's default output (a headless sound server of this process's own, started with
// scripts/world/pulseaudio), played once; at its end it is released as the notification sounds
// release theirs (wake-up cleared, stopped, let go). A 1 ms timer on the loop records the
// longest interval between its ticks while the sound plays and from its end until 800 ms after
// the release, and the player's making and the release's own times on the loop.
//
//   media_player_cue_gap_bench [--cues=N] [--sound=FILE]
//
// N sounds (20 unless told), 300 ms apart; the first, which loads the engine, is reported
// apart. Then N/2 rings (ringtone.mp3, looping) stopped after a second each, on one player kept
// throughout, as an answered call stops its ringtone. Last, the process's CPU and threads at
// rest over 10 s from 3 s after the last sound, with the loop's timer stopped. FILE is one of
// app/resources/assets/audio/ (receivedmessage.wav unless told).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QList>
#include <QMetaObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/media_player/media_player.h"
#include "platform/media_player_qt/process_media_engine.h"

namespace {

using vennari::platform::AudioPlayer;

// The longest interval between ticks of a 1 ms timer since the last reset, in ms.
class LoopGaps {
public:
    LoopGaps() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const double now = double(_clock.nsecsElapsed()) / 1e6;
            _longest = std::max(_longest, now - _last);
            _last = now;
        });
        _clock.start();
        _timer.start();
    }
    void stop() { _timer.stop(); }
    void reset() {
        _last = double(_clock.nsecsElapsed()) / 1e6;
        _longest = 0;
    }
    // Counts the interval still open, so that a stall that has not ended in a tick yet counts.
    double longest() const {
        return std::max(_longest, double(_clock.nsecsElapsed()) / 1e6 - _last);
    }

private:
    QTimer _timer;
    QElapsedTimer _clock;
    double _last = 0;
    double _longest = 0;
};

// Runs the loop until `done` or `ms` pass; false on the timeout.
bool runUntil(const std::function<bool()>& done, int ms) {
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (done() || clock.elapsed() >= ms)
            loop.quit();
    });
    poll.start(1);
    if (!done())
        loop.exec();
    return done();
}

// Without a timer of its own before then, so that it costs nothing at rest.
void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Cue {
    double make = 0;     // the player's making on the loop
    double playing = 0;  // the loop's longest gap from the player's making to the sound's end
    double release = 0;  // the release's own time on the loop
    double around = 0;   // the loop's longest gap from the end until 800 ms after the release
    bool ended = false;
};

Cue playCue(LoopGaps& gaps, const std::string& file) {
    Cue cue;
    std::string error;
    gaps.reset();
    QElapsedTimer make;
    make.start();
    auto player = vennari::platform::processMediaEngine().createPlayer(&error);
    cue.make = double(make.nsecsElapsed()) / 1e6;
    if (!player) {
        std::fprintf(stderr, "no player: %s\n", error.c_str());
        std::exit(1);
    }
    auto over = std::make_shared<bool>(false);
    AudioPlayer* raw = player.get();
    player->setWakeup([over, raw] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [over, raw] {
                if (*over)
                    return;
                for (auto event : raw->takeEvents())
                    if (event != AudioPlayer::Event::started)
                        *over = true;
            },
            Qt::QueuedConnection);
    });
    player->play(file, false);
    cue.ended = runUntil([&] { return *over; }, 10000);
    cue.playing = gaps.longest();
    gaps.reset();
    QElapsedTimer release;
    release.start();
    player->setWakeup({});
    player->stop();
    player.reset();
    cue.release = double(release.nsecsElapsed()) / 1e6;
    runFor(800);
    cue.around = gaps.longest();
    return cue;
}

// A ring stopped while it plays, as an answered call stops its ringtone; the player is kept for
// the next ring. The stop's own time on the loop and the loop's longest gap until 800 ms after.
struct RingStop {
    double stop = 0;
    double around = 0;
};

std::vector<RingStop> stopRings(LoopGaps& gaps, const std::string& file, int rings) {
    std::string error;
    auto player = vennari::platform::processMediaEngine().createPlayer(&error);
    if (!player) {
        std::fprintf(stderr, "no player: %s\n", error.c_str());
        std::exit(1);
    }
    std::vector<RingStop> stops;
    for (int i = 0; i < rings; ++i) {
        player->play(file, true);
        runFor(1000);
        RingStop ring;
        gaps.reset();
        QElapsedTimer stop;
        stop.start();
        player->stop();
        ring.stop = double(stop.nsecsElapsed()) / 1e6;
        runFor(800);
        ring.around = gaps.longest();
        stops.push_back(ring);
    }
    return stops;
}

// The process's CPU time so far, in seconds, and its threads (from /proc/self).
std::pair<double, int> processCpu() {
    QFile stat("/proc/self/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return {0, 0};
    const QByteArray text = stat.readAll();
    // The fields after the command's closing parenthesis: utime is the 12th, stime the 13th,
    // the thread count the 18th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 18)
        return {0, 0};
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return {(fields[11].toDouble() + fields[12].toDouble()) / ticks, fields[17].toInt()};
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int argument(int argc, char** argv, const char* name, int fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return std::atoi(argv[i] + prefix.size());
    return fallback;
}

std::string textArgument(int argc, char** argv, const char* name, const char* fallback) {
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix.c_str(), prefix.size()) == 0)
            return argv[i] + prefix.size();
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int cues = std::max(2, argument(argc, argv, "cues", 20));
    const std::string source = qEnvironmentVariableIsSet("VENNARI_SOURCE_DIR")
                                   ? qEnvironmentVariable("VENNARI_SOURCE_DIR").toStdString()
                                   : std::string(VENNARI_SOURCE_DIR_DEFAULT);
    const std::string file = source + "/app/resources/assets/audio/" +
                             textArgument(argc, argv, "sound", "receivedmessage.wav");
    const QString script = QString::fromStdString(source + "/scripts/world/pulseaudio");

    QTemporaryDir sound;
    QProcess start;
    start.start(script, {"start", sound.path(), "--idle-exit", "0", "--sink",
                         "vennari_speaker=Bench speaker (silent)"});
    start.waitForFinished(30000);
    QByteArray server;
    for (const QByteArray& line : start.readAllStandardOutput().split('\n'))
        if (line.startsWith("PULSE_SERVER="))
            server = line.mid(int(sizeof("PULSE_SERVER")));
    if (server.isEmpty()) {
        std::fprintf(stderr, "no sound server: %s\n", start.readAllStandardError().constData());
        return 1;
    }
    // Before the engine is loaded, so its output finds this server.
    qputenv("PULSE_SERVER", server);

    int status = 0;
    {
        QCoreApplication app(argc, argv);
        LoopGaps gaps;
        std::vector<Cue> played;
        for (int i = 0; i < cues; ++i) {
            played.push_back(playCue(gaps, file));
            if (!played.back().ended)
                status = 1;
            runFor(300);
        }
        std::vector<double> make, playing, release, around;
        for (size_t i = 1; i < played.size(); ++i) {
            make.push_back(played[i].make);
            playing.push_back(played[i].playing);
            release.push_back(played[i].release);
            around.push_back(played[i].around);
        }
        const auto worst = [](const std::vector<double>& values) {
            return *std::max_element(values.begin(), values.end());
        };
        std::printf(
            "first sound (loads the engine): making the player %.1f ms, longest gap while "
            "playing %.1f ms, release %.1f ms, longest gap around the end and release %.1f ms\n",
            played[0].make, played[0].playing, played[0].release, played[0].around);
        std::printf("later %d sounds, median (max):\n", cues - 1);
        std::printf("  making the player on the loop        %7.1f ms (%.1f)\n", median(make),
                    worst(make));
        std::printf("  longest gap while playing            %7.1f ms (%.1f)\n", median(playing),
                    worst(playing));
        std::printf("  release (stop and let go) on the loop %7.1f ms (%.1f)\n", median(release),
                    worst(release));
        std::printf("  longest gap around the end and release %6.1f ms (%.1f)\n", median(around),
                    worst(around));
        if (status)
            std::printf("some sounds never ended\n");

        const auto rings =
            stopRings(gaps, source + "/app/resources/assets/audio/ringtone.mp3", cues / 2);
        std::vector<double> stop, afterStop;
        for (const auto& ring : rings) {
            stop.push_back(ring.stop);
            afterStop.push_back(ring.around);
        }
        std::printf("%d rings stopped while playing, the player kept, median (max):\n",
                    int(rings.size()));
        std::printf("  the stop on the loop                 %7.1f ms (%.1f)\n", median(stop),
                    worst(stop));
        std::printf("  longest gap from the stop to 800 ms after %.1f ms (%.1f)\n",
                    median(afterStop), worst(afterStop));

        // At rest after the sounds, with the loop's timer stopped: what the engine's threads
        // and its players' leftovers cost.
        gaps.stop();
        runFor(3000);
        const auto before = processCpu();
        runFor(10000);
        const auto after = processCpu();
        std::printf("at rest 3-13 s after the last sound: CPU %.2f %% of one core, %d threads\n",
                    (after.first - before.first) * 10, after.second);
    }
    QProcess::execute(script, {"stop", sound.path()});
    return status;
}
