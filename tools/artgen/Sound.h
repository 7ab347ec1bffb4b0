// The completion chime, synthesised: 16-bit PCM WAV.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace art {

// A short bright arpeggio of bell-like tones, mono, at the given rate.
std::vector<int16_t> Chime(int sampleRate);
bool WriteWav(const QString& path, const std::vector<int16_t>& samples, int sampleRate);

} // namespace art
