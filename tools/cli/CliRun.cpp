/*
 * Carries one command line through to an exit code: load catalogue and engine, probe the files
 * into items, apply the flags, convert and report. Each file owns a TItem whose job is what the
 * report shows and whose encoderTask links it to the engine's task number. Whole conversions share
 * encoder_, long files may instead get a chunk run of their own, and a merge encodes the parts
 * before joining them by stream copy. Outputs are written under partial names, which Finish turns
 * into final ones and Fail deletes. The waiting is done in WaitFor, which also notices a requested
 * stop.
 */
#include "CliRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>

#include "convert/ConversionRun.h"
#include "convert/FirstPassRun.h"
#include "convert/MergeOptions.h"
#include "convert/SilentWaveWriter.h"
#include "core/EncoderQuality.h"
#include "core/NumberText.h"
#include "core/ProfileApply.h"
#include "core/Settings.h"
#include "platform/AppPaths.h"
#include "ravel/Builtins.h"
#include "ravel/CodecQuery.h"
#include "ravel/EngineError.h"
#include "ravel/FFDecode.h"
#include "ravel/FFLoad.h"
#include "ravel/Synchronize.h"
#include "subtitles/SubtitleDraw.h"
#include "subtitles/SubtitleReader.h"
#include "tasklist/ProbeWorker.h"

namespace {

// Set by RequestCliStop and polled by WaitFor and Run; atomic because the request may come from
// outside the run's own flow. Nothing here resets it, so a stop holds for all later phases.
std::atomic<bool> g_stopRequested{false};
// Tasks at once when the stored setting is 0 or less; Parallel may still lower it.
constexpr int kAutoParallel = 10;

// Goes to stderr, so stdout carries nothing but the listing or the report's lines.
void Tell(const QString& text) {
    std::fprintf(stderr, "ravelstone-cli: %s\n", text.toLocal8Bit().constData());
}

QString EncoderError(const ravel::TFFEncoder& e) {
    return QString::fromStdString(e.LastErrorMessage());
}

// The encoder name the argument builder ends up writing for a name given on the command line.
QString BuilderEncoderName(QString name) {
    // Lower case first, so "X264" and "x264" both end as libx264; a name without an alias goes on
    // unchanged but for its case.
    name = name.toLower();
    if (name == QLatin1String("h264") || name == QLatin1String("x264"))
        return QStringLiteral("libx264");
    if (name == QLatin1String("xvid"))
        return QStringLiteral("libxvid");
    if (name == QLatin1String("divx"))
        return QStringLiteral("mpeg4");
    if (name == QLatin1String("mp3"))
        return QStringLiteral("libmp3lame");
    if (name == QLatin1String("dts"))
        return QStringLiteral("dca");
    return name;
}

// A profile with width and height both 0 has no picture and shows its audio encoder alone. Others
// show a pair such as "libx264/auto", where auto stands for an empty, "-1" or "Smart Fit" entry.
QString EncodersText(const TProfile& f) {
    auto one = [](const QString& e) {
        return e.isEmpty() || e == QLatin1String("-1") || e == QLatin1String("Smart Fit")
                   ? QStringLiteral("auto")
                   : e;
    };
    if (f.Width == 0 && f.Height == 0)
        return one(f.AudioEncoder);
    return one(f.VideoEncoder) + QLatin1Char('/') + one(f.AudioEncoder);
}

// Cuts off the fraction of a second: 90900000 µs prints as 00:01:30.
QString Hms(qint64 us) {
    const qint64 s = us / 1000000;
    return QString::asprintf("%.2d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
}

} // namespace

// Just raises the flag and returns; the stopping itself happens on the next pass of the loop in
// WaitFor.
void RequestCliStop() {
    g_stopRequested = true;
}

TCliRun::TCliRun(const TCliOptions& options, TCliReport& report) : options_(options), report_(report) {}

// Stops the engine before the members are destroyed, since its tasks may still be at work when Run
// is left early.
TCliRun::~TCliRun() {
    encoder_.Stop(true);
}

// Leaves libraries alone that are already loaded; otherwise they come from the Data folder beside
// the program. The exception of RegisterBuiltins is turned into an error text here, so callers
// have one way of failing to handle.
bool TCliRun::LoadEngine(QString& error) {
    ravel::TFFLoader& loader = ravel::FFLoader();
    if (!loader.LibsLoaded(ravel::EncoderStartLibs)) {
        loader.SetLibraryPath((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString());
        if (!loader.LoadLibs(ravel::EncoderStartLibs)) {
            error = QStringLiteral("cannot load the media libraries: ") +
                    QString::fromStdString(loader.LastErrorMessage());
            return false;
        }
    }
    try {
        ravel::RegisterBuiltins();
    } catch (const ravel::EngineError& e) {
        error = QString::fromStdString(e.what());
        return false;
    }
    return true;
}

bool TCliRun::LoadCatalogue(QString& error) {
    const QString formatDat = platform::ProgramFolder() + QStringLiteral("format.dat");
    if (!catalogue_.Load(formatDat, UserProfileFile(), SettingsFile())) {
        // Carriage returns in the catalogue's message become blanks, since on a terminal they
        // would send the cursor back and overwrite the text.
        error = QString(catalogue_.LastError()).replace(QLatin1Char(0x0d), QLatin1Char(0x20));
        return false;
    }
    return true;
}

// Custom profiles by name first (the user named them), then shipped ones by name, then the
// first profile of a title, then the number --list-profiles shows.
int TCliRun::ResolveProfile(QString& error) const {
    const QString& want = options_.profile;
    if (want.isEmpty()) {
        // Without a name given, the catalogue's current profile is used, and it must be checked
        // because an empty catalogue has none.
        if (catalogue_.IsValid(catalogue_.CurrentProfile()))
            return catalogue_.CurrentProfile();
        error = QStringLiteral("the catalogue holds no profile");
        return -1;
    }
    // Indexes 0 to last are the shipped profiles, those after last the user's own; the loops below
    // rely on that split.
    const int count = catalogue_.Count(), last = catalogue_.CatalogueLast();
    auto same = [&want](const QString& s) { return s.compare(want, Qt::CaseInsensitive) == 0; };
    for (int i = last + 1; i < count; ++i)
        if (same(catalogue_.Profile(i).Name))
            return i;
    for (int i = 0; i <= last; ++i)
        if (same(catalogue_.Profile(i).Name))
            return i;
    for (int i = 0; i <= last; ++i)
        if (same(catalogue_.Profile(i).Title))
            return i;
    bool isNumber = false;
    const int n = want.toInt(&isNumber);
    // The listing counts from 1, so "12" means index 11. As names are tried first, a profile
    // called "12" wins over the number.
    if (isNumber && catalogue_.IsValid(n - 1))
        return n - 1;
    error = QStringLiteral("unknown profile \"%1\" (ravelstone-cli --list-profiles shows them)").arg(want);
    return -1;
}

// Asks the loaded libraries, so LoadEngine must have succeeded. The check uses the translated
// name, the message the one typed: "x264" is looked up as libx264 but would be reported as x264.
bool TCliRun::CheckEncoders(QString& error) const {
    for (const auto* given : {&options_.videoEncoder, &options_.audioEncoder}) {
        if (!given->has_value() || **given == QLatin1String("-1"))
            continue;
        const QString name = BuilderEncoderName(**given);
        if (!ravel::EncoderExists(name.toStdString())) {
            error =
                QStringLiteral("unknown %1 encoder \"%2\": the media libraries have no encoder of that name")
                    .arg(given == &options_.videoEncoder ? QStringLiteral("video") : QStringLiteral("audio"),
                         **given);
            return false;
        }
    }
    return true;
}

// Needs the catalogue but not the engine. The number column is the index plus one, which
// ResolveProfile accepts as a profile; the text form is tab-separated with a heading, the JSON
// form one object per line.
void TCliRun::ListProfiles() const {
    if (!options_.json)
        std::printf("#\tpage\ttitle\tname\tcontainer\tencoders\n");
    for (int i = 0; i < catalogue_.Count(); ++i) {
        const TProfile& f = catalogue_.Profile(i);
        // The user's own profiles have no page in the catalogue's sense here and are shown under
        // the caption of page 0.
        const QString page = i > catalogue_.CatalogueLast() ? PageCaption(0) : PageCaption(f.categoryid);
        if (options_.json) {
            const QJsonObject o{{"number", i + 1},
                                {"page", page},
                                {"title", f.Title},
                                {"name", f.Name},
                                {"container", f.Ext},
                                {"encoders", EncodersText(f)},
                                {"custom", i > catalogue_.CatalogueLast()}};
            std::printf("%s\n", QJsonDocument(o).toJson(QJsonDocument::Compact).constData());
        } else {
            std::printf("%d\t%s\t%s\t%s\t%s\t%s\n", i + 1, page.toLocal8Bit().constData(),
                        f.Title.toLocal8Bit().constData(), f.Name.toLocal8Bit().constData(),
                        f.Ext.toLocal8Bit().constData(), EncodersText(f).toLocal8Bit().constData());
        }
    }
}

// The one way for an item to fail: it sets the state, deletes the partial output and reports.
// Clear item.written beforehand if the file must survive, as Finish does. Callers return or go on
// to the next item afterwards, so a failure is reported once.
void TCliRun::Fail(TItem& item, const QString& error) {
    item.job.State = TCliJob::Failed;
    item.job.Error = error;
    // What a failed conversion left is no output; the name was this run's own.
    if (!item.written.isEmpty())
        QFile::remove(item.written);
    item.written.clear();
    report_.Ended(item.job);
}

// Gives the partial output its final name. The name is read back from the call, so the report
// shows the one in use. On failure Fail has already reported; callers must not do so again.
bool TCliRun::Finish(TItem& item) {
    QString name = item.job.Output, reason;
    bool keep = false;
    if (!FinishPartialOutput(item.written, name, reason, keep)) {
        // Forgetting the path keeps Fail from deleting a file that is to be kept.
        if (keep)
            item.written.clear();
        Fail(item, reason);
        return false;
    }
    // From here the file is a finished output; with the path cleared, a later Fail could not
    // remove it.
    item.written.clear();
    item.job.Output = name;
    return true;
}

// The settings dialog's choices applied to one task, as its boxes apply them.
bool TCliRun::ApplyFlags(TTask& t, QString& error) const {
    // Works on a task already filled from the profile: a flag that is absent leaves the profile's
    // value, one that is present replaces it. False means error holds the text and the file is not
    // converted.
    const TCliOptions& o = options_;
    if (!o.subtitle.isEmpty()) {
        // As the list's "Add subtitle" entry does: the file's cues, drawn by the input hook.
        if (!LoadSubtitleCues(t, o.subtitle)) {
            error = QStringLiteral("--subtitle: %1 cannot be read as a .srt or .ass file").arg(o.subtitle);
            return false;
        }
        // The cues just loaded belong to the last entry of the list, so a list of five selects
        // index 4.
        t.SubtitleIndex = int(t.SubtitleTracks.size()) - 1;
    }
    if (o.width) {
        // Width and height come as a pair: -1 for the width takes both from the source, and
        // otherwise the height is read without a check of its own.
        if (*o.width == -1) {
            t.Out.Width = t.SrcWidth2;
            t.Out.Height = t.SrcHeight2;
        } else {
            t.Out.Width = *o.width;
            t.Out.Height = *o.height;
        }
    }
    if (o.videoBitrate)
        t.Out.Video_Bitrate = *o.videoBitrate;
    if (o.audioBitrate)
        t.Out.Audio_Bitrate = *o.audioBitrate;
    if (o.frameRate)
        t.Out.Frame_Rate = *o.frameRate;
    if (o.channels)
        t.Out.Channels = *o.channels;
    if (o.videoEncoder)
        t.Out.VideoEncoder = *o.videoEncoder;
    if (o.audioEncoder)
        t.Out.AudioEncoder = *o.audioEncoder;
    if (o.volume)
        t.OutVolume = *o.volume;
    if (o.trimStartUs) {
        // An end that is absent or beyond the source becomes the source's end: 10 s to 90 s of a
        // 60 s file trims to 10 s to 60 s.
        const qint64 end = std::min(o.trimEndUs.value_or(t.DurationUs), t.DurationUs);
        // Compared with the clipped end, so a start beyond the source is refused as well as an
        // empty range.
        if (*o.trimStartUs >= end) {
            error =
                QStringLiteral("--trim starts at or after the end of the file (%1)").arg(Hms(t.DurationUs));
            return false;
        }
        t.TrimOn = true;
        t.TrimStartUs = *o.trimStartUs;
        t.TrimEndUs = end;
    }
    if (o.audioTrack) {
        // Both the stream count and the track list must show audio, so a file without sound is
        // reported as having 0 tracks whatever its list holds.
        const bool none = t.AudioStreamCount < 1 || t.AudioTracks.isEmpty();
        if (none || *o.audioTrack > t.AudioTracks.size()) {
            error = QStringLiteral("--audio-track %1: the file has %2 audio track(s)")
                        .arg(*o.audioTrack)
                        .arg(none ? 0 : int(t.AudioTracks.size()));
            return false;
        }
        // The user counts tracks from 1, the task from 0.
        t.AudioIndex = *o.audioTrack - 1;
    }
    // Comes last because the checks in there depend on the encoder and bit rate settings made
    // above.
    return ApplyEncodingFlags(t, error);
}

// Checks the flags against the encoder the output will really use, so it must run after the
// encoder flags are applied. Each check stands before its assignment, and the first clash ends it
// with a message for the user.
bool TCliRun::ApplyEncodingFlags(TTask& t, QString& error) const {
    const TCliOptions& o = options_;
    const QString encoder = OutputVideoEncoder(t.Out);
    const TEncoderFamily family = EncoderFamily(encoder);
    const QString named = encoder.isEmpty() ? QStringLiteral("this profile (no picture)") : encoder;
    // A quality of -1 means "use the bit rate" and suits all encoders, so the scale is checked
    // from 0 up.
    if (o.quality && *o.quality >= 0) {
        if (!HasConstantQuality(family)) {
            error = QStringLiteral("--quality: the encoder %1 has no constant-quality mode").arg(named);
            return false;
        }
        // A value that clamping would change lies outside the encoder's scale. It is refused
        // rather than silently moved to the nearest end.
        if (ClampQuality(family, *o.quality) != *o.quality) {
            const QList<int> values = QualityValues(family);
            error = QStringLiteral("--quality %1: out of the scale of %2 (e.g. %3 to %4)")
                        .arg(*o.quality)
                        .arg(named)
                        .arg(values.front())
                        .arg(values.back());
            return false;
        }
    }
    if (o.quality)
        t.Out.Quality = *o.quality;
    if (o.audioQuality) {
        if (*o.audioQuality >= 0 && !HasAudioQuality(OutputAudioEncoder(t.Out))) {
            error = QStringLiteral("--aquality: only the Vorbis encoder has a quality scale here");
            return false;
        }
        t.Out.AudioQuality = *o.audioQuality;
    }
    if (o.twoPass) {
        // Looks at the task, not the flag, so a constant quality that comes from the profile is
        // refused too. With --quality -1 the assignment above has already cleared it and two
        // passes are accepted.
        if (t.Out.Quality >= 0) {
            error = QStringLiteral("--two-pass works at a bit rate, not at a constant quality");
            return false;
        }
        if (o.merge) {
            error = QStringLiteral("--two-pass cannot be used with --merge");
            return false;
        }
        if (!HasTwoPass(family)) {
            error = QStringLiteral("--two-pass: the encoder %1 has no two-pass mode here").arg(named);
            return false;
        }
        t.Out.TwoPass = 1;
    }
    if (o.speed) {
        // An empty result means the family does not know the item. The message then depends on
        // whether it has a speed choice at all.
        if (SpeedOptions(family, *o.speed).isEmpty()) {
            const QStringList items = SpeedItems(family);
            error = items.isEmpty() ? QStringLiteral("--speed: the encoder %1 has no speed choice").arg(named)
                                    : QStringLiteral("--speed %1: expected one of %2")
                                          .arg(*o.speed, items.join(QStringLiteral(", ")));
            return false;
        }
        t.Out.Speed = o.speed->toLower();
    }
    if (o.allAudio)
        t.Out.AllAudio = 1;
    if (o.audioCopy)
        t.Out.AudioCopy = 1;
    if (o.noChapters)
        t.Out.NoChapters = 1;
    if (o.softSubs || o.subtitleTrack) {
        // The entries: "Disabled", the source's tracks, "Add subtitle".
        const int tracks = std::max(0, int(t.SubtitleTracks.size()) - 2);
        // --soft-subs without a track number takes the first track.
        const int n = o.subtitleTrack.value_or(1);
        if (tracks < 1 || n > tracks) {
            error =
                QStringLiteral("--subtitle-track %1: the file has %2 subtitle track(s)").arg(n).arg(tracks);
            return false;
        }
        if (!o.subtitle.isEmpty()) {
            error = QStringLiteral("--subtitle and a subtitle track of the file cannot go together");
            return false;
        }
        // No minus one here: entry 0 is "Disabled", so track 1 is also index 1.
        t.SubtitleIndex = n;
        if (o.softSubs)
            t.Out.SoftSubs = 1;
    }
    return true;
}

// Opens the files one after another with a single decoder and makes an item for each, readable or
// not. An unreadable file thus keeps its place and number and appears in the summary; its record
// stays null, which later steps use to skip it.
void TCliRun::ProbeAll() {
    ravel::TFFDecoder decoder;
    for (int i = 0; i < options_.files.size(); ++i) {
        auto item = std::make_unique<TItem>();
        const QFileInfo file(options_.files[i]);
        item->job.Index = i;
        item->job.Source = options_.files[i];
        // Stored before the checks, so a failure has an item to be reported on. The item lives on
        // the heap, so the reference taken next stays valid as the list grows.
        items_.push_back(std::move(item));
        TItem& it = *items_.back();
        if (!file.exists()) {
            Fail(it, QStringLiteral("no such file"));
            continue;
        }
        if (!file.isFile()) {
            Fail(it, QStringLiteral("not a regular file"));
            continue;
        }
        std::unique_ptr<TTask> task;
        try {
            task = ProbeFile(decoder, file.absoluteFilePath(), QImage());
        } catch (const std::exception& e) {
            // The decoder serves the next file too, and after an exception the present one may
            // still be open.
            decoder.CloseFile();
            Fail(it, QString::fromStdString(e.what()));
            continue;
        }
        if (!task) {
            Fail(it, QStringLiteral("cannot be read as video or audio"));
            continue;
        }
        // Profile values first, then the flags over them; the other way round the profile would
        // overwrite what the user asked for.
        FillNewTask(catalogue_, profile_, *task, i + 1);
        QString error;
        if (!ApplyFlags(*task, error)) {
            Fail(it, error);
            continue;
        }
        // A trimmed task lasts as long as its range: 10 s to 60 s gives 50 s. Without a range the
        // source's length is used until the engine reports its own.
        it.job.TotalUs =
            task->TrimEndUs > task->TrimStartUs ? task->TrimEndUs - task->TrimStartUs : task->DurationUs;
        it.task = std::move(task);
        // A plain pointer beside the owner: ConvertMerged moves the ownership elsewhere, and
        // record still leads to the task.
        it.record = it.task.get();
    }
}

// Builds the settings the argument builder would get from the window, out of the flags, the stored
// settings and the task itself. It reads outputFolder_ and partsFolder_, so Run must have set
// these up first.
TArgsSettings TCliRun::ArgsSettings(const TTask& record) const {
    TArgsSettings s;
    s.Deinterlace = options_.deinterlace;
    // What the settings dialog's boxes say once it shows the task: the norm and audio encoder
    // boxes on the task's own values.
    s.NormIndex = std::clamp(record.Out.Norm, 0, 2);
    const TProfile& f = catalogue_.Profile(record.ProfileIndex);
    // The index of the encoder in the profile's comma-separated list. A name not in the list gives
    // -1, which max turns into the first entry.
    s.AudioEncoderIndex =
        std::max(0, int(f.AudioEnclist.split(QLatin1Char(',')).indexOf(record.Out.AudioEncoder)));
    s.CoreNumber = ReadSettingInt(setting::CpuCore) + 1;
    s.OutputFolder = outputFolder_;
    // During a merge the parts folder takes the place of the data folder, so temporary files of
    // parallel runs stay apart and go with that folder.
    s.DataFolder = partsFolder_ ? partsFolder_->path() + QLatin1Char('/') : DataFolder();
    s.DvdMode = false;
    return s;
}

// Prepares one item for conversion, with two kinds of success: either item.chunks is set and the
// engine knows nothing of the item, or the item has an encoderTask. On false, Fail has already
// been called. The last two arguments are empty except for the parts of a merge.
bool TCliRun::AddTask(TItem& item, TTask& record, const QString& commonOptions, const QString& wavePath) {
    const TArgsSettings s = ArgsSettings(record);
    ravel::TOutputOptions out;
    if (!BuildOutputOptions(record, s, args_, out)) {
        Fail(item, QStringLiteral("the profile makes no output"));
        return false;
    }
    // Written under the claimed partial name; the final one is what the user is told.
    item.written = QString::fromStdString(out.FileName);
    item.job.Output = FinalNameOf(item.written);
    const ravel::TInputOptions in = BuildInputOptions(record, s);
    // Parts of a merge are left whole: they carry the common options or a silent second input,
    // which the chunk run is not given.
    if (commonOptions.isEmpty() && wavePath.isEmpty()) {
        // The flag goes before the stored setting.
        const int setting = options_.chunks.value_or(ReadSettingInt(setting::Chunks));
        QString why;
        const QString work =
            options_.workFolder.isEmpty() ? QString() : QFileInfo(options_.workFolder).absoluteFilePath() + '/';
        item.chunks = PrepareChunkRun(record, in, out, setting, tasksAtOnce_, why, work,
                                      options_.piece.value_or(TChunkRun::kAllParts));
        // Pieces count from 0, so a plan of four has 0 to 3 and piece 4 is refused. The audio's -1
        // passes this test.
        if (item.chunks && options_.piece && *options_.piece >= int(item.chunks->Plan().Chunks.size())) {
            Fail(item, QStringLiteral("the file has only %1 pieces to cut").arg(item.chunks->Plan().Chunks.size()));
            item.chunks.reset();
            return false;
        }
        // No encoder_ task in this case; Run recognises it by item.chunks and hands it to
        // ConvertChunked later.
        if (item.chunks)
            return true;
        // With one piece asked for, converting the whole file would be the wrong result, so this
        // is a failure rather than a fallback.
        if (options_.piece) {
            Fail(item, QStringLiteral("cannot be cut into pieces: ") +
                           (why.isEmpty() ? QStringLiteral("the source is too short") : why));
            return false;
        }
        // Falling back to a whole conversion is worth a remark when a number of pieces was asked
        // for; with cutting automatic or off it happens silently.
        if (setting > kChunksOff && !why.isEmpty())
            report_.Note(QStringLiteral("%1 converts whole: %2").arg(item.job.Source, why));
    }
    const int task = encoder_.AddTask(in.FileName, &in);
    if (task < 0) {
        Fail(item, EncoderError(encoder_));
        return false;
    }
    // The rate options of the part give way to the common ones: the parts must match for the later
    // stream copy.
    if (!commonOptions.isEmpty())
        out.Options = (commonOptions + StripRateOptions(QString::fromStdString(out.Options))).toStdString();
    if (!wavePath.isEmpty()) {
        if (encoder_.AddInput(task, wavePath.toStdString()) < 0) {
            const QString error = EncoderError(encoder_);
            // Once the task exists, a failure must take it out again, or encoder_ would start a
            // task without a complete output. As it is the newest one, no other task's number
            // changes.
            encoder_.RemoveTask(task);
            Fail(item, error);
            return false;
        }
        // With two inputs the streams are named explicitly: the first stream of the source and the
        // first one of the silent wave.
        out.Options += " -map 0:0 -map 1:0";
    }
    if (encoder_.SetOutput(task, out.FileName, &out) < 0) {
        const QString error = EncoderError(encoder_);
        encoder_.RemoveTask(task);
        Fail(item, error);
        return false;
    }
    item.encoderTask = task;
    // Registered under the encoder's task number, which RunFirstPasses uses to find the item
    // again.
    firstPasses_.Add(task, in, out);
    return true;
}

// Runs the analysis passes to their end before Convert starts, because the second pass reads their
// statistics. Items whose first pass failed are reported and dropped from items, and the remaining
// ones get the task numbers valid after the removal.
void TCliRun::RunFirstPasses(std::vector<TItem*>& items, int parallel) {
    if (firstPasses_.Empty())
        return;
    report_.Note(QStringLiteral("first passes"));
    firstPasses_.OnProgress = [&items, this](int key, ravel::TProgressInfo&) {
        // The job starts here rather than in Convert, so its clock includes the first pass; being
        // Running already, it is not announced a second time.
        for (TItem* item : items)
            if (item->encoderTask == key && item->job.State == TCliJob::Waiting) {
                item->job.State = TCliJob::Running;
                item->job.Clock.start();
                report_.Started(item->job);
            }
    };
    bool ended = false;
    std::map<int, QString> failed;
    firstPasses_.Start(parallel, [&](const std::map<int, QString>& f) {
        failed = f;
        ended = true;
    });
    WaitFor(ended, [this] { firstPasses_.Stop(); }, nullptr);
    if (failed.empty())
        return;
    // A second pass without its statistics cannot run: its task goes, the later ones move up.
    for (auto it = failed.rbegin(); it != failed.rend(); ++it) {
        // Highest number first, so a removal does not shift those still to be handled. With tasks
        // 0 to 3 and failures 1 and 3, task 3 goes, then 1, and old task 2 becomes 1. Starting
        // with 1 would turn 3 into 2 and the next removal would miss.
        for (TItem* item : items)
            if (item->encoderTask == it->first) {
                Fail(*item, QStringLiteral("first pass: ") + it->second);
                // The -1 marks the item for the erase below and keeps it out of the renumbering.
                item->encoderTask = -1;
            }
        encoder_.RemoveTask(it->first);
        for (TItem* item : items)
            if (item->encoderTask > it->first)
                --item->encoderTask;
    }
    items.erase(std::remove_if(items.begin(), items.end(), [](TItem* item) { return item->encoderTask < 0; }),
                items.end());
}

// The jobs in file order with the join last. The pointers lead into heap items, so they stay good
// while the items exist.
std::vector<TCliJob*> TCliRun::Jobs() {
    std::vector<TCliJob*> jobs;
    for (auto& item : items_)
        jobs.push_back(&item->job);
    if (join_)
        jobs.push_back(&join_->job);
    return jobs;
}

// An explicit --jobs is taken as it is. Otherwise a setting of 0 starts from 10, and on a machine
// with 8 threads a ThreadTotal of 20 exceeds 16 and brings it down to 2. The answer depends on
// args_, so it can differ before and after the outputs are built.
int TCliRun::Parallel() const {
    if (options_.jobs > 0)
        return options_.jobs;
    // The window's rule: its setting, fewer when the encoders' threads would crowd the machine.
    int n = ReadSettingInt(setting::BatchCount);
    if (n <= 0)
        n = kAutoParallel;
    if (args_.ThreadTotal > 2 * std::max(1, QThread::idealThreadCount()) && n > 2)
        n = 2;
    return n;
}

// Runs the tasks held by encoder_ and returns when the run has ended, with the results left in the
// items. Their encoderTask must match the engine's numbering at the start. The callbacks work on
// locals of this call, hence the strict order: set, run, wait, unset.
void TCliRun::Convert(const std::vector<TItem*>& items, int parallel) {
    auto itemOf = [&items](int encoderTask) -> TItem* {
        for (TItem* item : items)
            if (item->encoderTask == encoderTask)
                return item;
        return nullptr;
    };
    bool runEnded = false;
    // Runs on the encoder's workers; the items do not change while the run lasts.
    encoder_.OnVideoInputHook = [&](ravel::TCustomEncoder&, ravel::THookInfo& h) {
        TItem* item = itemOf(h.TaskIndex);
        // Tells the engine whether the picture was changed. The tests go from left to right, so
        // drawing is reached with a bitmap and a record present; the join has no record and gets
        // no subtitles.
        h.Update = item && item->record && h.Bitmap && DrawTaskSubtitles(*item->record, *h.Bitmap, h.PTS);
    };
    encoder_.OnProgress = [&](ravel::TCustomEncoder&, ravel::TProgressInfo& p) {
        TItem* item = itemOf(p.TaskIndex);
        // Progress that arrives after the end must not alter a job already reported.
        if (!item || item->job.State == TCliJob::Done || item->job.State == TCliJob::Failed)
            return;
        if (item->job.State == TCliJob::Waiting) {
            item->job.State = TCliJob::Running;
            item->job.Clock.start();
            report_.Started(item->job);
        }
        // The engine's own figure replaces the estimate made when probing.
        if (p.Duration > 0)
            item->job.TotalUs = p.Duration;
        item->job.PosUs = std::max<qint64>(0, p.Position);
        report_.Progress(item->job);
    };
    encoder_.OnTerminate = [&](ravel::TCustomEncoder&, const ravel::TTerminateInfo& t) {
        // A negative index speaks for the run as a whole, and this is what ends the wait below.
        if (t.TaskIndex < 0) {
            runEnded = true;
            return;
        }
        TItem* item = itemOf(t.TaskIndex);
        if (!item)
            return;
        if (t.Completed && !t.Failed) {
            // The file gets its final name before the job counts as done; if that fails, Finish
            // has reported the failure and "done" must not follow.
            if (!Finish(*item))
                return;
            item->job.State = TCliJob::Done;
            item->job.PosUs = item->job.TotalUs;
            report_.Ended(item->job);
            return;
        }
        // Takes the most specific text there is: the one sent with the event, then the task's own,
        // and "stopped" when neither says anything.
        QString error = QString::fromStdString(t.ErrorText);
        if (error.isEmpty())
            error = QString::fromStdString(encoder_.TaskErrorText(t.TaskIndex));
        if (error.isEmpty())
            error = QStringLiteral("stopped");
        Fail(*item, error);
    };
    if (encoder_.TaskCount() == 0)
        return;
    encoder_.SetProgressInterval(500);
    encoder_.StartTask(std::min(parallel, encoder_.TaskCount()));
    const std::vector<TCliJob*> jobs = Jobs();
    WaitFor(runEnded, [this] { encoder_.Stop(false); }, &jobs);
    // The callbacks refer to variables that vanish on return, so they are removed first.
    encoder_.OnProgress = nullptr;
    encoder_.OnTerminate = nullptr;
    encoder_.OnVideoInputHook = nullptr;
}

// Serves the engine until done, calling stop once when the user stops the run; the status
// line of jobs is drawn meanwhile when there are jobs to show.
void TCliRun::WaitFor(const bool& done, const std::function<void()>& stop, const std::vector<TCliJob*>* jobs) {
    // Belongs to this call, so stop is called once per wait. A stop requested in an earlier phase
    // also reaches the next one, on its first pass through the loop.
    bool stopping = false;
    while (!done) {
        // done refers to the caller's variable, which the end callback sets while the engine is
        // served here. Calling stop does not end the loop; it goes on until that callback has
        // come.
        ravel::CheckSynchronize(100);
        if (g_stopRequested && !stopping) {
            stopping = true;
            report_.Note(QStringLiteral("stopping"));
            stop();
        }
        if (jobs)
            report_.Tick(*jobs);
    }
}

// Converts one long file through its own chunk run, which Run starts one file at a time. The
// callbacks feed the same job and report as a whole conversion, so the display does not differ. It
// ends in Done or through Fail.
void TCliRun::ConvertChunked(TItem& item) {
    TChunkRun& run = *item.chunks;
    const int pieces = int(run.Plan().Chunks.size());
    bool ended = false, ok = false;
    QString error;
    run.OnProgress = [&] {
        item.job.TotalUs = run.TotalUs();
        item.job.PosUs = run.DoneUs();
        report_.Progress(item.job);
    };
    run.OnPieceDone = [&](int piece) {
        // A negative number is the audio; pieces count from 0 and are shown from 1.
        report_.Note(piece < 0 ? QStringLiteral("%1: the audio is done").arg(item.job.Source)
                               : QStringLiteral("%1: piece %2 of %3 done").arg(item.job.Source).arg(piece + 1).arg(pieces));
    };
    run.OnFinished = [&](bool success, const QString& why) {
        ended = true;
        ok = success;
        error = why;
    };
    QString startError;
    // The callbacks are in place before the start, so early events are not missed. If it fails
    // there will be no OnFinished, and waiting for it would not end.
    if (!run.Start(startError)) {
        Fail(item, startError);
        return;
    }
    // Reused pieces come from earlier work and are not encoded again.
    report_.Note(QStringLiteral("%1: %2 pieces, %3 finished before").arg(item.job.Source).arg(pieces).arg(run.Reused()));
    item.job.State = TCliJob::Running;
    item.job.Clock.start();
    item.job.TotalUs = run.TotalUs();
    report_.Started(item.job);
    const std::vector<TCliJob*> jobs = Jobs();
    WaitFor(ended, [&run] { run.Stop(false); }, &jobs);
    if (!ok) {
        Fail(item, error);
        return;
    }
    if (options_.piece) {
        // Nothing is joined here: the name claimed for the output stays free.
        QFile::remove(item.written);
        item.written.clear();
        // The result shown is the piece itself: the audio file for -1, otherwise the file of that
        // piece.
        item.job.Output = *options_.piece < 0 ? run.RestFile() : run.PieceFile(*options_.piece);
    } else if (!Finish(item)) {
        return;
    }
    report_.Note(QStringLiteral("%1: %2 pieces encoded, %3 reused").arg(item.job.Source).arg(run.Encoded()).arg(run.Reused()));
    item.job.State = TCliJob::Done;
    item.job.PosUs = item.job.TotalUs;
    report_.Ended(item.job);
}

// Encodes the files as parts with common options into a temporary folder, then joins the results
// in file order without encoding again. A part that is missing or fails makes the join fail, since
// the joined file would have a gap.
void TCliRun::ConvertMerged() {
    // Takes over the tasks that the items' record pointers lead to, so it must live until the
    // parts are converted.
    TTask merged;
    merged.Merged = true;
    merged.MergeGroup = 0;
    std::vector<TItem*> parts;
    for (auto& item : items_) {
        if (!item->task)
            continue;
        merged.Parts.push_back(std::move(item->task));
        parts.push_back(item.get());
    }
    join_ = std::make_unique<TItem>();
    // One past the last file, so the join has a number of its own in the report.
    join_->job.Index = int(items_.size());
    join_->job.Source = QStringLiteral("%1 part(s)").arg(parts.size());
    // Checked before encoding, so no time goes into parts that could not be joined anyway.
    if (parts.size() != size_t(items_.size())) {
        Fail(*join_, QStringLiteral("not every file could be read"));
        return;
    }

    int w = 0, h = 0;
    // One picture size for parts whose own is automatic; differing sizes could not be
    // stream-copied into one track.
    MergedPartSize(merged, w, h);
    const QString common =
        MergedCommonOptions(merged, [this](const TTask& part) { return ArgsSettings(part); });
    TSilentWaveWriter waveWriter;
    const QString partsDir = partsFolder_->path() + QStringLiteral("/MergeVideo/");
    for (size_t p = 0; p < parts.size(); ++p) {
        TTask& part = *parts[p]->record;
        // Marks the record as a part while its options are built; it is taken back on both ways
        // out of this pass.
        part.Merged = true;
        part.MergeGroup = 0;
        QString wave;
        if (part.AudioStreamCount < 1) {
            // The join needs an audio stream in every part: silence as long as the part.
            wave = partsDir + QStringLiteral("temp") + QString::number(p) + QStringLiteral(".wav");
            // Two seconds longer than the source: a part of 10 s gets 12 s, so the sound does not
            // run out before the picture.
            if (waveWriter.Write(wave, NumberText((part.DurationUs + 2000000) / 1000000.0)))
                while (waveWriter.Busy())
                    ravel::CheckSynchronize(10);
            // Judged by the file itself: a write that did not start and one that broke off before
            // any data both leave a size of 0 here.
            if (QFileInfo(wave).size() <= 0) {
                Fail(*parts[p], QStringLiteral("cannot write its silent audio: ") + waveWriter.LastError());
                part.Merged = false;
                continue;
            }
        }
        if (part.Out.Width == -1 || part.Out.Height == -1) {
            part.Out.Width = w;
            part.Out.Height = h;
        }
        AddTask(*parts[p], part, common, wave);
        part.Merged = false;
    }
    std::vector<TItem*> added;
    // Parts that AddTask refused have no task number and stay out of the run; the loop after it
    // then finds them not done.
    for (TItem* p : parts)
        if (p->encoderTask >= 0)
            added.push_back(p);
    Convert(added, Parallel());
    for (TItem* p : parts) {
        // The joined file lasts as long as its parts together: 60 s and 30 s make 90 s.
        join_->job.TotalUs += p->job.TotalUs;
        if (p->job.State != TCliJob::Done) {
            Fail(*join_, QStringLiteral("a part could not be converted"));
            return;
        }
    }

    // The parts in their order, stream-copied into one file.
    encoder_.ClearTasks();
    const QString first = parts.front()->job.Output;
    const int task = encoder_.AddTask(first.toStdString());
    if (task < 0) {
        Fail(*join_, EncoderError(encoder_));
        return;
    }
    // Starts at 1 because the first part is already the task's main input; the order of adding is
    // the order in the joined file.
    for (size_t p = 1; p < parts.size(); ++p) {
        if (encoder_.AddInput(task, parts[p]->job.Output.toStdString()) < 0) {
            Fail(*join_, EncoderError(encoder_));
            return;
        }
    }
    ravel::TOutputOptions out;
    // -y: the claimed partial output is our own empty file.
    out.Options = " -c:v copy -c:a copy -y";
    out.Join = true;
    const QString ext = QLatin1Char('.') + QFileInfo(first).suffix();
    join_->job.Output = UniqueOutputPath(outputFolder_, QStringLiteral("Merge Item 1"), ext, true);
    // Set before SetOutput, so that a failure there lets Fail remove the claimed file.
    join_->written = PartialName(join_->job.Output);
    out.FileName = join_->written.toStdString();
    if (encoder_.SetOutput(task, out.FileName, &out) < 0) {
        Fail(*join_, EncoderError(encoder_));
        return;
    }
    join_->encoderTask = task;
    // The join runs as an ordinary one-item conversion, so naming, progress and errors go the same
    // way as for a file.
    Convert({join_.get()}, 1);
}

// The order matters: mistakes in the command line end the run before files are touched, the
// catalogue and engine come before the profile and encoder checks that need them, and the folder
// before the outputs claimed in it. The usage code is for wrong arguments, the failed code for
// trouble on the machine or in a conversion.
int TCliRun::Run() {
    QString error;
    // Listing needs the catalogue alone, so it works without the media libraries or an output
    // folder.
    if (options_.listProfiles) {
        if (!LoadCatalogue(error)) {
            Tell(error);
            return kCliFailed;
        }
        ListProfiles();
        return kCliOk;
    }
    if (options_.files.isEmpty()) {
        Tell(QStringLiteral("no files to convert (ravelstone-cli --help tells how)"));
        return kCliUsage;
    }
    if (!options_.subtitle.isEmpty()) {
        // A throwaway task to test the subtitle file once; otherwise the same error would come
        // back for each file to convert.
        TTask readable;
        if (!LoadSubtitleCues(readable, options_.subtitle)) {
            Tell(QStringLiteral("--subtitle: %1 cannot be read as a .srt or .ass file").arg(options_.subtitle));
            return kCliUsage;
        }
    }
    PrepareDataFolder();
    if (!LoadCatalogue(error) || !LoadEngine(error)) {
        Tell(error);
        return kCliFailed;
    }
    profile_ = ResolveProfile(error);
    // The profile is looked up first, so with both wrong the user is told about the profile.
    if (profile_ < 0 || !CheckEncoders(error)) {
        Tell(error);
        return kCliUsage;
    }

    outputFolder_ = options_.outputFolder.isEmpty() ? ReadSetting(setting::OutputDIR) : options_.outputFolder;
    outputFolder_ = QFileInfo(outputFolder_).absoluteFilePath();
    // File names are appended directly to this path, so it has to end in a slash.
    if (!outputFolder_.endsWith(QLatin1Char('/')))
        outputFolder_ += QLatin1Char('/');
    if (!QDir().mkpath(outputFolder_) || !QFileInfo(outputFolder_).isWritable()) {
        Tell(QStringLiteral("cannot write into the output folder %1").arg(outputFolder_));
        return kCliFailed;
    }
    // Names are claimed by creating their partial files, so copies of the program sharing the
    // folder never write the same file, and a killed run leaves nothing under a final name.
    args_.ClaimFiles = true;

    ProbeAll();
    if (options_.merge) {
        // QTemporaryDir replaces the X's with characters that make the name unique and deletes the
        // folder with its contents when it is destroyed, so the parts need no clean-up here.
        partsFolder_ =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ravelstone-cli-XXXXXX"));
        if (!partsFolder_->isValid() ||
            !QDir().mkpath(partsFolder_->path() + QStringLiteral("/MergeVideo"))) {
            Tell(QStringLiteral("cannot make a folder for the parts in %1").arg(QDir::tempPath()));
            return kCliFailed;
        }
        ConvertMerged();
    } else {
        // No more than the readable files and at least 1: a limit of 10 with three readable files
        // gives 3. Chunk runs are prepared with this number, so it must be set before AddTask.
        tasksAtOnce_ = std::max<int>(1, std::min<int>(Parallel(), int(std::count_if(items_.begin(), items_.end(),
                                                              [](const auto& item) { return item->record; }))));
        std::vector<TItem*> added;
        // Files to be cut into pieces succeed in AddTask but have no task in encoder_, so they are
        // kept for the loop further down.
        for (auto& item : items_)
            if (item->record && AddTask(*item, *item->record, QString(), QString()) && !item->chunks)
                added.push_back(item.get());
        RunFirstPasses(added, Parallel());
        // Asked anew rather than reusing tasksAtOnce_, since building the outputs may have changed
        // the thread total that Parallel looks at.
        Convert(added, Parallel());
        // Long files follow one by one after the whole conversions. Once a stop is requested,
        // those not yet begun are failed instead, which also removes their claimed files.
        for (auto& item : items_)
            if (item->chunks && !g_stopRequested)
                ConvertChunked(*item);
            else if (item->chunks)
                Fail(*item, QStringLiteral("stopped"));
        // The statistics are read by the second passes, so they can go only after Convert.
        firstPasses_.RemoveLogs();
    }
    const std::vector<TCliJob*> jobs = Jobs();
    report_.Summary(jobs);
    // A single job that is not done, the join included, makes the exit code a failure, so scripts
    // can rely on success meaning all files.
    const bool all =
        std::all_of(jobs.begin(), jobs.end(), [](const TCliJob* j) { return j->State == TCliJob::Done; });
    return all ? kCliOk : kCliFailed;
}
