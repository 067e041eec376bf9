// A real recording for players under test: a 440 Hz tone as a 16-bit mono PCM WAV file.
#pragma once

#include <QByteArray>
#include <cmath>
#include <numbers>

namespace vennari::test {

inline QByteArray toneWav(int seconds = 3, int rate = 16000) {
    const int samples = rate * seconds;
    QByteArray pcm;
    for (int i = 0; i < samples; ++i) {
        const auto v = static_cast<qint16>(8000 * std::sin(2 * std::numbers::pi * 440 * i / rate));
        pcm.append(char(v & 0xff)).append(char((v >> 8) & 0xff));
    }
    auto bytes = [](quint32 v, int n) {
        QByteArray out;
        for (int i = 0; i < n; ++i)
            out.append(char((v >> (8 * i)) & 0xff));
        return out;
    };
    return QByteArray("RIFF") + bytes(36 + quint32(pcm.size()), 4) + "WAVEfmt " + bytes(16, 4) +
           bytes(1, 2) + bytes(1, 2) + bytes(quint32(rate), 4) + bytes(quint32(rate) * 2, 4) +
           bytes(2, 2) + bytes(16, 2) + "data" + bytes(quint32(pcm.size()), 4) + pcm;
}

}  // namespace vennari::test
