/*
 * Plays a PCM wave file in the background through SDL, which is loaded on first use.
 * PlaySoundAsync reads and parses the whole file, closes a device still open, puts the new samples
 * into the shared playback state and opens a device in the file's own format. SDL's audio thread
 * then draws the bytes through Fill, so the state's lock must be held wherever the data or
 * position is touched.
 */
#include "CompletionSound.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <mutex>
#include <vector>

#include "AppPaths.h"
#include "libsdl.h"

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
        // Cut to what the file really holds, so a truncated file plays as far as it goes.
        const qsizetype avail = std::min<qsizetype>(size, file.size() - body);
        if (id == "fmt " && avail >= 16) {
            const char* f = file.constData() + body;
            // Format tag 1 is integer PCM; compressed and floating-point files are refused.
            if (qFromLittleEndian<quint16>(f) != 1)
                return false;
            w.Channels = qFromLittleEndian<quint16>(f + 2);
            w.Rate = int(qFromLittleEndian<quint32>(f + 4));
            w.Bits = qFromLittleEndian<quint16>(f + 14);
            haveFormat = true;
        } else if (id == "data") {
            w.Data = file.mid(body, avail);
            // The samples end the search, so a "fmt " chunk has to come before them.
            return haveFormat && w.Channels > 0 && w.Rate > 0 && (w.Bits == 8 || w.Bits == 16);
        }
        // RIFF pads chunks to an even length: a chunk of size 5 takes up 6 bytes.
        pos = body + qsizetype(size) + (size & 1);
    }
    return false;
}

struct TPlayback {
    std::mutex Lock;
    QByteArray Data;
    qsizetype Pos = 0;
};

struct TSoundOut {
    ravel::TSDLLoader Sdl;
    SDL_AudioDeviceID Device = 0;
    TPlayback Playback;
    int Started = 0;
};

TSoundOut& Out() {
    static TSoundOut* out = new TSoundOut; // lives until the process ends: SDL's thread may still read
    return *out;
}

void SDLCALL Fill(void* user, Uint8* stream, int len) {
    auto* p = static_cast<TPlayback*>(user);
    std::lock_guard<std::mutex> g(p->Lock);
    // Pos does not pass the end of Data, so n is 0 once all is played. With 1000 bytes left and
    // len 4096, 1000 are copied and Pos reaches the end.
    const qsizetype n = std::min<qsizetype>(len, p->Data.size() - p->Pos);
    if (n > 0) {
        std::memcpy(stream, p->Data.constData() + p->Pos, size_t(n));
        p->Pos += n;
    }
    // Silence after the end of the sound.
    std::memset(stream + (n > 0 ? n : 0), 0, size_t(len - (n > 0 ? n : 0)));
}

} // namespace

bool PlaySoundAsync(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    TWave w;
    if (!ParseWave(f.readAll(), w))
        return false;
    TSoundOut& o = Out();
    if (!o.Sdl.SDLLoaded()) {
        const std::string folder = (platform::ProgramFolder() + QStringLiteral("Data/")).toStdString();
        if (!o.Sdl.LoadSDL(folder, "libSDL2-2.0.so.0"))
            return false;
    }
    if (!o.Sdl.SDL_WasInit(SDL_INIT_AUDIO) && o.Sdl.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    // Closing comes first: the old device's callback must have stopped before the data changes to
    // another format.
    if (o.Device != 0) {
        o.Sdl.SDL_CloseAudioDevice(o.Device);
        o.Device = 0;
    }
    {
        std::lock_guard<std::mutex> g(o.Playback.Lock);
        o.Playback.Data = w.Data;
        o.Playback.Pos = 0;
    }
    SDL_AudioSpec want{};
    want.freq = w.Rate;
    want.format = w.Bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = Uint8(w.Channels);
    want.samples = 2048;
    want.callback = Fill;
    want.userdata = &o.Playback;
    SDL_AudioSpec have{};
    // With no format changes allowed, SDL converts for the hardware itself, so Fill can hand over
    // the file's bytes as they are.
    o.Device = o.Sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (o.Device == 0)
        return false;
    // SDL opens a device paused; this starts the callbacks.
    o.Sdl.SDL_PauseAudioDevice(o.Device, 0);
    ++o.Started;
    return true;
}

int SoundsStarted() {
    return Out().Started;
}
