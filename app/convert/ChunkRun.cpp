#include "convert/ChunkRun.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QThread>
#include <algorithm>

#include "convert/EncoderArgs.h"
#include "core/Settings.h"
#include "core/Task.h"
#include "ravel/Synchronize.h"

namespace {

// The audio is cheap beside the pictures: it weighs this much of its length in the progress.
constexpr int kRestWeightDivisor = 10;
// Reading stops a little after a piece's end; its frame count ends it exactly.
constexpr qint64 kReadMarginUs = 2000000;

// options without the option the pattern matches ("-name value"), wherever it stands.
QString Without(QString options, const char* pattern) {
    return options.remove(QRegularExpression(QStringLiteral("(^|\\s)") + QLatin1String(pattern)));
}

constexpr char kPassLogOption[] = "-passlogfile\\s+\"[^\"]*\"";

// What decides the pieces' pictures: thread counts follow the machine, and the pass logs are
// named anew for every run.
QByteArray StableOptions(const std::string& options) {
    return Without(Without(QString::fromStdString(options), "-threads\\s+\\S+"), kPassLogOption)
        .simplified()
        .toUtf8();
}

// The audio of a two-pass output is made once and in one pass.
std::string OnePass(const std::string& options) {
    return Without(Without(QString::fromStdString(options), "-pass\\s+\\d"), kPassLogOption).toStdString();
}

// Pieces of a conversion never started again (other settings, a removed source) would fill
// the disk over time: a month without a change ends them.
void DropAbandonedWork(const QString& folder) {
    const QDateTime before = QDateTime::currentDateTime().addDays(-30);
    QDir dir(folder);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files))
        if (f.lastModified() < before)
            dir.remove(f.fileName());
}

QString Seconds(qint64 us) {
    return QString::number(double(us) / 1e6, 'f', 6);
}

} // namespace

TChunkRun::TChunkRun() {
    encoder_.OnProgress = [this](ravel::TCustomEncoder&, ravel::TProgressInfo& p) {
        if (p.TaskIndex < 0 || p.TaskIndex >= int(taskPart_.size()))
            return;
        TPart& part = parts_[size_t(taskPart_[size_t(p.TaskIndex)])];
        part.PosUs = std::clamp<qint64>(p.Position, 0, part.LengthUs);
        if (OnProgress)
            OnProgress();
    };
    encoder_.OnTerminate = [this](ravel::TCustomEncoder&, const ravel::TTerminateInfo& t) { OnTerminate(t); };
    encoder_.OnVideoInputHook = [this](ravel::TCustomEncoder&, ravel::THookInfo& h) { Draw(h, false); };
    encoder_.OnVideoOutputHook = [this](ravel::TCustomEncoder&, ravel::THookInfo& h) { Draw(h, true); };
}

// On a worker thread: taskPart_, the parts' pieces and the plan do not change while tasks run.
void TChunkRun::Draw(ravel::THookInfo& h, bool output) const {
    const TPictureDraw& draw = output ? setup_.Drawing.Output : setup_.Drawing.Input;
    const int piece = h.TaskIndex >= 0 && h.TaskIndex < int(taskPart_.size())
                          ? parts_[size_t(taskPart_[size_t(h.TaskIndex)])].Piece
                          : -1;
    if (piece < 0 || !h.Bitmap || !draw) {
        h.Update = false;
        return;
    }
    // A piece's pictures are timed from its own start: out of the encoder from its first
    // picture, out of the decoder from its seek.
    const TChunk& c = plan_.Chunks[size_t(piece)];
    h.Update = draw(*h.Bitmap, h.PTS + (output ? c.OutputUs : c.InputUs));
}

TChunkRun::~TChunkRun() {
    dying_ = true;
    OnFinished = nullptr;
    Stop(true);
    if (join_.joinable())
        join_.join();
}

QString TChunkRun::PieceFile(int i) const {
    const TChunk& c = plan_.Chunks[size_t(i)];
    return setup_.WorkFolder + key_ + QStringLiteral("-v%1-%2").arg(c.Frame).arg(c.Frames) + ext_;
}

QString TChunkRun::RestFile() const {
    return setup_.WorkFolder + key_ + QStringLiteral("-audio") + ext_;
}

bool TChunkRun::Prepare(const TSetup& setup, QString& why) {
    setup_ = setup;
    if (!setup_.WorkFolder.endsWith(QLatin1Char('/')))
        setup_.WorkFolder += QLatin1Char('/');
    const QString source = QString::fromStdString(setup_.In.FileName);
    QString named =
        setup_.FormatFrom.isEmpty() ? QString::fromStdString(setup_.Out.FileName) : setup_.FormatFrom;
    if (!FinalNameOf(named).isEmpty())
        named = FinalNameOf(named);
    ext_ = QLatin1Char('.') + QFileInfo(named).suffix();
    twoPass_ = !PassLogPrefix(QString::fromStdString(setup_.Out.Options)).isEmpty();
    if (twoPass_ && setup_.TrimStartUs >= 0) {
        why = QStringLiteral("a trimmed two-pass conversion converts whole");
        return false;
    }
    if (twoPass_ && setup_.WorkFolder.contains(QLatin1Char('"'))) {
        // The pieces' pass logs are named in a quoted option.
        why = QStringLiteral("the working folder's name holds a quote");
        return false;
    }

    // The same source (by name, size and time) with the same option strings: the same pieces.
    const QFileInfo info(source);
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(info.absoluteFilePath().toUtf8());
    hash.addData(QByteArray::number(info.size()) + ' ' +
                 QByteArray::number(info.lastModified().toMSecsSinceEpoch()) + '\n');
    // Pieces made elsewhere, or by an earlier run, are taken too.
    hash.addData(StableOptions(setup_.In.Options) + '\n');
    hash.addData(StableOptions(setup_.Out.Options) + '\n');
    hash.addData(QByteArray::fromStdString(setup_.Out.Presets) + '\n');
    hash.addData(ext_.toUtf8() + (setup_.WithRest ? " rest" : " video"));
    if (setup_.Out.VideoInputHook || setup_.Out.VideoOutputHook)
        hash.addData("\ndrawn " + setup_.Drawing.Key);
    key_ = QString::fromLatin1(hash.result().toHex().left(20));

    ravel::TKeyFrameIndex index;
    std::string error;
    if (!ravel::ReadKeyFrameIndex(source.toStdString(), index, error)) {
        why = QString::fromStdString(error);
        return false;
    }
    DropAbandonedWork(setup_.WorkFolder);
    const QString planFile = setup_.WorkFolder + key_ + QStringLiteral(".plan");
    QFile stored(planFile);
    // A trimmed plan follows from the source and the trim alone; it is planned again.
    const bool trimmed = setup_.TrimStartUs >= 0;
    // Matroska times every packet in milliseconds: a piece placed between two would be rounded.
    const qint64 tickUs = ext_ == QLatin1String(".mkv") || ext_ == QLatin1String(".webm") ? 1000 : 0;
    if (trimmed || !stored.open(QIODevice::ReadOnly) ||
        !TChunkPlan::FromText(QString::fromUtf8(stored.readAll()), index, plan_, tickUs)) {
        plan_ = trimmed ? PlanTrimmedChunks(index, setup_.Wanted, setup_.MinChunkUs, setup_.TrimStartUs,
                                            setup_.TrimEndUs, setup_.FrameRate, tickUs)
                        : PlanChunks(index, setup_.Wanted, setup_.MinChunkUs, tickUs);
        if (!plan_.Usable()) {
            why = trimmed ? QStringLiteral("the trimmed stretch has no key frames to cut at on whole frames")
                          : QStringLiteral("the source has too few key frames to cut at");
            return false;
        }
        QDir().mkpath(setup_.WorkFolder);
        QSaveFile save(planFile);
        if (!save.open(QIODevice::WriteOnly) || save.write(plan_.ToText().toUtf8()) < 0 || !save.commit()) {
            why = QStringLiteral("cannot write into the working folder %1").arg(setup_.WorkFolder);
            return false;
        }
    }
    parts_.clear();
    reused_ = 0;
    for (int i = 0; i < int(plan_.Chunks.size()); ++i) {
        TPart p{i, 0, plan_.Chunks[size_t(i)].DurationUs, QFileInfo(PieceFile(i)).size() > 0};
        p.FirstPassUs = p.Done ? p.LengthUs : 0;
        reused_ += p.Done ? 1 : 0;
        parts_.push_back(p);
    }
    if (setup_.WithRest) {
        const qint64 whole = plan_.Chunks.back().StartUs + plan_.Chunks.back().DurationUs;
        parts_.push_back({-1, 0, whole, QFileInfo(RestFile()).size() > 0});
    }
    return true;
}

bool TChunkRun::Wanted(const TPart& part) const {
    return !part.Done && (setup_.OnlyPart == kAllParts || part.Piece == setup_.OnlyPart);
}

void TChunkRun::PartTask(const TPart& part, ravel::TInputOptions& in, ravel::TOutputOptions& out) const {
    in = setup_.In;
    out = setup_.Out;
    QString file;
    if (part.Piece >= 0 && plan_.Trimmed()) {
        // The first piece starts at the trim as the whole conversion does; the others at their
        // cuts. Each ends by time where the next begins, the last where the trim ends.
        const TChunk& c = plan_.Chunks[size_t(part.Piece)];
        const bool first = part.Piece == 0;
        const bool last = part.Piece + 1 == int(plan_.Chunks.size());
        const qint64 from = first ? plan_.TrimStartUs : plan_.SeekUs(c);
        const qint64 to = last ? from + plan_.LastPieceUs : plan_.SeekUs(plan_.Chunks[size_t(part.Piece) + 1]);
        QString input = QString::fromStdString(in.Options);
        if (!first)
            input = Without(input, "-ss\\s+\\S+") + QStringLiteral(" -ss ") + Seconds(from);
        in.Options = (input + QStringLiteral(" -threads %1").arg(setup_.Threads)).toStdString();
        out.Options = (Without(QString::fromStdString(out.Options), "-t\\s+\\S+") +
                       QStringLiteral(" -an -sn -dn -t %1 -threads %2").arg(Seconds(to - from)).arg(setup_.Threads))
                          .toStdString();
        file = PieceFile(part.Piece);
    } else if (part.Piece >= 0) {
        const TChunk& c = plan_.Chunks[size_t(part.Piece)];
        QString input;
        if (c.Frame > 0)
            input += QStringLiteral(" -ss ") + plan_.SeekText(c);
        input += QStringLiteral(" -t ") + Seconds(c.DurationUs + kReadMarginUs);
        input += QStringLiteral(" -threads %1").arg(setup_.Threads);
        in.Options += input.toStdString();
        // The frame count ends the piece exactly where the next one starts.
        out.Options += QStringLiteral(" -an -sn -dn -frames:v %1 -threads %2")
                           .arg(c.Frames)
                           .arg(setup_.Threads)
                           .toStdString();
        file = PieceFile(part.Piece);
        if (twoPass_) {
            // Each piece is analysed on its own: its statistics beside its file.
            QString options = QString::fromStdString(out.Options);
            const QString prefix = PassLogPrefix(options);
            QString own = file;
            own.chop(ext_.size());
            options.replace(QStringLiteral("-passlogfile \"") + prefix + QLatin1Char('"'),
                            QStringLiteral("-passlogfile \"") + own + QStringLiteral("-pass\""));
            // x264 starts a second pass's picture parameters at the piece's own average
            // quantiser; pieces that differ there cannot be joined by copy.
            if (options.contains(QLatin1String("libx264")) && !options.contains(QLatin1String("-x264opts")))
                options += QStringLiteral(" -x264opts stitchable=1");
            out.Options = options.toStdString();
        }
    } else {
        out.Options = OnePass(out.Options) + " -vn";
        file = RestFile();
    }
    // Negative times stay as the encoders made them (audio priming, B-frame delays): the
    // join's muxer then moves every stream as the whole conversion's muxer would have.
    out.Options += " -avoid_negative_ts disabled";
    out.FileName = PartialName(file).toStdString();
}

void TChunkRun::AddTasks(QString& error) {
    // The audio first: one long task, so it runs beside the pieces rather than after them.
    std::vector<int> order;
    if (setup_.WithRest)
        order.push_back(int(parts_.size()) - 1);
    for (int k = 0; k < int(plan_.Chunks.size()); ++k)
        order.push_back(k);
    for (const int k : order) {
        TPart& part = parts_[size_t(k)];
        if (part.Done)
            part.PosUs = part.LengthUs;
        if (!Wanted(part))
            continue;
        ravel::TInputOptions in;
        ravel::TOutputOptions out;
        PartTask(part, in, out);
        QFile::remove(QString::fromStdString(out.FileName));
        const int task = encoder_.AddTask(in.FileName, &in);
        if (task < 0 || encoder_.SetOutput(task, out.FileName, &out) < 0) {
            error = QString::fromStdString(encoder_.LastErrorMessage());
            return;
        }
        taskPart_.push_back(k);
    }
}

bool TChunkRun::Start(QString& error) {
    if (busy_ || plan_.Chunks.empty()) {
        error = QStringLiteral("nothing planned to convert");
        return false;
    }
    if (!QDir().mkpath(setup_.WorkFolder)) {
        error = QStringLiteral("cannot make the working folder %1").arg(setup_.WorkFolder);
        return false;
    }
    stopping_ = failed_ = false;
    error_.clear();
    encoded_ = 0;
    return twoPass_ ? StartFirstPasses(error) : StartEncodes(error);
}

bool TChunkRun::StartFirstPasses(QString& error) {
    firstPasses_.Clear();
    for (int k = 0; k < int(parts_.size()); ++k) {
        TPart& part = parts_[size_t(k)];
        if (part.Piece < 0 || !Wanted(part))
            continue;
        part.FirstPassUs = 0;
        ravel::TInputOptions in;
        ravel::TOutputOptions out;
        PartTask(part, in, out);
        firstPasses_.Add(k, in, out);
    }
    if (firstPasses_.Empty())
        return StartEncodes(error);
    firstPasses_.OnProgress = [this](int k, ravel::TProgressInfo& p) {
        TPart& part = parts_[size_t(k)];
        part.FirstPassUs = std::clamp<qint64>(p.Position, 0, part.LengthUs);
        if (OnProgress)
            OnProgress();
    };
    busy_ = true;
    firstPasses_.Start(setup_.Parallel, [this](const std::map<int, QString>& failed) {
        if (stopping_) {
            Finish(false, QStringLiteral("stopped"));
            return;
        }
        if (!failed.empty()) {
            Finish(false, failed.begin()->second);
            return;
        }
        for (TPart& part : parts_)
            if (part.Piece >= 0 && Wanted(part))
                part.FirstPassUs = part.LengthUs;
        QString error;
        if (!StartEncodes(error))
            Finish(false, error);
    });
    return true;
}

bool TChunkRun::StartEncodes(QString& error) {
    encoder_.ClearTasks();
    taskPart_.clear();
    AddTasks(error);
    if (!error.isEmpty()) {
        encoder_.ClearTasks();
        taskPart_.clear();
            return false;
    }
    busy_ = true;
    if (taskPart_.empty()) {
        if (setup_.OnlyPart != kAllParts)
            Finish(true, QString()); // finished before
        else
            StartJoin();
        return true;
    }
    encoder_.SetProgressInterval(500);
    encoder_.ThreadPriority = setup_.Priority;
    encoder_.StartTask(std::min(setup_.Parallel, int(taskPart_.size())));
    return true;
}

void TChunkRun::OnTerminate(const ravel::TTerminateInfo& t) {
    if (t.TaskIndex < 0) {
        if (stopping_)
            Finish(false, QStringLiteral("stopped"));
        else if (failed_)
            Finish(false, error_);
        else if (setup_.OnlyPart != kAllParts)
            Finish(true, QString());
        else if (std::all_of(parts_.begin(), parts_.end(), [](const TPart& p) { return p.Done; }))
            StartJoin();
        else
            Finish(false, QStringLiteral("stopped"));
        return;
    }
    if (t.TaskIndex >= int(taskPart_.size()))
        return;
    TPart& part = parts_[size_t(taskPart_[size_t(t.TaskIndex)])];
    const QString file = part.Piece >= 0 ? PieceFile(part.Piece) : RestFile();
    const QString partial = PartialName(file);
    if (t.Completed && !t.Failed && QFileInfo(partial).size() > 0) {
        QFile::remove(file);
        if (QFile::rename(partial, file)) {
            part.Done = true;
            part.PosUs = part.LengthUs;
            if (part.Piece >= 0)
                ++encoded_;
            if (OnPieceDone)
                OnPieceDone(part.Piece);
            if (OnProgress)
                OnProgress();
            return;
        }
    }
    QFile::remove(partial);
    if (stopping_ || failed_)
        return;
    QString message = QString::fromStdString(t.ErrorText).trimmed();
    if (message.isEmpty())
        message = QString::fromStdString(encoder_.TaskErrorText(t.TaskIndex)).trimmed();
    if (message.isEmpty())
        message = t.Completed ? QStringLiteral("Nothing was written to the output file.")
                              : QStringLiteral("stopped");
    failed_ = true;
    error_ = message;
    // One missing piece spoils the whole: the others stop (the finished ones stay for later).
    encoder_.Stop(false);
}

void TChunkRun::StartJoin() {
    if (join_.joinable())
        join_.join();
    std::vector<ravel::TChunkPiece> pieces;
    for (int i = 0; i < int(plan_.Chunks.size()); ++i)
        pieces.push_back({PieceFile(i).toStdString(), plan_.Chunks[size_t(i)].StartPts});
    const std::string rest = setup_.WithRest ? RestFile().toStdString() : std::string();
    const std::string output = setup_.Out.FileName;
    QString named = setup_.FormatFrom.isEmpty() ? QString::fromStdString(output) : setup_.FormatFrom;
    if (!FinalNameOf(named).isEmpty())
        named = FinalNameOf(named);
    const std::string formatFrom = named.toStdString();
    const int num = plan_.TimeBaseNum, den = plan_.TimeBaseDen;
    const bool afterFirstPicture = !plan_.Trimmed();
    joinStop_ = false;
    joinExited_ = false;
    // The copy reads and writes the whole file: off the main thread, so the window stays live.
    join_ = std::thread([this, pieces, rest, output, formatFrom, num, den, afterFirstPicture] {
        std::string error;
        const bool ok =
            ravel::JoinChunks(pieces, num, den, rest, output, formatFrom, error, &joinStop_, afterFirstPicture);
        ravel::Synchronize([this, ok, &error] {
            if (!dying_)
                Finish(ok, ok ? QString() : QString::fromStdString(error));
        });
        joinExited_ = true;
    });
}

void TChunkRun::Finish(bool ok, const QString& error) {
    busy_ = false;
    if (ok && setup_.OnlyPart == kAllParts)
        RemoveWork();
    if (OnFinished)
        OnFinished(ok, stopping_ && !ok ? QStringLiteral("stopped") : error);
}

void TChunkRun::Stop(bool wait) {
    if (!busy_)
        return;
    stopping_ = true;
    joinStop_ = true;
    if (firstPasses_.Running()) {
        firstPasses_.Stop(); // its end finishes the run
        return;
    }
    encoder_.Stop(wait);
    if (wait)
        while (!joinExited_)
            ravel::CheckSynchronize(10);
}

void TChunkRun::RemoveWork() const {
    QDir folder(setup_.WorkFolder);
    for (const QString& name : folder.entryList({key_ + QLatin1Char('*')}, QDir::Files))
        folder.remove(name);
}

qint64 TChunkRun::DoneUs() const {
    qint64 done = 0;
    for (const TPart& p : parts_)
        done += p.Piece < 0 ? p.PosUs / kRestWeightDivisor : p.PosUs + (twoPass_ ? p.FirstPassUs : 0);
    return done;
}

qint64 TChunkRun::TotalUs() const {
    qint64 total = 0;
    // A two-pass piece is read twice.
    for (const TPart& p : parts_)
        total += p.Piece < 0 ? p.LengthUs / kRestWeightDivisor : p.LengthUs * (twoPass_ ? 2 : 1);
    return total;
}

QString ChunkFolder() {
    return DataFolder() + QStringLiteral("ChunkVideo/");
}

std::unique_ptr<TChunkRun> PrepareChunkRun(const TTask& task, const ravel::TInputOptions& in,
                                           const ravel::TOutputOptions& out, int setting, int tasksAtOnce,
                                           QString& why, const QString& workFolder, int onlyPart,
                                           const TChunkRun::TDrawing& drawing) {
    why.clear();
    const int cores = std::max(1, QThread::idealThreadCount());
    const qint64 minSourceUs = qint64(std::max(0, ReadSettingInt(setting::ChunkMinSeconds))) * 1000000;
    // Trimmed as the builder trims: "-ss" from a start, "-t" to an end.
    const qint64 trimStart = std::max<qint64>(0, task.TrimStartUs);
    const qint64 trimEnd = task.TrimEndUs > trimStart ? task.TrimEndUs : task.DurationUs;
    const bool trimmed = trimStart > 0 || trimEnd < task.DurationUs;
    const qint64 length = trimmed ? trimEnd - trimStart : task.DurationUs;
    const int wanted = ChunkCount(setting, length, cores, tasksAtOnce, minSourceUs);
    if (wanted < 2)
        return nullptr;
    why = WhyNotChunked(task, out, bool(drawing.Input), bool(drawing.Output));
    if (!why.isEmpty())
        return nullptr;
    const QString options = QLatin1Char(' ') + QString::fromStdString(out.Options) + QLatin1Char(' ');
    TChunkRun::TSetup setup;
    setup.In = in;
    setup.Out = out;
    setup.WorkFolder = workFolder.isEmpty() ? ChunkFolder() : workFolder;
    setup.OnlyPart = onlyPart;
    setup.Drawing = drawing;
    if (trimmed) {
        setup.TrimStartUs = trimStart;
        setup.TrimEndUs = trimEnd;
        setup.FrameRate = task.SrcFrameRate;
    }
    setup.WithRest = (task.AudioStreamCount > 0 && !options.contains(QLatin1String(" -an "))) ||
                     (task.SubtitleIndex > 0 && options.contains(QLatin1String(" -c:s copy ")));
    setup.Parallel = ChunkParallel(cores);
    setup.Threads = ChunkThreads(cores);
    setup.Wanted = wanted;
    // A piece fixed by the user may be short; automatic ones stay long enough to encode well.
    setup.MinChunkUs = setting > kChunksOff ? 1000000 : 10 * 1000000LL;
    auto run = std::make_unique<TChunkRun>();
    if (!run->Prepare(setup, why))
        return nullptr;
    return run;
}
