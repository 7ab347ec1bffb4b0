// Starting a conversion run, following its progress, and cancelling it.
#include "ConvertRun.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <cmath>

#include "Form_Set.h"
#include "Form_Tips.h"
#include "Form_WAVEFILE.h"
#include "Form_sub_wait.h"
#include "Form_wait.h"
#include "GlimButton.h"
#include "GlimLabel.h"
#include "GlimScrollBar.h"
#include "MYPaintBox.h"
#include "NumberText.h"
#include "Ostrelin.h"
#include "ProfileMenu.h"
#include "Setup.h"
#include "ShellOpen.h"
#include "Skin.h"
#include "ravel/Synchronize.h"

namespace {

const QString kNoFolder = QStringLiteral(
    "Oops! Can't create merge folder!\r\rSolutions:\r1. If your current account is not administrator "
    "account, please logged \r    in as administrator and try again.\r2. Please check your disk Space.");
const QString kNoTask = QStringLiteral(
    "Please select at least ONE file to Run process!\r(Finished task can not be converted agian.)");
// Number of tasks run side by side when the batch setting is 0 or less; run_buttonClick lowers it
// to the number of tasks.
constexpr int kAutoParallel = 10;
constexpr qint64 kPreviewGapMs = 5000;

// 1067 becomes 1066 and 720 stays. The size shared by merged parts goes through this so that both
// sides are even.
int EvenDown(long v) {
    return int(v - (v % 2 != 0 ? 1 : 0));
}

void ResetProgress(TDVDItem& t) {
    t.Progress = 0;
    t.PosUs = 0;
    t.TotalUs = 0;
    t.ElapsedUs = 0;
    t.ProgressText.clear();
}

ravel::TInputOptions ToEngine(const TAppInputOptions& in) {
    ravel::TInputOptions r;
    r.FileName = in.FileName.toStdString();
    r.Options = in.Options.toStdString();
    r.Presets = in.Presets.toStdString();
    return r;
}

// Copied field by field, so a field added to TAppOutputOptions has no effect in the engine until
// it is copied here as well.
ravel::TOutputOptions ToEngine(const TAppOutputOptions& out) {
    ravel::TOutputOptions r;
    r.FileName = out.FileName.toStdString();
    r.Options = out.Options.toStdString();
    r.Presets = out.Presets.toStdString();
    r.AudioInputHook = out.AudioInputHook;
    r.AudioOutputHook = out.AudioOutputHook;
    r.VideoInputHook = out.VideoInputHook;
    r.VideoOutputHook = out.VideoOutputHook;
    r.HookBitsPixel = out.HookBitsPixel;
    r.FrameInputHook = out.FrameInputHook;
    r.FrameOutputHook = out.FrameOutputHook;
    r.Join = out.Join;
    return r;
}

QString ErrorOf(const ravel::TFFEncoder& e) {
    return QString::fromStdString(e.LastErrorMessage());
}

// The fields the builder writes back, so a build whose result is thrown away leaves no trace.
struct TBuildFields {
    // If BuildOutputOptions comes to write another field of the task, that field belongs here and
    // in Restore, or the trial builds in run_buttonClick will change the task.
    int OutWidth, OutHeight;
    QString OutVideoEncoder, OutAudioEncoder;
    bool HasEffects;
    explicit TBuildFields(const TDVDItem& t)
        : OutWidth(t.OutWidth), OutHeight(t.OutHeight), OutVideoEncoder(t.OutVideoEncoder),
          OutAudioEncoder(t.OutAudioEncoder), HasEffects(t.HasEffects) {}
    void Restore(TDVDItem& t) const {
        t.OutWidth = OutWidth;
        t.OutHeight = OutHeight;
        t.OutVideoEncoder = OutVideoEncoder;
        t.OutAudioEncoder = OutAudioEncoder;
        t.HasEffects = HasEffects;
    }
};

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
    // The first QImage merely wraps the engine's pixels; the conversion is what copies them. It
    // does so for each format above because none of them is RGB888: one that was would come back
    // still pointing into b.
    return QImage(b.Pixels.data(), b.Width, b.Height, b.Stride, f).convertToFormat(QImage::Format_RGB888);
}

} // namespace

// Takes the effects by value for one frame. A new effect has to be added here and in AllZero;
// without the latter, a task using nothing else would skip the effects step.
TFrameEffects TFrameEffects::Of(const TDVDItem& t) {
    TFrameEffects e;
    e.Light = t.FxLight;
    e.Mosaic = t.FxMosaic;
    e.Contrast = t.FxContrast;
    e.Gray = t.FxGray;
    e.Blur = t.FxBlur;
    e.Sharpen = t.FxSharpen;
    e.Emboss = t.FxEmboss;
    e.Noise = t.FxNoise;
    e.OldFilm = t.FxOldFilm;
    e.Red = t.FxRed;
    e.Green = t.FxGreen;
    e.Blue = t.FxBlue;
    e.Pencil = t.FxPencil;
    e.Rotation = t.Rotation;
    e.FlipA = t.FlipA;
    e.FlipB = t.FlipB;
    e.CropOn = t.CropOn;
    e.Crop = t.CropRect;
    return e;
}

bool TFrameEffects::AllZero() const {
    return Light == 0 && Mosaic == 0 && Contrast == 0 && Gray == 0 && Blur == 0 && Sharpen == 0 &&
           Emboss == 0 && Noise == 0 && OldFilm == 0 && Red == 0 && Green == 0 && Blue == 0 && !Pencil &&
           Rotation == 0 && !FlipA && !FlipB && !CropOn;
}

// Removes the rate options from a part's own string, as AddFileTask puts the rates common to all
// parts in front of it. "-c:v h264 -b:v 1500k -ar 44100 -map 0" becomes "-c:v h264 -map 0".
QString StripRateOptions(const QString& options) {
    QString s = options;
    // The trailing blank keeps "-r " from matching longer names such as "-refs", whereas "-b:v"
    // without one also catches "-b:v:0".
    for (const char* name : {"-b:v", "-b:a", "-ac ", "-ar ", "-r "}) {
        const QString n = QLatin1String(name);
        for (int from = 0;;) {
            int i = s.indexOf(n, from);
            if (i < 0)
                break;
            // A match inside a longer word is no option of its own; the search goes on one
            // character further.
            if (i > 0 && s[i - 1] != QLatin1Char(' ')) {
                from = i + 1;
                continue;
            }
            // The option and its value reach up to the next '-', or to the end of the string, so a
            // rate value must not contain a '-' itself.
            int end = s.indexOf(QLatin1Char('-'), i + n.size());
            s.remove(i, end < 0 ? s.size() - i : end - i);
            from = i;
        }
    }
    return s;
}

// Projects the time spent onto the rest: 30 s at 25% gives 30 / 25 * 75 = 90 s, shown as 00:01:30.
// At 0%, or when the result exceeds 24 hours, the text stays "Analyzing...".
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

void TOstrelin::CreateConvertControls() {
    Conv = std::make_unique<TConvertState>();
    TConvertState& c = *Conv;
    // Engine events reach this thread through the synchronisation queue.
    ravel::SetSynchronizeWakeup([] {
        // Queued to the application object, so the engine's events are handled on the GUI thread
        // whichever thread asked for the wakeup.
        QMetaObject::invokeMethod(
            qApp, [] { ravel::CheckSynchronize(0); }, Qt::QueuedConnection);
    });
    c.FFEncoder.OnProgress = [this](ravel::TCustomEncoder&, ravel::TProgressInfo& p) {
        FFEncoderProgress(p);
    };
    c.FFEncoder.OnTerminate = [this](ravel::TCustomEncoder&, const ravel::TTerminateInfo& t) {
        FFEncoderTerminate(t);
    };
    c.FFEncoder.OnPreviewBitmap = [this](ravel::TCustomEncoder&, const ravel::TPreviewInfo& p) {
        FFEncoderPreviewBitmap(p);
    };
    c.FFEncoder.OnVideoInputHook = [this](ravel::TCustomEncoder&, ravel::THookInfo& h) {
        FFEncoderVideoInputHook(h);
    };
    c.FFEncoder.OnVideoOutputHook = [this](ravel::TCustomEncoder&, ravel::THookInfo& h) {
        FFEncoderVideoOutputHook(h);
    };

    // Timer1Timer adds 1,000,000 us of elapsed time per tick, so changing this interval means
    // changing that step too.
    c.Timer1.setInterval(1000);
    connect(&c.Timer1, &QTimer::timeout, this, &TOstrelin::Timer1Timer);
    c.Timer_merge.setInterval(500);
    c.Timer_merge.setSingleShot(true);
    connect(&c.Timer_merge, &QTimer::timeout, this, &TOstrelin::Timer_mergeTimer);
    c.Timer_close.setInterval(1000);
    c.Timer_close.setSingleShot(true);
    connect(&c.Timer_close, &QTimer::timeout, this, &QWidget::close);

    c.PopupMenu_done = new QMenu(this);
    c.PopupMenu_done->setObjectName(QStringLiteral("PopupMenu_done"));
    c.DoneGroup = new QActionGroup(c.PopupMenu_done);
    c.DoneGroup->setExclusive(true);
    // The order must match the da constants: DoneAction returns the position of the checked entry
    // and AfterConversion compares it with them.
    const char* captions[6] = {
        "No Action",        "Exit",     "Open Destination Folder", "Exit and Open Destinaltion Folder",
        "Restart Computer", "Shut Down"};
    for (int i = 0; i < 6; ++i) {
        QAction* a = c.PopupMenu_done->addAction(QLatin1String(captions[i]));
        a->setCheckable(true);
        c.DoneGroup->addAction(a);
        c.DoneItems[i] = a;
    }
    c.DoneItems[daOpenFolder]->setChecked(true);

    // Kept as a replaceable function; OpenDestination passes an empty file name when there is no
    // output to point at.
    c.OpenOutputFolder = [](const QString& folder, const QString& file) {
        if (!file.isEmpty())
            platform::ShowInFileManager(file);
        else
            platform::ShellOpen(folder);
    };

    const QPixmap cancelPicture = SkinPicture(QStringLiteral("TForm1.cancel_button"));
    if (!cancelPicture.isNull())
        cancel_button->setPicture(cancelPicture);
    cancel_button->setObjectName(QStringLiteral("cancel_button"));
    cancel_button->setToolTip(QStringLiteral("Cancel conversion"));
    connect(run_button, &TGlimButton::OnClick, this, &TOstrelin::run_buttonClick);
    connect(cancel_button, &TGlimButton::OnClick, this, &TOstrelin::cancel_buttonClick);
}

int TOstrelin::DoneAction() const {
    for (int i = 0; i < 6; ++i)
        if (Conv->DoneItems[i]->isChecked())
            return i;
    return daNone;
}

void TOstrelin::SetDoneAction(int index) {
    if (index >= 0 && index < 6)
        Conv->DoneItems[index]->setChecked(true);
}

// Does nothing while a snapshot is held: a second pass would record the disabled states as the
// original ones and RestoreSnapshot could not enable the controls again.
void TOstrelin::TakeSnapshot() {
    TConvertState& c = *Conv;
    if (!c.Snapshot.empty())
        return;
    const QList<QWidget*> children = findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        // Left alone are separate windows, labels and the controls that must keep working during a
        // run, such as the cancel button and the list with its scroll bar.
        if (w->isWindow() || qobject_cast<TGlimLabel*>(w) || w == main_back || w == GlimButton6 ||
            w == close_button || w == GlimScrollBar1 || w == run_button || w == cancel_button ||
            w == PaintBox1 || w == Edit3)
            continue;
        c.Snapshot.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
}

// Emptying the list lets the next TakeSnapshot work and makes a repeated call harmless, which
// matters because a failed task, a cancel and the end of the run each call this.
void TOstrelin::RestoreSnapshot() {
    for (auto& [w, enabled] : Conv->Snapshot)
        w->setEnabled(enabled);
    Conv->Snapshot.clear();
}

// Maps an encoder task index to the record it converts: the list task itself or, for a part, the
// entry in that task's Parts. Null for any index out of range, which the callers test for.
TDVDItem* TOstrelin::JobRecord(int jobIndex) const {
    const TConvertState& c = *Conv;
    if (jobIndex < 0 || jobIndex >= int(c.JobList.size()))
        return nullptr;
    const TJob& j = c.JobList[size_t(jobIndex)];
    if (j.TaskNo < 0 || j.TaskNo >= int(TaskList.size()))
        return nullptr;
    TDVDItem* task = TaskList[size_t(j.TaskNo)].get();
    if (!j.IsPart)
        return task;
    if (j.PartNo < 0 || j.PartNo >= int(task->Parts.size()))
        return nullptr;
    return task->Parts[size_t(j.PartNo)].get();
}

QString TOstrelin::SilentWaveFor(const TDVDItem& record, int position) {
    // Numbered by the run: two merged tasks' parts at the same position never share a file.
    const QString path =
        DataFolder() + QStringLiteral("MergeVideo/temp") + QString::number(position) + QStringLiteral(".wav");
    // Two seconds longer than the video, so the sound does not end first: 10,000,000 us asks for
    // 12 seconds.
    const QString seconds = NumberText((record.DurationUs + 2000000) / 1000000.0);
    if (!Form_WAVEFILE().write(path, seconds)) {
        ShowTips(QStringLiteral("Cannot do convert, Error: ") + Form_WAVEFILE().LastError(), 0);
        return {};
    }
    // The writing goes on in the background. Both queues are served here because
    // FFEncoderTerminate, which clears WaveBusy, runs on this same thread and would not get its
    // turn in a plain wait.
    while (WaveBusy) {
        ravel::CheckSynchronize(10);
        QCoreApplication::processEvents();
    }
    // A missing or empty file gives an empty path, and AddFileTask then adds the video without a
    // second input.
    return QFileInfo(path).size() > 0 ? path : QString();
}

TArgsSettings TOstrelin::ArgsSettings(const TDVDItem& record) const {
    TArgsSettings s;
    // The setting counts from 0, so 0 means one core.
    s.CoreNumber = SettingCpuCore() + 1;
    s.OutputFolder = Edit1->text();
    s.DataFolder = DataFolder();
    s.DvdMode = DvdMode;
    // The settings dialog's global choices; its norm box shows the task's own norm (its
    // profile's) until the user picks one.
    const TForm_Set& set = Form_Set();
    s.Vbr = set.VBR_CHECK->isChecked();
    // A combo box with nothing selected reports -1, which is taken as its first entry.
    s.VbrIndex = std::max(0, set.Vbr_value->currentIndex());
    s.Deinterlace = set.Deinterlace_check->isChecked();
    s.AudioEncoderIndex = std::max(0, set.Audio_Encoder->currentIndex());
    // Entry 0 and no selection both fall back to the task's own norm, held to 0..2; a later entry
    // in the box overrides it for each task.
    s.NormIndex = set.Norm->currentIndex() > 0 ? set.Norm->currentIndex() : std::clamp(record.OutNorm, 0, 2);
    return s;
}

// Adds one encoder task or leaves none behind: each failure either comes before AddTask has
// succeeded or removes the task again. Callers append to JobList only on true, which keeps job k
// and encoder task k the same.
bool TOstrelin::AddFileTask(TDVDItem& record, bool isPart, const QString& wavePath) {
    TConvertState& c = *Conv;
    const TArgsSettings s = ArgsSettings(record);
    TAppOutputOptions out;
    if (!BuildOutputOptions(record, s, c.Args, out))
        return false;
    const TAppInputOptions in = BuildInputOptions(record, s);
    const ravel::TInputOptions I = ToEngine(in);
    const int task = c.FFEncoder.AddTask(I.FileName, &I);
    if (task < 0) {
        ShowTips(QStringLiteral("Title open error: ") + ErrorOf(c.FFEncoder), 0);
        return false;
    }
    if (isPart)
        out.Options = c.CommonOptions + StripRateOptions(out.Options);
    if (!wavePath.isEmpty()) {
        if (c.FFEncoder.AddInput(task, wavePath.toStdString()) < 0) {
            // A task without its audio input would fail on its stream maps: it goes.
            ShowTips(QStringLiteral("Cannot do convert, Error: ") + ErrorOf(c.FFEncoder), 0);
            c.FFEncoder.RemoveTask(task);
            return false;
        }
        // Picture from the first stream of the video file, input 0, and sound from the silent
        // wave, input 1.
        out.Options += QString::asprintf(" -map 0:%d -map 1:%d", 0, 0);
    }
    const ravel::TOutputOptions O = ToEngine(out);
    if (c.FFEncoder.SetOutput(task, O.FileName, &O) < 0) {
        // The message is fetched before RemoveTask makes another call on the same encoder.
        const QString error = ErrorOf(c.FFEncoder);
        c.FFEncoder.RemoveTask(task);
        ShowTips(QStringLiteral("Cannot do convert, Error: ") + error, 0);
        return false;
    }
    // Noted only once the output is accepted, so the join is not given a file that no task will
    // write.
    if (isPart)
        c.ListBox_merge.append(out.FileName);
    return true;
}

void TOstrelin::run_buttonClick() {
    TConvertState& c = *Conv;
    // Ignores a click during a run. The queued call for the next DVD title gets past, since Timer1
    // has been stopped by then.
    if (c.FFEncoder.Working() && c.Timer1.isActive())
        return;
    if (PRO_MENU)
        PRO_MENU->CloseMenu();
    c.FFEncoder.SetPreviewBitmap(true);
    c.ThreadTotal = 0;
    // Shared by the builds of all tasks in this run; the thread total and the preview choice are
    // read back from it after the loop.
    c.Args = TArgsRunState();
    // Skipped for the second and later titles of a DVD, whose merge list and folder must survive
    // until the last one.
    if (c.FreshRun) {
        c.ListBox_merge.clear();
        c.MergeGroups.clear();
        if (!QDir().mkpath(DataFolder() + QStringLiteral("MergeVideo"))) {
            ShowTips(kNoFolder, 0);
            return;
        }
        EmptyMergeFolder();
    }
    QCoreApplication::processEvents();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    run_button->setEnabled(false);

    if (!DvdMode && c.PrepareSubtitles)
        c.PrepareSubtitles();
    // The controls are disabled just for the analysis. The snapshot for the conversion itself is
    // taken further down, once there is something to convert.
    if (DvdMode && c.FreshRun && c.AnalyseDvd) {
        TakeSnapshot();
        const bool ok = c.AnalyseDvd();
        RestoreSnapshot();
        if (!ok) {
            run_button->show();
            run_button->setEnabled(true);
            cancel_button->hide();
            QApplication::restoreOverrideCursor();
            return;
        }
    }

    // Cleared together, because events find their job by the encoder's task index.
    c.FFEncoder.ClearTasks();
    c.JobList.clear();
    // The output folder the box names is made when missing, so a first run never fails on it.
    if (!Edit1->text().isEmpty())
        QDir().mkpath(Edit1->text());
    c.JoinMode = std::any_of(TaskList.begin(), TaskList.end(), [](const std::unique_ptr<TDVDItem>& t) {
        return t->Merged && !t->Parts.empty();
    });

    // Numbers the silent waves over the whole run, not per task.
    int waves = 0;
    for (int i = 0; i < int(TaskList.size()); ++i) {
        TDVDItem& task = *TaskList[size_t(i)];
        if (!task.Checked || task.Done || task.Downloading)
            continue;
        if (task.Merged && !task.Parts.empty()) {
            if (DvdMode)
                continue; // DVD titles are read through the DVD reader, which comes with DVD import
            // The common height is the mean of the tallest and the lowest part; the width keeps
            // the proportion of largest width to largest height. Parts of 1280x720 and 640x480
            // give h = 600 and w = 1280 * 600 / 720, rounded to 1067 and made even as 1066.
            int maxH = 0, minH = 100000, maxW = 0;
            for (const auto& part : task.Parts) {
                maxH = std::max(maxH, part->SrcHeight);
                minH = std::min(minH, part->SrcHeight);
                maxW = std::max(maxW, part->SrcWidth);
            }
            const int h = EvenDown(std::lround((maxH + minH) / 2.0));
            const int w = maxH > 0 ? EvenDown(std::lround(double(maxW) * h / maxH)) : 0;
            long videoSum = 0;
            int audio = 0, channels = 0, rate = 0;
            double fps = 0;
            // A trial build of each part just to read its rates. It uses a scratch run state so
            // the parts are not counted twice in c.Args, and keep undoes what the builder changed
            // in the part.
            for (const auto& part : task.Parts) {
                const TBuildFields keep(*part);
                TArgsRunState scratch;
                TAppOutputOptions o;
                part->Merged = true;
                if (BuildOutputOptions(*part, ArgsSettings(*part), scratch, o)) {
                    const TRateValues r = ReadRateValues(o.Options);
                    // The video rate is averaged over the parts, while the others take the highest
                    // value: 1000k and 2000k of video give 1500k, 44100 and 48000 Hz give 48000.
                    videoSum += r.VideoRate;
                    audio = std::max(audio, r.AudioRate);
                    channels = std::max(channels, r.Channels);
                    rate = std::max(rate, r.SampleRate);
                    fps = std::max(fps, r.FrameRate);
                }
                part->Merged = false;
                keep.Restore(*part);
            }
            // A value no part has is left to the encoder rather than given as 0.
            QString common;
            if (videoSum > 0)
                common += QStringLiteral("-b:v ") + QString::number(videoSum / long(task.Parts.size())) +
                          QStringLiteral("k ");
            if (audio > 0)
                common += QStringLiteral("-b:a ") + QString::number(audio) + QStringLiteral("k ");
            // Channels and sample rate are given in any case, with at most two channels and with 2
            // and 44100 when no part names them, so that the parts can be joined by copying.
            common += QStringLiteral("-ac ") + QString::number(channels > 0 ? std::min(channels, 2) : 2) +
                      QLatin1Char(' ');
            common += QStringLiteral("-ar ") + QString::number(rate > 0 ? rate : 44100) + QLatin1Char(' ');
            if (fps > 0)
                common += QStringLiteral("-r ") + NumberText(fps) + QLatin1Char(' ');
            c.CommonOptions = common;
            ResetProgress(task);
            // One entry per merged task, in list order; Timer_mergeTimer pairs them with the joins
            // by position.
            c.MergeGroups.append(task.MergeGroup);
            for (int p = 0; p < int(task.Parts.size()); ++p) {
                TDVDItem& part = *task.Parts[size_t(p)];
                ResetProgress(part);
                part.Merged = true;
                part.MergeGroup = task.MergeGroup;
                QString wave;
                // A part without sound gets a silent track, as all parts need the same streams for
                // the join.
                if (part.AudioStreamCount < 1)
                    wave = SilentWaveFor(part, waves++);
                // Applies to parts whose size is left as the source's; a size fixed by the profile
                // is kept.
                if (part.OutWidth == -1 || part.OutHeight == -1) {
                    part.OutWidth = w;
                    part.OutHeight = h;
                }
                if (AddFileTask(part, true, wave))
                    c.JobList.push_back({i, true, p, false, false});
                // The mark is needed while the part is being built and is taken off again, as
                // after the trial build.
                part.Merged = false;
            }
            continue;
        }
        ResetProgress(task);
        if (DvdMode)
            break; // one DVD title per run, added through the DVD reader
        QString wave;
        if (c.JoinMode && task.AudioStreamCount < 1)
            wave = SilentWaveFor(task, waves++);
        if (AddFileTask(task, false, wave))
            c.JobList.push_back({i, false, 0, false, false});
    }
    c.ThreadTotal = c.Args.ThreadTotal;
    if (!c.Args.PreviewBitmap)
        c.FFEncoder.SetPreviewBitmap(false);

    QApplication::restoreOverrideCursor();
    c.RunCancelled = false;
    c.FFEncoder.ThreadPriority = ravel::TThreadPriority(std::clamp(SettingThreadMode(), 0, 5));

    // Comes before the snapshot of this run, so the buttons are all that has to be put back.
    if (c.FFEncoder.TaskCount() == 0) {
        run_button->show();
        run_button->setEnabled(true);
        cancel_button->hide();
        ShowTips(kNoTask, 0);
        return;
    }
    if (c.FreshRun)
        TakeSnapshot();
    c.LastOutputFile.clear();
    if (DvdMode) {
        c.FFEncoder.StartTask(1);
    } else {
        int n = SettingBatchCount();
        if (n <= 0)
            n = kAutoParallel;
        // Tasks with many threads of their own are run two at a time at most: with 8 processor
        // threads, a total of 20 exceeds 16 and lowers n to 2.
        if (c.ThreadTotal > 2 * std::max(1, QThread::idealThreadCount()) && n > 2)
            n = 2;
        c.FFEncoder.StartTask(std::min(n, c.FFEncoder.TaskCount()));
    }
    c.Timer1.start();
}

// Keeps figures for the list but draws nothing; Timer1Timer shows them once a second.
void TOstrelin::FFEncoderProgress(ravel::TProgressInfo& p) {
    TConvertState& c = *Conv;
    if (WaveBusy)
        return;
    TForm_sub_wait& subWait = Form_sub_wait();
    if (subWait.isVisible()) {
        if (p.Duration > 0)
            subWait.ProgressBar1->setValue(int(p.Position * 100 / p.Duration));
        return;
    }
    if (p.TaskIndex < 0 || p.TaskIndex >= int(c.JobList.size()))
        return;
    c.JobList[size_t(p.TaskIndex)].Started = true;
    // The cancel button replaces the run button at the first sign of progress, not when the run is
    // started.
    if (!cancel_button->isVisible()) {
        cancel_button->setEnabled(true);
        cancel_button->show();
        run_button->hide();
    }
    TDVDItem* record = JobRecord(p.TaskIndex);
    if (record && p.Duration > 0) {
        // 30 s of 120 s is 25. Held to 0..100 because the position can run past an estimated
        // duration.
        record->Progress = int(std::clamp<qint64>(p.Position * 100 / p.Duration, 0, 100));
        record->PosUs = p.Position;
        record->TotalUs = p.Duration;
    }
}

void TOstrelin::Timer1Timer() {
    TConvertState& c = *Conv;
    for (const TJob& j : c.JobList) {
        if (j.TaskNo < 0 || j.TaskNo >= int(TaskList.size()))
            continue;
        TDVDItem& task = *TaskList[size_t(j.TaskNo)];
        if (j.IsPart) {
            int k = 0;
            bool started = false;
            // Counts the task's part jobs and notes whether one has started. The job list is
            // walked by reference, here and outside, since the test below compares addresses.
            for (const TJob& o : c.JobList) {
                if (o.IsPart && o.TaskNo == j.TaskNo) {
                    ++k;
                    started = started || o.Started;
                }
            }
            // Each merged task is counted once, at its first part's job.
            if (&j != &*std::find_if(c.JobList.begin(), c.JobList.end(),
                                     [&](const TJob& o) { return o.IsPart && o.TaskNo == j.TaskNo; }))
                continue;
            if (!started) {
                task.ProgressText = QStringLiteral("Waiting");
            } else if (task.Checked && task.Progress < 100) {
                // The merged task shows the mean of its parts: 100, 50 and 0 give 50.
                int sum = 0;
                for (int p = 0; p < k && p < int(task.Parts.size()); ++p)
                    sum += task.Parts[size_t(p)]->Progress;
                task.Progress = k > 0 ? sum / k : 0;
                // One tick of Timer1. At 100% this branch is no longer entered, so the text that
                // FFEncoderTerminate cleared stays empty.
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
    RepaintList();
}

// The five-second gap is shared by all running tasks, not counted for each. Parts are passed over,
// as their thumbnails are not rows of the list.
void TOstrelin::FFEncoderPreviewBitmap(const ravel::TPreviewInfo& p) {
    TConvertState& c = *Conv;
    try {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (c.LastPreviewMs != 0 && now - c.LastPreviewMs < kPreviewGapMs)
            return;
        if (p.TaskIndex < 0 || p.TaskIndex >= int(c.JobList.size()) || c.JobList[size_t(p.TaskIndex)].IsPart)
            return;
        TDVDItem* task = JobRecord(p.TaskIndex);
        if (!task || !p.Bitmap)
            return;
        const QImage picture = ToImage(*p.Bitmap);
        if (picture.isNull())
            return;
        // Noted only once a picture has been made, so an unusable one does not use up the gap.
        c.LastPreviewMs = now;
        task->Thumbnail = picture.scaled(130, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        RepaintList();
    } catch (...) {
        // A picture that cannot be made leaves the old one.
    }
}

void TOstrelin::FFEncoderVideoInputHook(ravel::THookInfo& h) {
    TConvertState& c = *Conv;
    TDVDItem* record = JobRecord(h.TaskIndex);
    // Update is set on each way out. Without a record, a bitmap or a subtitle handler the frame is
    // reported as unchanged.
    if (!record || !h.Bitmap || !c.DrawSubtitles) {
        h.Update = false;
        return;
    }
    h.Update = c.DrawSubtitles(*record, *h.Bitmap, h.PTS);
}

void TOstrelin::FFEncoderVideoOutputHook(ravel::THookInfo& h) {
    TConvertState& c = *Conv;
    TDVDItem* record = JobRecord(h.TaskIndex);
    if (!record || !h.Bitmap) {
        h.Update = false;
        return;
    }
    // Read from the record for each frame; a task without effects leaves here before any pixel is
    // touched.
    const TFrameEffects effects = TFrameEffects::Of(*record);
    if (effects.AllZero() || !c.ApplyEffects) {
        h.Update = false;
        return;
    }
    h.Update = c.ApplyEffects(effects, *h.Bitmap, h.PTS);
}

void TOstrelin::cancel_buttonClick() {
    if (ShowTips(QStringLiteral("Cancel conversion?"), 1) != TForm_Tips::ResultOK)
        return;
    TConvertState& c = *Conv;
    cancel_button->setEnabled(false);
    // Both the flag and the emptied merge list must be in place before Stop: the end-of-run event
    // reads them, and would otherwise start the next DVD title, the join or the action chosen for
    // afterwards.
    c.RunCancelled = true;
    c.ListBox_merge.clear();
    TForm_wait& wait = Form_wait();
    wait.show();
    c.FFEncoder.Stop(true);
    wait.close();
    c.Timer1.stop();
    RestoreSnapshot();
}

// The same stop without a question or a wait window. Conv is null if CreateConvertControls has not
// run, and there is then nothing to stop.
void TOstrelin::StopConversion() {
    if (!Conv)
        return;
    TConvertState& c = *Conv;
    c.RunCancelled = true;
    c.ListBox_merge.clear();
    // A join may be waiting for its half second; it must not start once the encoder has been
    // stopped.
    c.Timer_merge.stop();
    c.FFEncoder.Stop(true);
    c.Timer1.stop();
    c.Sound.Close();
}
