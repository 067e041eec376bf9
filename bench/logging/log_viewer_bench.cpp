// A log viewer's refresh tick over a file that has grown by one line, at 1, 10 and 50 MB, with
// and without a filter (the read, the decoding, the filter and the chunks; what the view lays
// out is one chunk whatever the size), and a search over 10 MB. Each run reports the process's
// peak resident memory beside the time.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "app/features/logging/presentation/log_viewer_face.h"
#include "app/features/logging/presentation/log_viewer_text.h"

namespace {

const char* kLine =
    " 2025-03-07 14:05:09.123456,  CallManager: state changed to CONFIRMED for call 1f3a9c2e\n";

double peakResidentMegabytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

QString writeLog(QTemporaryDir& dir, qint64 megabytes) {
    const QString path = dir.filePath(QStringLiteral("APP_2025_03_07_%1").arg(megabytes));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    const qint64 lines = megabytes * 1024 * 1024 / qint64(std::strlen(kLine));
    for (qint64 i = 0; i < lines; ++i)
        file.write(kLine);
    return path;
}

void BM_ViewerRefresh(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = writeLog(dir, state.range(0));
    vennari::LogViewerFace face;
    face.setProperty("kind", QStringLiteral("app"));
    face.setProperty("filePath", path);
    face.componentComplete();
    if (state.range(1))
        face.addTag(QStringLiteral("CONFIRMED"));
    face.refresh();
    for (auto _ : state) {
        state.PauseTiming();
        {
            QFile file(path);
            file.open(QIODevice::Append);
            file.write(kLine);
        }
        state.ResumeTiming();
        face.refresh();
        benchmark::DoNotOptimize(face.shownText());
    }
    state.counters["peakRssMB"] = peakResidentMegabytes();
}
BENCHMARK(BM_ViewerRefresh)
    ->ArgsProduct({{1, 10, 50}, {0, 1}})
    ->ArgNames({"MB", "filter"})
    ->Unit(benchmark::kMillisecond);

void BM_Search10MB(benchmark::State& state) {
    QString text;
    const QString line = QString::fromUtf8(kLine);
    while (text.size() < 10 * 1024 * 1024)
        text += line;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            vennari::logview::findMatches(text, QStringLiteral("1f3a9c2e"), false));
    state.counters["peakRssMB"] = peakResidentMegabytes();
}
BENCHMARK(BM_Search10MB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
