/*
 * Turns the checked tasks of the list into running conversions and keeps their rows up to date.
 * Start copies the user's choices, BuildJobs turns the tasks into encoder tasks or runs in pieces,
 * and StartEncoder sets the encoder going. Engine callbacks then find their task by index: a
 * position in jobs_ is the same position in the encoder's task list, so the two must grow and
 * shrink together. Tasks in pieces stay outside that numbering, in chunkJobs_. A DVD run takes one
 * title per Start, and freshRun_ tells its first title from the later ones.
 */
#include "convert/ConversionRun.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "convert/MergeOptions.h"
#include "convert/SilentWaveWriter.h"
#include "core/AppHost.h"
#include "core/ConvertChoices.h"
#include "core/NumberText.h"
#include "core/Settings.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "dialogs/SubtitleWaitDialog.h"
#include "dialogs/WaitDialog.h"
#include "platform/ShellOpen.h"
#include "ravel/Synchronize.h"

namespace {

const QString kNoFolder = QStringLiteral(
    "Oops! Can't create merge folder!\r\rSolutions:\r1. If your current account is not administrator "
    "account, please logged \r    in as administrator and try again.\r2. Please check your disk Space.");
const QString kNoTask = QStringLiteral(
    "Please select at least ONE file to Run process!\r(Finished task can not be converted agian.)");
// Stands in for the batch setting when that is zero or negative. BuildJobs and StartEncoder both
// fall back on it, so the two agree on how many tasks may run at once.
constexpr int kAutoParallel = 10;
constexpr qint64 kPreviewGapMs = 5000;

// Clears what an earlier run left on the row. ElapsedUs matters most: OnProgressTick only adds to
// it, so an old value would distort the remaining time.
void ResetProgress(TTask& t) {
    t.Progress = 0;
    t.PosUs = 0;
    t.TotalUs = 0;
    t.ElapsedUs = 0;
    t.ProgressText.clear();
}

QString ErrorOf(const ravel::TFFEncoder& e) {
    return QString::fromStdString(e.LastErrorMessage());
}

// The bitmap as a picture (copied), or a null image for a depth it does not know.
QImage ToImage(const ravel::TEngineBitmap& b) {
    QImage::Format f = QImage::Format_Invalid;
    switch (b.BitsPerPixel) {
    case 24:
        f = QImage::Format_BGR888;
        break;
    case 32:
        f = QImage::Format_ARGB32;
        break;
    case 16:
        f = QImage::Format_RGB16;
        break;
    case 15:
        f = QImage::Format_RGB555;
        break;
    case 8:
        f = QImage::Format_Grayscale8;
        break;
    default:
        return {};
    }
    if (b.Empty())
        return {};
    // The first QImage only borrows the engine's pixels. None of the formats chosen above is
    // RGB888, so the conversion always allocates its own memory and the result may outlive the
    // bitmap.
    return QImage(b.Pixels.data(), b.Width, b.Height, b.Stride, f).convertToFormat(QImage::Format_RGB888);
}

} // namespace

// Copies the effect values and the mapped area out of the task, so later drawing can work from
// this object without going back to the record. The options string goes into the mapping because
// the area depends on it as well as on the source size.
TFrameEffects TFrameEffects::Of(const TTask& t, const QString& options) {
    TFrameEffects e;
    e.Values = TEffectValues::Of(t);
    e.Area = MapSourceArea(t.EffectArea, t.SrcWidth2, t.SrcHeight2, options);
    return e;
}

// Two sets of effects get the same key only if all their numbers match in this order. The space
// after each number keeps neighbours apart: 1 then 12 and 11 then 2 would otherwise both read 112.
QByteArray TFrameEffects::Key() const {
    const TEffectValues& v = Values;
    QByteArray key;
    for (int value : {v.Light, v.Contrast, v.Gray, v.Mosaic, v.Blur, v.Sharpen, v.Emboss, v.Noise, v.OldFilm, v.Red,
                      v.Green, v.Blue, int(v.Pencil), int(Area.Whole), Area.Rect.x(), Area.Rect.y(), Area.Rect.width(),
                      Area.Rect.height(), Area.Width, Area.Height})
        key += QByteArray::number(value) + ' ';
    return key;
}

// Removes the bitrate, channel, sample rate and frame rate options with their values. From "-b:v
// 1500k -r 25 -vcodec h264" the first name cuts up to "-r", the last cuts "-r 25 ", and "-vcodec
// h264" is left.
QString StripRateOptions(const QString& options) {
    QString s = options;
    for (const char* name : {"-b:v", "-b:a", "-ac ", "-ar ", "-r "}) {
        const QString n = QLatin1String(name);
        for (int from = 0;;) {
            int i = s.indexOf(n, from);
            if (i < 0)
                break;
            // The name counts only at the start of a word. Moving one character on keeps the
            // search from finding the same spot for ever.
            if (i > 0 && s[i - 1] != QLatin1Char(' ')) {
                from = i + 1;
                continue;
            }
            int end = s.indexOf(QLatin1Char('-'), i + n.size());
            // The value is taken to run up to the next dash, or to the end of the string when no
            // dash follows.
            s.remove(i, end < 0 ? s.size() - i : end - i);
            // The rest of the text has moved up to i, so the search goes on from there and also
            // finds a repeat that directly followed.
            from = i;
        }
    }
    return s;
}

// Projects the time used so far over the percent still to go. After 30 s at 25 % this is 30 / 25 *
// 75 = 90 s, shown as 00:01:30. At 0 %, or when the estimate is above 24 hours, the text stays
// "Analyzing...".
QString RemainingText(qint64 elapsedUs, int progress) {
    QString text = QStringLiteral("Analyzing...");
    if (progress > 0) {
        const double r = std::round(double(elapsedUs) / progress * (100 - progress));
        if (r >= 0 && r <= 24.0 * 3600 * 1000000) {
            const qint64 s = qint64(r) / 1000000;
            text = QString::asprintf("%.2d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
        }
    }
    return QStringLiteral("Remaining time: %1").arg(text);
}

TConversionRun::TConversionRun(TAppHost& host, QWidget* window)
    : host_(host), window_(window), waveWriter_(std::make_unique<TSilentWaveWriter>()) {
    // Engine events reach this thread through the synchronisation queue.
    ravel::SetSynchronizeWakeup([] {
        // The queued call runs CheckSynchronize in the application object's thread, whichever
        // thread woke the queue. The lambda captures nothing of this object, so it stays valid
        // after the run is destroyed.
        QMetaObject::invokeMethod(
            qApp, [] { ravel::CheckSynchronize(0); }, Qt::QueuedConnection);
    });
    encoder_.OnProgress = [this](ravel::TCustomEncoder&, ravel::TProgressInfo& p) { OnProgress(p); };
    encoder_.OnTerminate = [this](ravel::TCustomEncoder&, const ravel::TTerminateInfo& t) { OnTerminate(t); };
    // A first pass shows on its row as the conversion it is part of (and Cancel reaches it).
    firstPasses_.OnProgress = [this](int, ravel::TProgressInfo& p) { OnProgress(p); };
    encoder_.OnPreviewBitmap = [this](ravel::TCustomEncoder&, const ravel::TPreviewInfo& p) {
        OnPreviewBitmap(p);
    };
    encoder_.OnVideoInputHook = [this](ravel::TCustomEncoder&, ravel::THookInfo& h) { OnVideoInputHook(h); };
    encoder_.OnVideoOutputHook = [this](ravel::TCustomEncoder&, ravel::THookInfo& h) {
        OnVideoOutputHook(h);
    };

    progressTimer_.setInterval(1000);
    connect(&progressTimer_, &QTimer::timeout, this, &TConversionRun::OnProgressTick);
    joinTimer_.setInterval(500);
    joinTimer_.setSingleShot(true);
    connect(&joinTimer_, &QTimer::timeout, this, &TConversionRun::JoinMergedOutputs);
    closeTimer_.setInterval(1000);
    closeTimer_.setSingleShot(true);
    connect(&closeTimer_, &QTimer::timeout, window_, &QWidget::close);

    CreateDoneMenu();
    connect(&notifier_, &platform::TDesktopNotifier::Clicked, this, [this] {
        // The file may have been moved or deleted since it was made. In that case only the folder
        // is passed on.
        const bool file = !lastOutputFile_.isEmpty() && QFileInfo::exists(lastOutputFile_);
        if (OpenOutputFolder)
            OpenOutputFolder(host_.OutputFolder(), file ? lastOutputFile_ : QString());
    });
    // The default way to show the output. The click handler reads this member when the click
    // comes, so a function set later takes its place.
    OpenOutputFolder = [](const QString& folder, const QString& file) {
        if (!file.isEmpty())
            platform::ShowInFileManager(file);
        else
            platform::ShellOpen(folder);
    };
}

// The encoder callbacks hold this object's pointer, so the work is stopped while the members they
// use still exist.
TConversionRun::~TConversionRun() {
    Stop();
}

void TConversionRun::CreateDoneMenu() {
    doneMenu_ = new QMenu(window_);
    doneMenu_->setObjectName(QStringLiteral("doneMenu"));
    auto* group = new QActionGroup(doneMenu_);
    group->setExclusive(true);
    // A caption's position is the number stored in DoneAction. Reordering this list would change
    // the meaning of a choice already stored.
    const char* captions[6] = {
        "No Action",        "Exit",     "Open Destination Folder", "Exit and Open Destinaltion Folder",
        "Restart Computer", "Shut Down"};
    for (int i = 0; i < 6; ++i) {
        QAction* a = doneMenu_->addAction(QLatin1String(captions[i]));
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { host_.Choices().DoneAction = i; });
        doneItems_[i] = a;
    }
    SetDoneAction(host_.Choices().DoneAction);
}

int TConversionRun::DoneAction() const {
    return host_.Choices().DoneAction;
}

// An index outside 0 to 5 is ignored and leaves both the stored choice and the tick as they were.
// setChecked does not emit triggered, so the menu handler is not run from here.
void TConversionRun::SetDoneAction(int index) {
    if (index < 0 || index >= 6)
        return;
    host_.Choices().DoneAction = index;
    doneItems_[index]->setChecked(true);
}

// Finds the record behind an engine task index: the task itself, or for a merged task the single
// part being converted. A job, task or part number out of range gives null, which callers must
// check.
TTask* TConversionRun::JobRecord(int jobIndex) const {
    if (jobIndex < 0 || jobIndex >= int(jobs_.size()))
        return nullptr;
    const TJob& j = jobs_[size_t(jobIndex)];
    const TTaskListModel& tasks = host_.Tasks();
    if (j.TaskNo < 0 || j.TaskNo >= tasks.Count())
        return nullptr;
    TTask& task = tasks.At(j.TaskNo);
    if (!j.IsPart)
        return &task;
    if (j.PartNo < 0 || j.PartNo >= int(task.Parts.size()))
        return nullptr;
    return task.Parts[size_t(j.PartNo)].get();
}

QString TConversionRun::SilentWaveFor(const TTask& record, int position) {
    // Numbered by the run: two merged tasks' parts at the same position never share a file.
    const QString path =
        DataFolder() + QStringLiteral("MergeVideo/temp") + QString::number(position) + QStringLiteral(".wav");
    // The silence is two seconds longer than the record, so it does not run out before the
    // picture: a 10 s clip gets 12 s.
    const QString seconds = NumberText((record.DurationUs + 2000000) / 1000000.0);
    if (!waveWriter_->Write(path, seconds)) {
        ShowMessageDialog(QStringLiteral("Cannot do convert, Error: ") + waveWriter_->LastError(), 0,
                          window_);
        return {};
    }
    // Waits here until the file is written, but keeps serving the engine queue and the window's
    // events. Other slots can therefore run before this method returns.
    while (waveWriter_->Busy()) {
        ravel::CheckSynchronize(10);
        QCoreApplication::processEvents();
    }
    // A missing file has size 0 too, so both cases return an empty path, which AddFileTask takes
    // as no extra audio input.
    return QFileInfo(path).size() > 0 ? path : QString();
}

TArgsSettings TConversionRun::ArgsSettings(const TTask& record) const {
    TArgsSettings s;
    // Only the choices part of the settings is assigned, from the copy made in Start. Changes the
    // user makes while tasks are being built do not reach them.
    static_cast<TConvertChoices&>(s) = choices_;
    s.CoreNumber = ReadSettingIndex(setting::CpuCore, std::max(1, QThread::idealThreadCount())) + 1;
    s.OutputFolder = host_.OutputFolder();
    s.DataFolder = DataFolder();
    s.DvdMode = host_.Tasks().DvdMode;
    // The norm box shows the task's own norm (its profile's) until the user picks one.
    s.NormIndex = choices_.NormIndex > 0 ? choices_.NormIndex : std::clamp(record.Out.Norm, 0, 2);
    return s;
}

// What the hooks would draw into the task's pictures, for its pieces: the same drawers, and
// everything that decides their pictures in the key.
TChunkRun::TDrawing TConversionRun::PieceDrawing(TTask& record, const ravel::TOutputOptions& out) const {
    TChunkRun::TDrawing drawing;
    if (out.VideoInputHook && DrawSubtitles && record.SubtitleCues) {
        drawing.Input = [draw = DrawSubtitles, task = &record](ravel::TEngineBitmap& picture, qint64 ptsUs) {
            return draw(*task, picture, ptsUs); // the task and its cues stay as they are while the run lasts
        };
        // The cues go in as a hash, so a change to a cue's times, font, colour, script height or
        // text gives another key. The trim start stands beside it, since the same cues with
        // another start must not pass for the same drawing.
        QCryptographicHash cues(QCryptographicHash::Sha1);
        for (const TSubtitleCue& c : *record.SubtitleCues)
            cues.addData(QByteArray::number(c.StartUs) + ' ' + QByteArray::number(c.EndUs) + ' ' +
                         c.Font.toString().toUtf8() + ' ' + QByteArray::number(c.Color) + ' ' +
                         QByteArray::number(c.PlayResY) + ' ' + c.Text.toUtf8() + '\n');
        drawing.Key += "subtitles " + cues.result().toHex() + ' ' + QByteArray::number(record.TrimStartUs) + '\n';
    }
    if (out.VideoOutputHook && ApplyEffects) {
        // The effects are captured by value, so unlike the subtitle drawer above this one needs no
        // pointer to the record. Its tests match those in OnVideoOutputHook, and pieces and whole
        // conversions skip the same pictures.
        const TFrameEffects effects = TFrameEffects::Of(record, QString::fromStdString(out.Options));
        drawing.Output = [draw = ApplyEffects, effects](ravel::TEngineBitmap& picture, qint64 ptsUs) {
            return !effects.AllZero() && !effects.Area.Gone() && draw(effects, picture, ptsUs);
        };
        drawing.Key += "effects " + effects.Key() + '\n';
    }
    return drawing;
}

// Builds one file conversion and reports a failure to open or set up the task itself. Success has
// two forms: builtChunked_ is true when the task went to chunkJobs_, otherwise a new encoder task
// exists and builtEffects_ holds its effects for the caller's job entry. The failure paths leave
// no encoder task behind, which keeps the encoder's numbering in step with jobs_.
bool TConversionRun::AddFileTask(TTask& record, bool isPart, const QString& wavePath) {
    const TArgsSettings s = ArgsSettings(record);
    ravel::TOutputOptions out;
    if (!BuildOutputOptions(record, s, args_, out))
        return false;
    // Every message of one task names it: one bad task must not read as the whole run's fault.
    const QString title =
        QStringLiteral("Title ") + QFileInfo(QString::fromStdString(out.FileName)).fileName() + "\r\r";
    if (!isPart)
        WriteUnderPartialName(out);
    const ravel::TInputOptions in = BuildInputOptions(record, s);
    builtChunked_ = false;
    // Only a plain task may be cut into pieces. Merge parts and tasks with an added silent track
    // go on to the encoder, as does a task for which PrepareChunkRun returns nothing.
    if (!isPart && wavePath.isEmpty()) {
        QString why;
        const TTaskList& items = host_.Tasks().Items();
        const auto at = std::find_if(items.begin(), items.end(),
                                     [&record](const std::unique_ptr<TTask>& t) { return t.get() == &record; });
        // The record is found in the list by its address, because a chunk job refers to its task
        // by number.
        const int taskNo = at == items.end() ? -1 : int(at - items.begin());
        auto run = PrepareChunkRun(record, in, out, ReadSettingInt(setting::Chunks), tasksAtOnce_, why, QString(),
                                   TChunkRun::kAllParts, PieceDrawing(record, out));
        if (run && taskNo >= 0) {
            run->SetPriority(ravel::TThreadPriority(std::clamp(ReadSettingInt(setting::ThreadMode), 0, 5)));
            chunkJobs_.push_back({taskNo, std::move(run), QString::fromStdString(out.FileName), false, false});
            builtChunked_ = true;
            return true;
        }
    }
    const int task = encoder_.AddTask(in.FileName, &in);
    if (task < 0) {
        ShowMessageDialog(title + QStringLiteral("Title open error: ") + ErrorOf(encoder_), 0, window_);
        return false;
    }
    // The common options go in front and the part's own rate options are taken out, so a part
    // cannot override what the parts of the merged output share.
    if (isPart)
        out.Options = (commonOptions_ + StripRateOptions(QString::fromStdString(out.Options))).toStdString();
    if (!wavePath.isEmpty()) {
        if (encoder_.AddInput(task, wavePath.toStdString()) < 0) {
            // A task without its audio input would fail on its stream maps: it goes.
            ShowMessageDialog(title + QStringLiteral("Cannot do convert, Error: ") + ErrorOf(encoder_), 0,
                              window_);
            encoder_.RemoveTask(task);
            return false;
        }
        // Takes stream 0 of the source and stream 0 of the wave, which is input 1. This holds only
        // once AddInput has succeeded.
        out.Options += " -map 0:0 -map 1:0";
    }
    if (encoder_.SetOutput(task, out.FileName, &out) < 0) {
        // The text is read before RemoveTask, so the message is the one SetOutput left.
        const QString error = ErrorOf(encoder_);
        encoder_.RemoveTask(task);
        // The name was free when it was chosen: whatever the refused output left there is ours.
        QFile::remove(QString::fromStdString(out.FileName));
        ShowMessageDialog(title + QStringLiteral("Cannot do convert, Error: ") + error, 0, window_);
        return false;
    }
    if (isPart)
        partFiles_.append(QString::fromStdString(out.FileName));
    firstPasses_.Add(task, in, out);
    builtEffects_ = TFrameEffects::Of(record, QString::fromStdString(out.Options));
    return true;
}

// Adds one disc title as a stream task. On success the effects are left in builtEffects_ for the
// job entry; on failure no encoder task remains and BuildJobs goes on to the next title.
bool TConversionRun::AddDvdTitleTask(TTask& title) {
    const TArgsSettings s = ArgsSettings(title);
    // An untrimmed title converts whole: its information file tells whole seconds only.
    const bool whole = title.TrimStartUs == 0 && title.TrimEndUs == title.DurationUs;
    const qint64 trimEnd = title.TrimEndUs;
    if (whole)
        title.TrimEndUs = 0;
    ravel::TOutputOptions out;
    const bool built = BuildOutputOptions(title, s, args_, out);
    // The end is put back before the result is looked at, so the title keeps its own trim whether
    // or not the options could be built.
    title.TrimEndUs = trimEnd;
    if (!built)
        return false;
    WriteUnderPartialName(out);
    const ravel::TInputOptions in = BuildInputOptions(title, s);
    // One reader serves every title, so it has to be set to this one before the stream task is
    // added.
    dvdReader_.SetTitle(title.DvdDiscPath.toStdString(), title.DvdTitleSet, title.DvdStartSector);
    const int task =
        encoder_.AddStreamTask(dvdAdapter_, QFileInfo(title.DvdVobPath).fileName().toStdString(), &in);
    if (task < 0) {
        // The reader knows why a disc cannot be read (a copy-protected title, a missing disc).
        const std::string why = dvdReader_.LastError();
        ShowMessageDialog(QStringLiteral("Title open error: \r") +
                              (why.empty() ? ErrorOf(encoder_) : QString::fromStdString(why)),
                          0, window_);
        return false;
    }
    if (encoder_.SetOutput(task, out.FileName, &out) < 0) {
        const QString error = ErrorOf(encoder_);
        encoder_.RemoveTask(task);
        ShowMessageDialog(QStringLiteral("Cannot do convert, Error: \r") + error, 0, window_);
        return false;
    }
    builtEffects_ = TFrameEffects::Of(title, QString::fromStdString(out.Options));
    return true;
}

// Uses the same conditions as BuildJobs, so true means another Start would still find a title to
// try. A title that failed to open counts as tried and is not offered again.
bool TConversionRun::DvdTitleLeft() const {
    const TTaskList& items = host_.Tasks().Items();
    return std::any_of(items.begin(), items.end(), [this](const std::unique_ptr<TTask>& t) {
        return t->Checked && !t->Done && !t->Downloading &&
               std::find(dvdTried_.begin(), dvdTried_.end(), t.get()) == dvdTried_.end();
    });
}

void TConversionRun::Abort() {
    emit Finished();
}

void TConversionRun::Start() {
    // Both conditions are needed for a start to be refused: a working encoder alone does not block
    // it once the progress timer has stopped.
    if (encoder_.Working() && progressTimer_.isActive())
        return;
    choices_ = host_.Choices();
    encoder_.SetPreviewBitmap(true);
    threadTotal_ = 0;
    args_ = TArgsRunState();
    // A later title of the same DVD run skips this block and so keeps the list of tried titles and
    // the finished and failed counts.
    if (freshRun_) {
        partFiles_.clear();
        mergeGroups_.clear();
        dvdTried_.clear();
        finishedCount_ = failedCount_ = 0;
        if (!QDir().mkpath(DataFolder() + QStringLiteral("MergeVideo"))) {
            ShowMessageDialog(kNoFolder, 0, window_);
            return;
        }
        EmptyMergeFolder();
    }
    QCoreApplication::processEvents();
    // Override cursors stack, so each way out from here has to restore this one exactly once.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    emit Preparing();

    const bool dvdMode = host_.Tasks().DvdMode;
    if (!dvdMode && PrepareSubtitles && !PrepareSubtitles()) {
        QApplication::restoreOverrideCursor();
        Abort();
        return;
    }
    // The disc is analysed for the first title only. The controls are locked just for that time
    // and are locked again below once there is something to run.
    if (dvdMode && freshRun_ && AnalyseDvd) {
        emit LockControls(true);
        const bool ok = AnalyseDvd();
        emit LockControls(false);
        if (!ok) {
            QApplication::restoreOverrideCursor();
            Abort();
            return;
        }
    }

    // These lists describe the same tasks by index and are emptied together before BuildJobs fills
    // them again.
    encoder_.ClearTasks();
    firstPasses_.Clear();
    jobs_.clear();
    BuildJobs();
    threadTotal_ = args_.ThreadTotal;
    // The preview was switched on before building, and args_ tells only now whether the built
    // tasks allow it.
    if (!args_.PreviewBitmap)
        encoder_.SetPreviewBitmap(false);

    QApplication::restoreOverrideCursor();
    cancelled_ = false;
    encoder_.ThreadPriority = ravel::TThreadPriority(std::clamp(ReadSettingInt(setting::ThreadMode), 0, 5));

    if (encoder_.TaskCount() == 0 && chunkJobs_.empty()) {
        if (!freshRun_) {
            // A DVD run whose remaining titles could not be opened (each said why) ends here.
            freshRun_ = true;
            emit LockControls(false);
            Abort();
            return;
        }
        Abort();
        ShowMessageDialog(kNoTask, 0, window_);
        return;
    }
    if (freshRun_)
        emit LockControls(true);
    lastOutputFile_.clear();
    // When every task runs in pieces the encoder is not started at all, so it counts as ended from
    // the beginning.
    encoderEnded_ = encoder_.TaskCount() == 0;
    if (!encoderEnded_)
        StartEncoder();
    progressTimer_.start();
    StartNextChunkRun();
}

void TConversionRun::BuildJobs() {
    // The output folder the box names is made when missing, so a first run never fails on it.
    const QString folder = host_.OutputFolder();
    if (!folder.isEmpty())
        QDir().mkpath(folder);
    TTaskListModel& tasks = host_.Tasks();
    // One merged task with parts is enough to set this, checked or not. Plain tasks without sound
    // then get a silent track as well.
    joinMode_ = std::any_of(tasks.Items().begin(), tasks.Items().end(),
                            [](const std::unique_ptr<TTask>& t) { return t->Merged && !t->Parts.empty(); });
    int waves = 0;
    chunkJobs_.clear();
    const int batch = ReadSettingInt(setting::BatchCount);
    const int pending = int(std::count_if(tasks.Items().begin(), tasks.Items().end(), [](const std::unique_ptr<TTask>& t) {
        return t->Checked && !t->Done && !t->Downloading;
    }));
    // Never more than the tasks waiting and never less than one: with 3 waiting and no batch
    // setting it is min(3, 10) = 3, with a batch of 2 it is 2. It is worked out before the loop
    // because AddFileTask hands it to PrepareChunkRun.
    tasksAtOnce_ = std::max(1, std::min(pending, batch > 0 ? batch : kAutoParallel));
    for (int i = 0; i < tasks.Count(); ++i) {
        TTask& task = tasks.At(i);
        if (!task.Checked || task.Done || task.Downloading)
            continue;
        if (task.Merged && !task.Parts.empty()) {
            if (tasks.DvdMode)
                continue; // DVD titles are never merged
            AddMergedTask(i, task, waves);
            continue;
        }
        if (tasks.DvdMode) {
            // One title per run; a title that cannot be opened is skipped for the next.
            if (std::find(dvdTried_.begin(), dvdTried_.end(), &task) != dvdTried_.end())
                continue;
            // Noted before the attempt, so a title that fails to open is passed over by the next
            // Start too.
            dvdTried_.push_back(&task);
            ResetProgress(task);
            if (AddDvdTitleTask(task)) {
                jobs_.push_back({i, false, 0, false, false, builtEffects_});
                break;
            }
            continue;
        }
        ResetProgress(task);
        QString wave;
        if (joinMode_ && task.AudioStreamCount < 1)
            wave = SilentWaveFor(task, waves++);
        // A task in pieces already has its entry in chunkJobs_. Adding it here as well would shift
        // the job numbers against the encoder's.
        if (AddFileTask(task, false, wave) && !builtChunked_)
            jobs_.push_back({i, false, 0, false, false, builtEffects_});
    }
}

// Adds one encoder task and one job for each part, all or none. The count of waves is passed by
// reference, so numbering goes on across tasks and no two silent files share a name.
void TConversionRun::AddMergedTask(int taskNo, TTask& task, int& waves) {
    int w = 0, h = 0;
    MergedPartSize(task, w, h);
    commonOptions_ = MergedCommonOptions(task, [this](const TTask& part) { return ArgsSettings(part); });
    ResetProgress(task);
    mergeGroups_.append(task.MergeGroup);
    for (int p = 0; p < int(task.Parts.size()); ++p) {
        TTask& part = *task.Parts[size_t(p)];
        ResetProgress(part);
        // The part carries the merge mark and group only while AddFileTask builds it; the mark is
        // taken off before the result is tested, so a failure does not leave it set.
        part.Merged = true;
        part.MergeGroup = task.MergeGroup;
        QString wave;
        if (part.AudioStreamCount < 1)
            wave = SilentWaveFor(part, waves++);
        // If either side is unset, both are replaced, so a part never mixes its own width with the
        // merged height.
        if (part.Out.Width == -1 || part.Out.Height == -1) {
            part.Out.Width = w;
            part.Out.Height = h;
        }
        const bool added = AddFileTask(part, true, wave);
        part.Merged = false;
        if (!added) {
            // Joined without this part, the output would look whole: the merged task is left out.
            while (!jobs_.empty() && jobs_.back().IsPart && jobs_.back().TaskNo == taskNo) {
                jobs_.pop_back();
                encoder_.RemoveTask(encoder_.TaskCount() - 1);
            }
            for (const QString& file : partFiles_)
                if (IsMergePart(file, task.MergeGroup))
                    QFile::remove(file);
            DropMergedParts(task);
            return;
        }
        jobs_.push_back({taskNo, true, p, false, false, builtEffects_});
    }
}

void TConversionRun::StartEncoder() {
    if (host_.Tasks().DvdMode) {
        encoder_.StartTask(1);
        return;
    }
    int n = ReadSettingInt(setting::BatchCount);
    if (n <= 0)
        n = kAutoParallel;
    // Many threads per task leave room for fewer tasks. On 8 cores a total of 20 is above 16, so a
    // batch of 10 drops to 2, while a batch of 1 stays as it is.
    if (threadTotal_ > 2 * std::max(1, QThread::idealThreadCount()) && n > 2)
        n = 2;
    if (!firstPasses_.Empty()) {
        // Two-pass outputs: their first passes end before any second pass starts.
        firstPasses_.Start(n, [this, n](const std::map<int, QString>&) {
            encoder_.StartTask(std::min(n, encoder_.TaskCount()));
            // The user may have cancelled while the first passes were ending; the second passes
            // are then stopped as soon as they are started.
            if (cancelled_)
                encoder_.Stop(false);
        });
        return;
    }
    encoder_.StartTask(std::min(n, encoder_.TaskCount()));
}

// Progress from silent tracks and subtitle preparation can arrive here before any job exists. The
// first is dropped and the second goes to its wait dialog, so neither is taken for a conversion's
// progress.
void TConversionRun::OnProgress(ravel::TProgressInfo& p) {
    if (waveWriter_->Busy())
        return;
    if (subtitleWait_ && subtitleWait_->isVisible()) {
        if (p.Duration > 0)
            subtitleWait_->SetProgress(int(p.Position * 100 / p.Duration));
        return;
    }
    if (p.TaskIndex < 0 || p.TaskIndex >= int(jobs_.size()))
        return;
    jobs_[size_t(p.TaskIndex)].Started = true;
    emit Started();
    TTask* record = JobRecord(p.TaskIndex);
    if (record && p.Duration > 0) {
        // Position 30 s of 120 s gives 25. The clamp covers a position outside the duration, and
        // an unknown duration leaves the old figures standing.
        record->Progress = int(std::clamp<qint64>(p.Position * 100 / p.Duration, 0, 100));
        record->PosUs = p.Position;
        record->TotalUs = p.Duration;
    }
}

// Writes the row texts once a second. Each tick adds 1000000 µs to a running row, so these steps
// must change along with the timer's interval.
void TConversionRun::OnProgressTick() {
    TTaskListModel& tasks = host_.Tasks();
    for (const TJob& j : jobs_) {
        if (j.TaskNo < 0 || j.TaskNo >= tasks.Count())
            continue;
        TTask& task = tasks.At(j.TaskNo);
        if (j.IsPart) {
            // Each merged task is counted once, at its first part's job.
            const auto first = std::find_if(jobs_.begin(), jobs_.end(),
                                            [&](const TJob& o) { return o.IsPart && o.TaskNo == j.TaskNo; });
            if (&j != &*first)
                continue;
            int k = 0;
            bool started = false, allEnded = true;
            for (const TJob& o : jobs_) {
                if (o.IsPart && o.TaskNo == j.TaskNo) {
                    ++k;
                    started = started || o.Started;
                    allEnded = allEnded && o.Ended;
                }
            }
            // Every part is done: the row stands at 90 % until the join, whatever the parts say.
            if (allEnded)
                continue;
            if (!started) {
                task.ProgressText = QStringLiteral("Waiting");
            } else if (task.Checked && task.Progress < 100) {
                int sum = 0;
                // The row shows the plain average of its parts, whatever their lengths: 100, 50
                // and 0 give 50.
                for (int p = 0; p < k && p < int(task.Parts.size()); ++p)
                    sum += task.Parts[size_t(p)]->Progress;
                task.Progress = k > 0 ? sum / k : 0;
                task.ElapsedUs += 1000000;
                task.ProgressText = RemainingText(task.ElapsedUs, task.Progress);
            }
            continue;
        }
        if (!j.Started) {
            task.ProgressText = QStringLiteral("Waiting");
        } else if (task.Checked && task.Progress < 100) {
            task.ElapsedUs += 1000000;
            task.ProgressText = RemainingText(task.ElapsedUs, task.Progress);
        }
    }
    // A task in pieces shows one bar over all of them, held below 100 % until the join is done.
    for (const TChunkJob& c : chunkJobs_) {
        if (c.Ended || c.TaskNo < 0 || c.TaskNo >= tasks.Count())
            continue;
        TTask& task = tasks.At(c.TaskNo);
        if (!c.Started) {
            task.ProgressText = QStringLiteral("Waiting");
            continue;
        }
        const qint64 total = c.Run->TotalUs();
        // An unknown total shows 0, which RemainingText turns into "Analyzing...".
        task.Progress = total > 0 ? int(std::min<qint64>(99, c.Run->DoneUs() * 100 / total)) : 0;
        task.PosUs = c.Run->DoneUs();
        task.TotalUs = total;
        task.ElapsedUs += 1000000;
        task.ProgressText = RemainingText(task.ElapsedUs, task.Progress);
    }
    tasks.NotifyChanged();
}

void TConversionRun::OnPreviewBitmap(const ravel::TPreviewInfo& p) {
    try {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // One time stamp serves all tasks, so a picture from one task also holds back those of the
        // others. Zero means none has been taken yet.
        if (lastPreviewMs_ != 0 && now - lastPreviewMs_ < kPreviewGapMs)
            return;
        if (p.TaskIndex < 0 || p.TaskIndex >= int(jobs_.size()) || jobs_[size_t(p.TaskIndex)].IsPart)
            return;
        TTask* task = JobRecord(p.TaskIndex);
        if (!task || !p.Bitmap)
            return;
        const QImage picture = ToImage(*p.Bitmap);
        if (picture.isNull())
            return;
        // Set only once a usable picture exists, so a failed one does not use up the waiting time.
        lastPreviewMs_ = now;
        task->Thumbnail = picture.scaled(130, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        host_.Tasks().NotifyChanged();
    } catch (...) {
        // A picture that cannot be made leaves the old one.
    }
}

// Update tells the engine whether the picture was changed. Without a record, a picture or a drawer
// it is set to false and the frame passes as it is.
void TConversionRun::OnVideoInputHook(ravel::THookInfo& h) {
    TTask* record = JobRecord(h.TaskIndex);
    if (!record || !h.Bitmap || !DrawSubtitles) {
        h.Update = false;
        return;
    }
    h.Update = DrawSubtitles(*record, *h.Bitmap, h.PTS);
}

void TConversionRun::OnVideoOutputHook(ravel::THookInfo& h) {
    // The jobs and their effects are not changed while the run lasts.
    if (h.TaskIndex < 0 || h.TaskIndex >= int(jobs_.size()) || !h.Bitmap || !ApplyEffects) {
        h.Update = false;
        return;
    }
    // Read from the job's own copy, made when the task was built, so the task record is not
    // touched for each frame.
    const TFrameEffects& effects = jobs_[size_t(h.TaskIndex)].Effects;
    if (effects.AllZero() || effects.Area.Gone()) {
        h.Update = false;
        return;
    }
    h.Update = ApplyEffects(effects, *h.Bitmap, h.PTS);
}

void TConversionRun::Cancel() {
    if (ShowMessageDialog(QStringLiteral("Cancel conversion?"), 1, window_) != TMessageDialog::ResultOK)
        return;
    emit Cancelling();
    // Set before anything is stopped, because the callback that follows the first passes reads it
    // to decide whether the encoder may go on.
    cancelled_ = true;
    partFiles_.clear();
    TWaitDialog wait(window_);
    wait.show();
    // First passes are stopped before the encoder: their end starts the encoder, which could
    // otherwise begin again after it had been stopped.
    firstPasses_.Stop();
    encoder_.Stop(true);
    StopChunkRuns();
    wait.close();
    progressTimer_.stop();
    emit LockControls(false);
}

// The silent counterpart of Cancel, also used by the destructor: no question, no wait window and
// no signals of its own. It also stops a join that is still waiting on its timer and closes the
// sound.
void TConversionRun::Stop() {
    cancelled_ = true;
    partFiles_.clear();
    joinTimer_.stop();
    firstPasses_.Stop();
    encoder_.Stop(true);
    StopChunkRuns();
    progressTimer_.stop();
    sound_.Close();
}
