// ravel_effects_bench FILM CLIP1080 CLIP720 [CORES [GRAINY720]]: what each picture effect costs.
//  1. Per 1080p frame: the renderer on a picture of the 1080p clip, as the output hook runs
//     it (24-bit frame in place), best of several rounds.
//  2. Per conversion: the 720p clip converted to the MP4 profile with the options the argument
//     builder writes for it (libx264, the default core choice), once without effects and
//     once per effect through the output hook: the wall time, what the effect adds, and how
//     much of it the renderer itself takes (the rest is the encoder's work on the changed
//     pictures: grain makes x264 slower, as a grainy source without effects shows).
//  3. The encoder's share of the old film alone: the old-film output converted again without
//     effects, against the unchanged output converted again the same way.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "convert/EncoderArgs.h"
#include "core/EffectValues.h"
#include "edit/EffectRender.h"
#include "edit/EffectsDialog.h"
#include "edit/FilmClip.h"
#include "edit/SourceFrames.h"
#include "ravel/FFEncode.h"
#include "ravel/Synchronize.h"

namespace {

const char* const kNames[TEffectsDialog::kPresets] = {"None",   "Highlight", "Darken", "Grayscale",
                                                      "Bright", "Pencil",    "Blur",   "Sharpen",
                                                      "Emboss", "Noise",     "Mosaic", "Old film"};

double MsPerFrame(const ravel::TEngineBitmap& picture, const TEffectValues& v, const TFilmClip& film) {
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        ravel::TEngineBitmap frame = picture;
        QElapsedTimer t;
        t.start();
        constexpr int kFrames = 8;
        for (int i = 0; i < kFrames; ++i)
            RenderFrameEffects(frame, v, QRect(), &film, i * 40000);
        best = std::min(best, t.nsecsElapsed() / 1e6 / kFrames);
    }
    return best;
}

// The task the program would make of a probed 1280x720 H.264-less clip with the MP4 profile.
void Fill(TTask& t, const QString& source, qint64 durationUs) {
    t.SourcePath = source;
    t.SrcExt = "MKV";
    t.OutputNameW = "bench";
    t.ProfileName = "MP4 Video (H.264, AAC)";
    t.WideFlag = 999;
    t.SrcWidth = t.SrcWidth2 = 1280;
    t.SrcHeight = t.SrcHeight2 = 720;
    t.SrcAspectText = "1.77777777777778";
    t.SrcFrameRate = 25;
    t.SrcVideoCodec = "mpeg4";
    t.SrcVideoBitrate = 4000000;
    t.VideoStreamCount = 1;
    t.AudioTracks = QStringList{"None"};
    t.SubtitleTracks = QStringList{"Disabled", "Add subtitle"};
    t.DurationUs = t.TrimEndUs = durationUs;
    t.OutVolume = -1;
    t.Out.Ext = ".mp4";
    t.Out.Width = t.Out.Height = -1;
    t.Out.VideoEncoder = "libx264";
    t.Out.AudioEncoder = "aac";
    t.Out.Video_Bitrate = t.Out.Frame_Rate = t.Out.Sample_Rate = t.Out.Audio_Bitrate = t.Out.Channels = -1;
}

struct TRun {
    double Seconds = -1;    // wall time of the conversion (negative when it failed)
    double HookSeconds = 0; // of that, inside the renderer on the output hook
    int HookCalls = 0;
    double HookMs() const { return HookCalls > 0 ? 1000 * HookSeconds / HookCalls : 0; }
};

// One conversion.
// hookOnly: the output hook runs without an effect (0: not at all, 1: the frame left as it
// was, 2: the frame written back unchanged) to show what the hook itself costs.
// kept: the output is left in place and its path put here.
TRun Convert(const QString& source, qint64 durationUs, const TEffectValues& v, const TFilmClip& film,
             const QString& folder, int cores, int hookOnly = 0, QString* kept = nullptr) {
    TTask t;
    Fill(t, source, durationUs);
    v.StoreInto(t);
    if (hookOnly)
        t.FxRed = 1; // routes the frames through the hook
    TArgsSettings s;
    s.CoreNumber = cores;
    s.OutputFolder = folder;
    TArgsRunState run;
    ravel::TOutputOptions out;
    if (!BuildOutputOptions(t, s, run, out))
        return {};
    QFile::remove(QString::fromStdString(out.FileName));
    ravel::TFFEncoder encoder;
    encoder.SetPreviewBitmap(false);
    const ravel::TInputOptions in = BuildInputOptions(t, s);
    const int task = encoder.AddTask(in.FileName, &in);
    if (task < 0 || encoder.SetOutput(task, out.FileName, &out) < 0) {
        std::fprintf(stderr, "%s\n", encoder.LastErrorMessage().c_str());
        return {};
    }
    TRun result;
    encoder.OnVideoOutputHook = [&](ravel::TCustomEncoder&, ravel::THookInfo& h) {
        QElapsedTimer inHook;
        inHook.start();
        h.Update = hookOnly ? hookOnly == 2 : RenderFrameEffects(*h.Bitmap, v, QRect(), &film, h.PTS);
        result.HookSeconds += inHook.nsecsElapsed() / 1e9;
        ++result.HookCalls;
    };
    bool ended = false, ok = false;
    encoder.OnTerminate = [&](ravel::TCustomEncoder&, const ravel::TTerminateInfo& info) {
        if (info.TaskIndex < 0)
            ended = true;
        else
            ok = info.Completed && !info.Failed;
    };
    QElapsedTimer timer;
    timer.start();
    encoder.StartTask(1);
    while (!ended)
        ravel::CheckSynchronize(5);
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (kept)
        *kept = QString::fromStdString(out.FileName);
    else
        QFile::remove(QString::fromStdString(out.FileName));
    result.Seconds = ok ? seconds : -1;
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: ravel_effects_bench FILM CLIP1080 CLIP720 [CORES [GRAINY720]]\n");
        return 2;
    }
    ravel::SetMainThread();
    const TFilmClip film(QString::fromLocal8Bit(argv[1]));
    const QString clip1080 = QString::fromLocal8Bit(argv[2]), clip720 = QString::fromLocal8Bit(argv[3]);
    const int cores = argc > 4 && std::atoi(argv[4]) > 0 ? std::atoi(argv[4]) : QThread::idealThreadCount();
    const QString grainyClip = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString();
    ravel::TFFEncoder loader;
    if (!loader.LoadLibraries("")) {
        std::fprintf(stderr, "%s\n", loader.LastErrorMessage().c_str());
        return 1;
    }
    if (!film.Available()) {
        std::fprintf(stderr, "film clip: %s\n", film.Error().toUtf8().constData());
        return 1;
    }

    TSourceFrames frames;
    if (!frames.Open(clip1080) || !frames.Seek(1000000)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    const TFastBitmap& p = frames.Picture();
    ravel::TEngineBitmap picture;
    picture.Allocate(p.Width(), p.Height(), 24);
    for (int y = 0; y < p.Height(); ++y)
        std::copy_n(p.Row(y), 3 * p.Width(), picture.Row(y));

    TSourceFrames probe;
    if (!probe.Open(clip720)) {
        std::fprintf(stderr, "cannot read %s\n", argv[3]);
        return 1;
    }
    const qint64 duration = probe.DurationUs();
    probe.Close();
    const QString folder =
        QDir::tempPath() + QStringLiteral("/ravel-effects-bench-%1/").arg(QCoreApplication::applicationPid());
    QDir().mkpath(folder);

    std::printf(
        "%dx%d picture; 720p conversion of %.1f s with libx264, -threads %d (the default core choice)\n",
        picture.Width, picture.Height, duration / 1e6, cores);
    double ms[TEffectsDialog::kPresets] = {};
    for (int i = 1; i < TEffectsDialog::kPresets; ++i)
        ms[i] = MsPerFrame(picture, TEffectsDialog::PresetValues(TEffectsDialog::TPreset(i)), film);
    // Conversions: every configuration once a round, rounds interleaved, the best round kept,
    // so a machine whose load changes meanwhile disturbs all of them alike.
    constexpr int kHookKept = TEffectsDialog::kPresets, kHookBack = kHookKept + 1, kConfigs = kHookBack + 1;
    std::vector<TRun> best(kConfigs, TRun{1e9, 0});
    const int rounds = qEnvironmentVariableIsSet("RAVEL_BENCH_ROUNDS")
                           ? qEnvironmentVariableIntValue("RAVEL_BENCH_ROUNDS")
                           : 3;
    // RAVEL_BENCH_ONLY=n converts only configuration n (0 none .. 11 old film, 12 and 13 the
    // bare hook), for a profiler.
    const int only =
        qEnvironmentVariableIsSet("RAVEL_BENCH_ONLY") ? qEnvironmentVariableIntValue("RAVEL_BENCH_ONLY") : -1;
    TRun grainy{1e9, 0};
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < kConfigs; ++i) {
            if (only >= 0 && i != only)
                continue;
            const TEffectValues v =
                i < kHookKept ? TEffectsDialog::PresetValues(TEffectsDialog::TPreset(i)) : TEffectValues();
            const TRun r = Convert(clip720, duration, v, film, folder, cores,
                                   i == kHookKept ? 1 : (i == kHookBack ? 2 : 0));
            if (r.Seconds < 0) {
                std::fprintf(stderr, "conversion %d failed\n", i);
                return 1;
            }
            if (r.Seconds < best[size_t(i)].Seconds)
                best[size_t(i)] = r;
        }
        if (!grainyClip.isEmpty() && only < 0) {
            const TRun r = Convert(grainyClip, duration, TEffectValues(), film, folder, cores);
            if (r.Seconds > 0 && r.Seconds < grainy.Seconds)
                grainy = r;
        }
    }
    // The encoder's share of the old film: its pictures, made once, converted again without
    // effects, against the unchanged pictures made and converted the same way.
    TRun filmAgain{1e9, 0}, plainAgain{1e9, 0};
    if (only < 0) {
        QString filmOut, plainOut;
        const TEffectValues old = TEffectsDialog::PresetValues(TEffectsDialog::OldFilm);
        if (Convert(clip720, duration, old, film, folder, cores, 0, &filmOut).Seconds > 0 &&
            Convert(clip720, duration, TEffectValues(), film, folder, cores, 0, &plainOut).Seconds > 0) {
            const QString filmSource = folder + QStringLiteral("film-source.mp4");
            const QString plainSource = folder + QStringLiteral("plain-source.mp4");
            QFile::rename(filmOut, filmSource);
            QFile::rename(plainOut, plainSource);
            for (int round = 0; round < rounds; ++round) {
                const TRun f = Convert(filmSource, duration, TEffectValues(), film, folder, cores);
                const TRun p = Convert(plainSource, duration, TEffectValues(), film, folder, cores);
                if (f.Seconds > 0 && f.Seconds < filmAgain.Seconds)
                    filmAgain = f;
                if (p.Seconds > 0 && p.Seconds < plainAgain.Seconds)
                    plainAgain = p;
            }
        }
    }
    const double base = best[0].Seconds;
    auto added = [base](double s) { return 100.0 * (s - base) / base; };
    std::printf("%-12s %10s %12s %8s %12s %12s\n", "effect", "ms/1080p", "720p conv s", "added",
                "in renderer", "ms/720p hook");
    std::printf("%-12s %10s %12.2f %8s %12s\n", "no effects", "-", base, "-", "-");
    if (grainy.Seconds < 1e9)
        std::printf("%-12s %10s %12.2f %7.1f%% %12s   (a grainy source, no effects)\n", "grainy src", "-",
                    grainy.Seconds, added(grainy.Seconds), "-");
    std::printf("%-12s %10s %12.2f %7.1f%% %12s   (frames through the hook unchanged)\n", "hook, kept", "-",
                best[kHookKept].Seconds, added(best[kHookKept].Seconds), "-");
    std::printf("%-12s %10s %12.2f %7.1f%% %12s   (frames written back unchanged)\n", "hook, back", "-",
                best[kHookBack].Seconds, added(best[kHookBack].Seconds), "-");
    double worst = -1e9, worstRenderer = 0;
    const char* worstName = "";
    const char* worstRendererName = "";
    for (int i = 1; i < TEffectsDialog::kPresets; ++i) {
        const TRun& r = best[size_t(i)];
        const double renderer = 100.0 * r.HookSeconds / base;
        std::printf("%-12s %10.2f %12.2f %7.1f%% %11.1f%% %12.2f\n", kNames[i], ms[i], r.Seconds,
                    added(r.Seconds), renderer, r.HookMs());
        if (added(r.Seconds) > worst) {
            worst = added(r.Seconds);
            worstName = kNames[i];
        }
        if (renderer > worstRenderer) {
            worstRenderer = renderer;
            worstRendererName = kNames[i];
        }
    }
    if (filmAgain.Seconds < 1e9 && plainAgain.Seconds < 1e9)
        std::printf(
            "encoder on old-film pictures: %.2f s against %.2f s on the unchanged pictures (+%.1f%% of the "
            "conversion without effects, with no renderer)\n",
            filmAgain.Seconds, plainAgain.Seconds, 100.0 * (filmAgain.Seconds - plainAgain.Seconds) / base);
    std::printf(
        "renderer: the heaviest, %s, takes %.1f%% of the conversion without effects (target < 30%%: %s)\n",
        worstRendererName, worstRenderer, worstRenderer < 30 ? "met" : "missed");
    QDir(folder).removeRecursively();
    std::printf("conversion: the heaviest, %s, adds %.1f%% (target < 30%%: %s)\n", worstName, worst,
                worst < 30 ? "met" : "missed");
    return 0;
}
