// The player's audio: the SDL output device, and its callback, which decodes, resamples,
// hands chunks to the audio hook, applies volume and mute, and keeps the audio clock (the
// master clock of playback).
#include <cstring>

#include "AVCodecStubs.h"
#include "AVUtilStubs.h"
#include "FFPlayCore.h"
#include "FFmpegLog.h"
#include "SwResampleStubs.h"
#include "ravel/EngineError.h"

namespace ravel {
namespace {

// The channel count to try after a failed open, by the count that failed (8 and more: 6).
constexpr int kNextChannels[] = {0, 0, 1, 6, 2, 6, 4, 6};
// What a decoding failure plays: this much silence, in whole sample frames.
constexpr int kSilenceBytes = 1024;

} // namespace

// Opens the output device and returns its buffer size in bytes, or -1 with error set. wantedLayout
// is both input and output: it ends up as the layout the device accepted, and audioTgt records the
// format AudioDecodeFrame has to produce.
int TPlayback::OpenAudio(AVChannelLayout* wantedLayout, int wantedRate, std::string& error) {
    if (const char* env = sdl.SDL_getenv("SDL_AUDIO_CHANNELS")) {
        int n = std::atoi(env);
        // A count from the environment replaces the stream's own layout; a count of 0 or less is
        // refused below.
        ff::av_channel_layout_uninit(wantedLayout);
        ff::av_channel_layout_default(wantedLayout, n);
    }
    // Custom or unspecified layouts are replaced by FFmpeg's default one for the same number of
    // channels.
    if (wantedLayout->order != AV_CHANNEL_ORDER_NATIVE) {
        int n = wantedLayout->nb_channels;
        ff::av_channel_layout_uninit(wantedLayout);
        ff::av_channel_layout_default(wantedLayout, n);
    }
    const int channels = wantedLayout->nb_channels;
    if (wantedRate <= 0 || channels <= 0) {
        error = "Invalid sample rate or channel count!";
        EngineLog(AV_LOG_ERROR, "%s\n", error.c_str());
        return -1;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = wantedRate;
    want.format = AUDIO_S16SYS;
    // SDL keeps the count in 8 bits; without the cap, 256 channels would wrap to 0.
    want.channels = static_cast<Uint8>(channels > 255 ? 255 : channels);
    want.silence = 0;
    want.samples = kAudioBufferSamples;
    want.callback = &TPlayback::AudioCallback;
    want.userdata = this;
    bool fellBack = false;
    for (;;) {
        // The device may choose another rate or channel count, but not another sample format,
        // since the callback copies and mixes 16-bit samples.
        audioDev = sdl.SDL_OpenAudioDevice(
            nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
        if (audioDev)
            break;
        EngineLog(AV_LOG_WARNING, "SDL_OpenAudio (%d channels): %s\n", want.channels, sdl.SDL_GetError());
        // Eight channels are retried as 6, 4, 2 and 1, and then 0 ends the search; 3 and 5 go up
        // to 6 first.
        want.channels = static_cast<Uint8>(kNextChannels[want.channels < 7 ? want.channels : 7]);
        if (!want.channels) {
            // No device takes any layout (a machine without sound): play on SDL's dummy
            // driver, so the clock, the position and the pictures still run.
            std::string why;
            if (!fellBack && sdl.FallBackToDummyAudio(why)) {
                fellBack = true;
                EngineLog(AV_LOG_INFO, "no usable audio device, playing through SDL's dummy audio driver\n");
                // The search starts over with the original count on the dummy driver. fellBack
                // allows this once, so the loop is certain to end.
                want.channels = static_cast<Uint8>(channels > 255 ? 255 : channels);
                continue;
            }
            error = "No more channel combinations to try, audio open failed";
            EngineLog(AV_LOG_ERROR, "%s\n", error.c_str());
            return -1;
        }
    }
    if (have.format != AUDIO_S16SYS) {
        error = Format("SDL advised audio format %d is not supported!", have.format);
        EngineLog(AV_LOG_ERROR, "%s\n", error.c_str());
        sdl.SDL_CloseAudioDevice(audioDev);
        audioDev = 0;
        return -1;
    }
    // The layout has to follow the device's count, because the resampler writes in this layout.
    if (have.channels != channels) {
        ff::av_channel_layout_uninit(wantedLayout);
        ff::av_channel_layout_default(wantedLayout, have.channels);
        if (wantedLayout->order != AV_CHANNEL_ORDER_NATIVE) {
            error = Format("SDL advised channel count %d is not supported!", have.channels);
            EngineLog(AV_LOG_ERROR, "%s\n", error.c_str());
            sdl.SDL_CloseAudioDevice(audioDev);
            audioDev = 0;
            return -1;
        }
    }
    // SDL opens a device paused, so the callback does not yet run while audioTgt is being filled.
    audioTgt.fmt = AV_SAMPLE_FMT_S16;
    audioTgt.freq = have.freq;
    ff::av_channel_layout_uninit(&audioTgt.chLayout);
    ff::av_channel_layout_copy(&audioTgt.chLayout, wantedLayout);
    // Computed without padding: stereo 16-bit has 4 bytes per frame, which at 48000 Hz makes
    // 192000 bytes per second. The callback later divides by both values, so results of 0 or less
    // are refused.
    audioTgt.frameSize = ff::av_samples_get_buffer_size(nullptr, have.channels, 1, audioTgt.fmt, 1);
    audioTgt.bytesPerSec = ff::av_samples_get_buffer_size(nullptr, have.channels, have.freq, audioTgt.fmt, 1);
    if (audioTgt.bytesPerSec <= 0 || audioTgt.frameSize <= 0) {
        error = "av_samples_get_buffer_size() failed";
        sdl.SDL_CloseAudioDevice(audioDev);
        audioDev = 0;
        return -1;
    }
    const char* driver = sdl.SDL_GetCurrentAudioDriver();
    audioDriver = driver ? driver : "";
    EngineLog(AV_LOG_DEBUG, "using audio driver: %s\n", audioDriver.c_str());
    return static_cast<int>(have.size);
}

// Decodes one audio frame into audioBuf (resampled to the device's format) and returns its
// size in bytes, or -1 when there is nothing to play now.
int TPlayback::AudioDecodeFrame() {
    // A paused seek plays on just long enough to show its picture: no sound in that time.
    if (paused || step || stepRequest)
        return -1;
    if (!audioFrame && !(audioFrame = ff::av_frame_alloc()))
        return -1;
    for (;;) {
        int got = auddec.Decode(audioFrame, nullptr, false);
        // After a decoding error the call gives up, unless a good frame came out as well; that
        // frame is still played.
        if (auddec.TakeErrors() > 0) {
            EngineLog(AV_LOG_ERROR, "avcodec_decode_audio3() failed\n");
            if (got != 1)
                return -1;
        }
        if (got == 1) {
            if (auddec.PacketSerial() != audioq.Serial()) {
                ff::av_frame_unref(audioFrame);
                continue; // decoded before a seek
            }
            break;
        }
        // Applies only when the clock is known and the decoder has finished the queue's current
        // serial, so an end reached before a seek does not move the clock. At 192000 bytes per
        // second each call adds 1024 / 192000, about 5.3 ms.
        if ((got == 0 || got == -2) && !std::isnan(audioClock) && auddec.Finished() == audioq.Serial()) {
            // The stream has ended: the silence that follows counts as played time, so the
            // position runs on to the end as it does after the last picture.
            audioClock += static_cast<double>(kSilenceBytes) / audioTgt.bytesPerSec;
        }
        return -1;
    }
    AVFrame* af = audioFrame;
    const AVSampleFormat fmt = static_cast<AVSampleFormat>(af->format);
    // audioSrc describes the input the current converter was built for. It is updated only after a
    // new converter works, so a failure here is tried again with the next frame of that format.
    if (fmt != audioSrc.fmt || ff::av_channel_layout_compare(&af->ch_layout, &audioSrc.chLayout) ||
        af->sample_rate != audioSrc.freq) {
        ff::swr_free(&swr);
        int rc = ff::swr_alloc_set_opts2(&swr, &audioTgt.chLayout, audioTgt.fmt, audioTgt.freq,
                                         &af->ch_layout, fmt, af->sample_rate, 0, nullptr);
        if (rc < 0 || !swr || ff::swr_init(swr) < 0) {
            EngineLog(
                AV_LOG_ERROR,
                "Cannot create sample rate converter for conversion of %d Hz %s %d channels to %d Hz %s %d "
                "channels!\n",
                af->sample_rate, ff::av_get_sample_fmt_name(fmt), af->ch_layout.nb_channels, audioTgt.freq,
                ff::av_get_sample_fmt_name(audioTgt.fmt), audioTgt.chLayout.nb_channels);
            ff::swr_free(&swr);
            return -1;
        }
        ff::av_channel_layout_uninit(&audioSrc.chLayout);
        if (ff::av_channel_layout_copy(&audioSrc.chLayout, &af->ch_layout) < 0)
            return -1;
        audioSrc.freq = af->sample_rate;
        audioSrc.fmt = fmt;
    }
    int resampledSize;
    if (swr) {
        const std::uint8_t** in = const_cast<const std::uint8_t**>(af->extended_data);
        // 1024 samples from 44100 to 48000 Hz give 1114, plus 256 spare for rounding and for
        // samples the converter still holds. The product is taken in 64 bits because samples times
        // rate can exceed an int.
        int outCount =
            static_cast<int>(static_cast<std::int64_t>(af->nb_samples) * audioTgt.freq / af->sample_rate) +
            256;
        int outSize =
            ff::av_samples_get_buffer_size(nullptr, audioTgt.chLayout.nb_channels, outCount, audioTgt.fmt, 0);
        if (outSize < 0)
            return -1;
        // Reuses the buffer while it is large enough, so the audio callback seldom allocates.
        ff::av_fast_malloc(&audioBuf1, &audioBuf1Size, static_cast<std::size_t>(outSize));
        if (!audioBuf1)
            return -1;
        std::uint8_t* out[] = {audioBuf1};
        int len2 = ff::swr_convert(swr, out, outCount, in, af->nb_samples);
        if (len2 < 0) {
            EngineLog(AV_LOG_ERROR, "swr_convert() failed\n");
            return -1;
        }
        if (len2 == outCount) {
            EngineLog(AV_LOG_WARNING, "warning: audio buffer is probably too small\n");
            if (ff::swr_init(swr) < 0)
                ff::swr_free(&swr);
        }
        audioBuf = audioBuf1;
        // swr_convert counts samples per channel: 1114 of them in 16-bit stereo make 4456 bytes.
        resampledSize = len2 * audioTgt.chLayout.nb_channels * ff::av_get_bytes_per_sample(audioTgt.fmt);
    } else {
        // No copy is made, so audioBuf points into audioFrame, which must keep its data until the
        // chunk is played. AudioCallback asks for the next frame only after using this one up.
        audioBuf = af->data[0];
        resampledSize =
            ff::av_samples_get_buffer_size(nullptr, af->ch_layout.nb_channels, af->nb_samples, fmt, 1);
    }
    // The pts counts samples, so dividing by the rate gives seconds. audioClock is the end of the
    // chunk, not its start: pts 96000 at 48000 Hz with 1024 samples gives 2.0 + 0.0213 s. A frame
    // without a pts leaves the clock unknown (NAN).
    double chunkStart = af->pts == AV_NOPTS_VALUE ? NAN : static_cast<double>(af->pts) / af->sample_rate;
    audioClock =
        std::isnan(chunkStart) ? NAN : chunkStart + static_cast<double>(af->nb_samples) / af->sample_rate;
    audioClockSerial = auddec.PacketSerial();

    if (owner.AudioHook && owner.OnAudioHook && resampledSize > 0) {
        std::int64_t pts = std::isnan(chunkStart) ? AV_NOPTS_VALUE : ToPosition(chunkStart);
        // The hook receives the very buffer that is played next, before volume and mute apply. Its
        // exceptions stop here because this runs inside SDL's audio callback, and they must not
        // unwind through SDL's C code.
        try {
            owner.OnAudioHook(owner, pts, audioBuf, resampledSize, audioTgt.freq,
                              audioTgt.chLayout.nb_channels);
        } catch (const std::exception& e) {
            EngineLog(AV_LOG_ERROR, "Error occurs OnAudioHook: %s\n", e.what());
        } catch (...) {
            EngineLog(AV_LOG_ERROR, "Error occurs OnAudioHook: unknown exception\n");
        }
    }
    return resampledSize;
}

void SDLCALL TPlayback::AudioCallback(void* self, Uint8* stream, int len) {
    auto* pb = static_cast<TPlayback*>(self);
    // Taken before any decoding, so that the time decoding needs does not shift the clock set at
    // the end.
    pb->audioCallbackTime = ff::av_gettime_relative();
    while (len > 0) {
        // A chunk may outlast one callback: audioBufIndex remembers how far it has been played,
        // and new data is decoded only once it is used up.
        if (pb->audioBufIndex >= static_cast<int>(pb->audioBufSize)) {
            int size = pb->AudioDecodeFrame();
            if (size < 0) {
                pb->audioBuf = nullptr;
                // Rounded down to whole sample frames, or the channels would be shifted
                // afterwards: with 6 channels a frame has 12 bytes, so 1024 becomes 1020. The null
                // audioBuf marks the chunk as silence.
                pb->audioBufSize =
                    static_cast<unsigned>(kSilenceBytes / pb->audioTgt.frameSize * pb->audioTgt.frameSize);
            } else {
                pb->audioBufSize = static_cast<unsigned>(size);
            }
            pb->audioBufIndex = 0;
        }
        int len1 = static_cast<int>(pb->audioBufSize) - pb->audioBufIndex;
        if (len1 > len)
            len1 = len;
        const int volume = pb->owner.audioVolume_;
        const bool mute = pb->owner.Mute;
        if (!mute && pb->audioBuf && volume == SDL_MIX_MAXVOLUME) {
            std::memcpy(stream, pb->audioBuf + pb->audioBufIndex, static_cast<std::size_t>(len1));
        } else {
            // SDL_MixAudioFormat adds to what is already in the stream, so it has to be cleared
            // first. The zeros are also the output for mute, volume 0 and silent chunks.
            std::memset(stream, 0, static_cast<std::size_t>(len1));
            if (!mute && pb->audioBuf && volume > 0)
                pb->sdl.SDL_MixAudioFormat(stream, pb->audioBuf + pb->audioBufIndex, AUDIO_S16SYS,
                                           static_cast<Uint32>(len1), volume);
        }
        len -= len1;
        stream += len1;
        pb->audioBufIndex += len1;
    }
    // Bytes already counted in audioClock but not yet handed to SDL.
    pb->audioWriteBufSize = static_cast<int>(pb->audioBufSize) - pb->audioBufIndex;
    if (!std::isnan(pb->audioClock)) {
        // audioClock marks the end of the decoded chunk, so the sound not heard yet is subtracted:
        // two device buffers plus the unplayed rest. With an audioHwBufSize of 8192, 2816 bytes
        // left and 192000 bytes per second, that is 19200 / 192000 = 0.1 s, so 5.0 becomes 4.9.
        // While audioClock is NAN, both clocks are left as they are.
        pb->audclk.SetAt(pb->audioClock -
                             static_cast<double>(2 * pb->audioHwBufSize + pb->audioWriteBufSize) /
                                 pb->audioTgt.bytesPerSec,
                         pb->audioClockSerial, static_cast<double>(pb->audioCallbackTime) / 1000000.0);
        pb->extclk.SyncTo(pb->audclk);
    }
}

} // namespace ravel
