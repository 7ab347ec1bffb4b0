/*
 * Synthesises a short three-note bell sound in memory and stores mono 16-bit samples as a WAV
 * file. The two functions share no state: the caller passes the samples from one to the other, and
 * must give both the same sample rate or pitch and length change on playback.
 */
#include "Sound.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace art {

// Notes are summed as doubles and scaled only once the peak is known, because overlapping notes
// can add up beyond full scale. At 44100 Hz the result has 55125 samples.
std::vector<int16_t> Chime(int sampleRate) {
    // C6, E6, G6 struck one after another, the last one ringing longest.
    struct Note {
        double freq, start, decay, gain;
    };
    const Note notes[] = {
        {1046.50, 0.00, 0.30, 0.55}, {1318.51, 0.11, 0.34, 0.55}, {1567.98, 0.22, 0.55, 0.65}};
    const double length = 1.25;
    const size_t n = size_t(length * sampleRate);
    std::vector<double> mix(n, 0.0);
    for (const Note& note : notes) {
        const size_t first = size_t(note.start * sampleRate);
        for (size_t i = first; i < n; ++i) {
            const double t = double(i - first) / sampleRate;
            // A 4 ms ramp from zero keeps each strike from starting with a click.
            const double attack = std::min(1.0, t / 0.004);
            const double env = attack * std::exp(-t / note.decay);
            // A bell: the fundamental with soft, faster-dying upper partials.
            const double w = 2 * M_PI * note.freq * t;
            const double v = std::sin(w) + 0.28 * std::exp(-t / 0.12) * std::sin(2.0 * w) +
                             0.10 * std::exp(-t / 0.06) * std::sin(3.01 * w);
            mix[i] += note.gain * env * v;
        }
    }
    double peak = 0;
    for (double v : mix)
        peak = std::max(peak, std::abs(v));
    // A silent or empty mix gets scale 0, avoiding a division by zero.
    const double scale = peak > 0 ? 0.70 * 32767 / peak : 0; // about -3 dB full scale
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i) {
        const double tail = std::min(1.0, double(n - i) / (0.05 * sampleRate)); // no click at the end
        out[i] = int16_t(std::lround(mix[i] * scale * tail));
    }
    return out;
}

bool WriteWav(const QString& path, const std::vector<int16_t>& samples, int sampleRate) {
    QByteArray b;
    // Shifting out the low byte first gives WAV's little-endian order on any host.
    auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xff));
    };
    auto u16 = [&b](uint16_t v) {
        b.append(char(v & 0xff));
        b.append(char(v >> 8));
    };
    const uint32_t data = uint32_t(samples.size() * 2);
    b.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 header bytes minus 8 is 36.
    u32(36 + data);
    b.append("WAVEfmt ", 8);
    u32(16);
    u16(1); // PCM
    u16(1); // mono
    u32(uint32_t(sampleRate));
    u32(uint32_t(sampleRate) * 2);
    u16(2);
    u16(16);
    b.append("data", 4);
    u32(data);
    for (int16_t s : samples)
        u16(uint16_t(s));
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

} // namespace art
