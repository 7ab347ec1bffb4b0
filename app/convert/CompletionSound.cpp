/*
 * Plays one wave file through an SDL audio device without blocking the caller. Play parses the
 * file into memory, hands the samples to a playback state shared with SDL's callback, and opens
 * and starts the device. Fill then copies samples out until they run out, while a timer closes the
 * device after the computed playing time. The playback state belongs to the object, so the device
 * has to be closed before the object goes.
 */
#include "convert/CompletionSound.h"

#include <QFile>
#include <QTimer>
#include <QtEndian>
#include <cstring>
#include <mutex>
#include <vector>

#include "ravel/libsdl.h"

struct TCompletionSound::TPlayback {
    std::mutex Lock;
    QByteArray Data;
    qsizetype Pos = 0;
};

namespace {

struct TWave {
    int Rate = 0;
    int Channels = 0;
    int Bits = 0;
    QByteArray Data;
};

// The "fmt " and "data" chunks of a RIFF WAVE file with integer PCM samples.
bool ParseWave(const QByteArray& file, TWave& w) {
    if (file.size() < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE")
        return false;
    bool haveFormat = false;
    for (qsizetype pos = 12; pos + 8 <= file.size();) {
        const QByteArray id = file.mid(pos, 4);
        const quint32 size = qFromLittleEndian<quint32>(file.constData() + pos + 4);
        const qsizetype body = pos + 8;
        // A chunk whose stated size runs past the end of the file is cut to the bytes present.
        const qsizetype avail = std::min<qsizetype>(size, file.size() - body);
        if (id == "fmt " && avail >= 16) {
            const char* f = file.constData() + body;
            // Format tag 1 is integer PCM; compressed and float files are refused here.
            if (qFromLittleEndian<quint16>(f) != 1)
                return false;
            w.Channels = qFromLittleEndian<quint16>(f + 2);
            w.Rate = int(qFromLittleEndian<quint32>(f + 4));
            w.Bits = qFromLittleEndian<quint16>(f + 14);
            haveFormat = true;
        } else if (id == "data") {
            w.Data = file.mid(body, avail);
            // The walk ends at the data chunk, so a "fmt " chunk must come before it.
            return haveFormat && w.Channels > 0 && w.Rate > 0 && (w.Bits == 8 || w.Bits == 16);
        }
        // RIFF chunks are padded to an even length: a 5-byte body is followed by one pad byte, so
        // the step is 6.
        pos = body + qsizetype(size) + (size & 1);
    }
    return false;
}

// Runs on SDL's audio thread, so Data and Pos are touched only under Lock.
void SDLCALL Fill(void* user, Uint8* stream, int len) {
    auto* p = static_cast<TCompletionSound::TPlayback*>(user);
    std::lock_guard<std::mutex> g(p->Lock);
    const qsizetype n = std::min<qsizetype>(len, p->Data.size() - p->Pos);
    if (n > 0) {
        std::memcpy(stream, p->Data.constData() + p->Pos, size_t(n));
        p->Pos += n;
    }
    // Silence after the end of the sound.
    std::memset(stream + (n > 0 ? n : 0), 0, size_t(len - (n > 0 ? n : 0)));
}

} // namespace

TCompletionSound::TCompletionSound() : playback_(std::make_unique<TPlayback>()) {}

TCompletionSound::~TCompletionSound() {
    Close();
}

void TCompletionSound::Close() {
    if (sdl_ && sdl_->SDLLoaded()) {
        if (device_ != 0)
            sdl_->SDL_CloseAudioDevice(device_);
        // The player shares SDL's audio: only this sound's hold on it goes.
        sdl_->QuitSubSystem(SDL_INIT_AUDIO);
    }
    device_ = 0;
    sdl_ = nullptr;
}

bool TCompletionSound::Play(ravel::TSDLLoader& sdl, const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    TWave w;
    if (!ParseWave(f.readAll(), w))
        return false;
    if (!sdl.SDLLoaded())
        return false;
    // The old device stops calling Fill before its samples are replaced below.
    Close();
    if (sdl.InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    sdl_ = &sdl;
    {
        std::lock_guard<std::mutex> g(playback_->Lock);
        playback_->Data = w.Data;
        playback_->Pos = 0;
    }
    SDL_AudioSpec want{};
    want.freq = w.Rate;
    want.format = w.Bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = Uint8(w.Channels);
    want.samples = 2048;
    want.callback = Fill;
    want.userdata = playback_.get();
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID device = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        Close();
        return false;
    }
    device_ = device;
    sdl.SDL_PauseAudioDevice(device, 0);
    ++started_;
    // Audio is let go once the sound has played, so the player may restart it on another driver.
    const int bytesPerSecond = w.Rate * w.Channels * (w.Bits == 8 ? 1 : 2);
    // 352800 bytes of 44100 Hz 16-bit stereo, at 176400 bytes a second, give 2000 ms plus a 250 ms
    // margin for the last buffer.
    const int ms = bytesPerSecond > 0 ? int(qint64(w.Data.size()) * 1000 / bytesPerSecond) + 250 : 250;
    // The number taken now tells this sound from a later one: if Play has run again, started_
    // differs and the old timer leaves the new device open.
    QTimer::singleShot(ms, &context_, [this, playing = started_] {
        if (started_ == playing)
            Close();
    });
    return true;
}
