/*
 * Turns a DVD drive, image or folder into one task per title, then fills in each title's stream
 * details in the background. Scan finds the disc, lists its titles, replaces the task list and
 * starts a chain: StartNextInfo runs one TDvdInfoThread, and OnInfoRead stores its answer and
 * starts the next. DvdInfoDone marks the titles already read, so the chain needs no position of
 * its own, and generation_ tells answers for the present list from those of an older scan. Scan
 * waits for the first few reads only, WaitForTitleInfo for all of them.
 */
#include "dvd/DvdImport.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <algorithm>

#include "controls/Skin.h"
#include "core/AppHost.h"
#include "core/NumberText.h"
#include "core/ProbeText.h"
#include "core/ProfileCatalogue.h"
#include "core/Settings.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "dvd/DvdInfoThread.h"
#include "dvd/DvdLoadDialog.h"
#include "dvd/DvdProgressDialog.h"
#include "ravel/DvdTitles.h"

namespace {

const QString kNoDisc =
    QStringLiteral("No DVD Detected!\rPlease connect DVD drive and insert DVD disc, then try again.");
const QString kRemoveFiles = QStringLiteral(
    "If you want load DVD, you must remove current video.\rAre you sure remove current video?");
const QString kNoTitles = QStringLiteral("No DVD title(s) found. Maybe not a valid DVD.");
const QString kNoIfo = QStringLiteral(
    "Can't load DVD information, another program is using the DVD disc.\rPlease close this program then "
    "try again.");
// The scan waits for this many reads with all titles; the rest follow in the background.
constexpr int kScanWaitReads = 4;

QImage DvdPicture() {
    QImage picture = SkinPicture(QStringLiteral("TForm1.Image_DVD")).toImage();
    if (!picture.isNull())
        return picture;
    picture = QImage(130, 99, QImage::Format_RGB32);
    picture.fill(QColor(0x2f, 0x3a, 0x4c));
    QPainter p(&picture);
    p.setPen(Qt::white);
    p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("DVD"));
    return picture;
}

// "0 MB", or from 1000 MB on "0.0 GB" (of 1024 MB).
QString DvdSizeText(qint64 bytes) {
    // The unit changes at 1000 MB but a GB is 1024 MB: 734003200 bytes give "700 MB", and
    // 1048576000 bytes (exactly 1000 MB) give 0.977, shown as "1.0 GB".
    const double mb = bytes / 1024.0 / 1024.0;
    if (mb >= 1000)
        return QString::number(mb / 1024, 'f', 1) + QStringLiteral(" GB");
    return QString::number(mb, 'f', 0) + QStringLiteral(" MB");
}

QStringList ToStrings(const std::vector<std::string>& list) {
    QStringList out;
    for (const std::string& s : list)
        out << QString::fromStdString(s);
    return out;
}

// A folder holds a disc when VIDEO_TS is visible; a device or an image when libdvdread finds
// VOB files on it.
bool HoldsDisc(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir())
        return !platform::VideoTsFolder(path).isEmpty();
    if (!info.exists())
        return false;
    ravel::TDvdDisc disc;
    return disc.Open(path.toStdString()) && !disc.VobFiles().empty();
}

} // namespace

TDvdImport::TDvdImport(TAppHost& host, QObject* parent) : QObject(parent), host_(host) {
    dvdPicture_ = DvdPicture();
    deviceMenu_ = new QMenu(host_.Window());
    deviceMenu_->setObjectName(QStringLiteral("dvdDeviceMenu"));
    devicesMenu_ = deviceMenu_->addMenu(QStringLiteral("Select DVD Device"));
    devicesMenu_->setObjectName(QStringLiteral("dvdDevicesMenu"));
    deviceMenu_->addSeparator();
    deviceMenu_->addAction(QStringLiteral("Open DVD Image..."), this, &TDvdImport::ChooseImage)
        ->setObjectName(QStringLiteral("openDvdImageAction"));
    deviceMenu_->addAction(QStringLiteral("Open DVD Folder..."), this, &TDvdImport::ChooseFolder)
        ->setObjectName(QStringLiteral("openDvdFolderAction"));
    // The device list is rebuilt at each opening, so it shows the drives and discs present at that
    // moment.
    connect(deviceMenu_, &QMenu::aboutToShow, this, &TDvdImport::FillDeviceMenu);
    // Both choosers are replaceable functions; an empty result, or no function at all, counts as
    // cancelled.
    OpenImageDialog = [this] {
        return QFileDialog::getOpenFileName(host_.Window(), QStringLiteral("Open DVD image"), QString(),
                                            QStringLiteral("DVD images (*.iso *.ISO);;All files (*)"));
    };
    OpenFolderDialog = [this] {
        return QFileDialog::getExistingDirectory(host_.Window(), QStringLiteral("Open DVD folder"));
    };
}

TDvdImport::~TDvdImport() = default;

QStringList TDvdImport::SearchPlaces() const {
    QStringList places = Places.ExtraPlaces;
    // The setting is one string cut at the platform's path list separator. On Unix "/mnt/a:
    // /mnt/b" gives two places, the blank being trimmed.
    for (const QString& p : ReadSetting(setting::DVDPlaces).split(QDir::listSeparator(), Qt::SkipEmptyParts))
        places << p.trimmed();
    return places + chosenFolders_;
}

// The disc to read: the current source when it still holds one, else the first place found
// that does; the one taken becomes the current source.
QString TDvdImport::FindDisc() {
    platform::TDvdSearchPlaces places = Places;
    places.ExtraPlaces = SearchPlaces();
    places.Images += chosenImages_;
    QStringList candidates;
    // Tried first even when the search below doesn't list it, so a path picked earlier keeps its
    // precedence. If it holds no disc now, the search results are tried in their order.
    if (!currentSource_.isEmpty())
        candidates << currentSource_;
    for (const platform::TDvdSource& s : platform::FindDvdSources(places)) {
        // A drive that reports no disc is not opened (that can take seconds).
        if (s.Kind == platform::TDvdSource::Drive && !s.HasMedia)
            continue;
        candidates << s.Path;
    }
    for (const QString& path : candidates)
        if (HoldsDisc(path)) {
            currentSource_ = path;
            return path;
        }
    // currentSource_ stays as it was, so the same source is tried first again next time.
    return {};
}

void TDvdImport::FillDeviceMenu() {
    devicesMenu_->clear();
    platform::TDvdSearchPlaces places = Places;
    places.ExtraPlaces = SearchPlaces();
    places.Images += chosenImages_;
    const QList<platform::TDvdSource> sources = platform::FindDvdSources(places);
    for (const platform::TDvdSource& s : sources) {
        const QString caption = s.Path == s.Name ? s.Path : s.Name + QStringLiteral("  (") + s.Path + ")";
        // Checked when it is the current source. A source with a name of its own shows both, as in
        // "FILM  (/dev/sr0)".
        QAction* a = devicesMenu_->addAction(caption);
        a->setCheckable(true);
        a->setChecked(s.Path == currentSource_);
        a->setData(s.Path);
        // Only selects the source; unlike the two choosers below, it starts no scan. The path is
        // captured by value because the source list is gone when the action fires.
        connect(a, &QAction::triggered, this, [this, path = s.Path] { currentSource_ = path; });
    }
    devicesMenu_->setEnabled(!sources.isEmpty());
    devicesMenu_->setTitle(sources.isEmpty() ? QStringLiteral("No DVD Device found")
                                             : QStringLiteral("Select DVD Device"));
}

void TDvdImport::ChooseImage() {
    const QString image = OpenImageDialog ? OpenImageDialog() : QString();
    if (image.isEmpty())
        return;
    // Made absolute so that the same file is recognised as a duplicate however it was given.
    const QString path = QFileInfo(image).absoluteFilePath();
    if (!chosenImages_.contains(path))
        chosenImages_ << path;
    // Set before Scan, whose FindDisc looks here first. It stays selected even when Scan returns
    // at once because the host is busy.
    currentSource_ = path;
    Scan();
}

void TDvdImport::ChooseFolder() {
    const QString folder = OpenFolderDialog ? OpenFolderDialog() : QString();
    if (folder.isEmpty())
        return;
    // For a VIDEO_TS found at /film/VIDEO_TS, the path kept below is /film.
    const QString videoTs = platform::VideoTsFolder(folder);
    // The disc is the folder that holds VIDEO_TS.
    const QString path =
        videoTs.isEmpty() ? QFileInfo(folder).absoluteFilePath() : QFileInfo(videoTs).absolutePath();
    // A folder without VIDEO_TS is not remembered as a search place, but it still becomes the
    // current source, and FindDisc then moves on to other places.
    if (!videoTs.isEmpty() && !chosenFolders_.contains(path))
        chosenFolders_ << path;
    currentSource_ = path;
    Scan();
}

void TDvdImport::Scan() {
    TTaskListModel& tasks = host_.Tasks();
    // scanning_ is needed besides the host's own states: the dialogs and the progress window below
    // run event loops, from which Scan could be called again.
    if (scanning_ || host_.Busy() || host_.Converting())
        return;
    const QString discPath = FindDisc();
    if (discPath.isEmpty()) {
        ShowMessageDialog(kNoDisc, 0, host_.Window());
        return;
    }
    // Asked only when tasks of another kind would be lost; a list of DVD titles is replaced
    // without a question.
    if (!tasks.Empty() && !tasks.DvdMode &&
        ShowMessageDialog(kRemoveFiles, 1, host_.Window()) != TMessageDialog::ResultOK)
        return;
    scanning_ = true;
    // Clears the flag on every way out of the function, including the early returns below.
    struct TScanning {
        bool& flag;
        ~TScanning() { flag = false; }
    } scanning{scanning_};

    host_.SetBusy(true);
    ravel::TDvdDisc disc;
    // This first listing only tells whether there are titles at all, so a disc without any is
    // reported before the user is asked how to load it.
    size_t found = 0;
    if (disc.Open(discPath.toStdString()))
        found = ravel::ListDvdTitles(disc.VobFiles(), false).size();
    // Busy covers the disc access only and ends before any dialog or return, so no way out leaves
    // the host busy.
    host_.SetBusy(false);
    if (found == 0) {
        ShowMessageDialog(kNoTitles, 0, host_.Window());
        return;
    }
    if (ReadSettingBool(setting::LoadDVDTip)) {
        TDvdLoadDialog mode(host_.Window());
        if (mode.exec() != QDialog::Accepted)
            return;
    }
    // Read after the dialog has closed, so that a choice saved there already counts for this scan.
    const bool all = ReadSettingBool(setting::LoadDVDMode);
    const std::vector<ravel::TDvdTitle> titles = disc.Titles(!all);
    if (titles.empty()) {
        ShowMessageDialog(kNoTitles, 0, host_.Window());
        return;
    }
    const QString label = QString::fromStdString(disc.Label());
    disc.Close();

    // The titles of an older scan still being read are dropped when they come back.
    if (infoThread_)
        infoThread_->RequestStop();
    // Set before StartNextInfo copies it into a request. From here on, OnInfoRead ignores answers
    // that carry an older number.
    generation_ = titles.front().ScanGeneration;
    infoFinished_ = 0;
    discErrorShown_ = false;
    // The old list goes only now, after the last early return: a scan that fails or is cancelled
    // before this point leaves it untouched.
    tasks.Clear();
    tasks.DvdMode = true;
    tasks.NotifyChanged();

    TDvdProgressDialog progress(host_.Window());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.SetRange(int(titles.size()));
    progress.show();
    const int added = AddTitles(titles, discPath, label, progress);
    // Does nothing while the thread of an older scan is still there; the chain then begins when
    // that thread's answer reaches OnInfoRead.
    StartNextInfo();

    // Closing the window during AddTitles only cuts the adding short. It must be visible again
    // here, because WaitFor ends at once when it is hidden.
    if (!progress.isVisible())
        progress.show();
    progress.SetText(QStringLiteral("Load Information"));
    progress.ShowAnimation(true);
    // Never more than there are titles, or the wait could not be met: 9 titles wait for 4 reads, 2
    // for 2, and none for 0.
    const int wanted = std::min(added, kScanWaitReads);
    WaitFor(progress, [&] { return infoFinished_ >= wanted; });
    progress.ShowAnimation(false);
    progress.close();

    tasks.SetCurrentIndex(tasks.Empty() ? -1 : 0);
    tasks.NotifyChanged();
    emit Imported();
}

int TDvdImport::AddTitles(const std::vector<ravel::TDvdTitle>& titles, const QString& discPath,
                          const QString& label, TDvdProgressDialog& progress) {
    TTaskListModel& tasks = host_.Tasks();
    const int n = int(titles.size());
    bool ifoMissing = false;
    int added = 0;
    for (int i = 0; i < n && !progress.Cancelled(); ++i) {
        progress.SetPosition(i + 1);
        progress.SetText(QStringLiteral("Add Title: %1 / %2").arg(i + 1).arg(n));
        // Lets the window repaint and take the user's closing, which the loop condition then sees
        // as Cancelled.
        QCoreApplication::processEvents();
        // The message appears once per scan, at the first title without IFO data; that title is
        // added all the same.
        if (!titles[size_t(i)].IfoRead && !ifoMissing) {
            ifoMissing = true;
            ShowMessageDialog(kNoIfo, 0, &progress); // over it: it stays on top
        }
        tasks.Append(MakeTitleTask(titles[size_t(i)], discPath, label));
        ++added;
        tasks.NotifyChanged();
    }
    // The largest title added is the main movie, drawn bold; only it keeps its start sector.
    int main = -1;
    // Strictly larger, so the first of equal titles wins: sizes 4, 7, 7 choose index 1. After a
    // cancel, only the titles added so far compete.
    for (int i = 0; i < tasks.Count(); ++i)
        if (main < 0 || tasks.At(i).DvdSize > tasks.At(main).DvdSize)
            main = i;
    for (int i = 0; i < tasks.Count(); ++i) {
        TTask& t = tasks.At(i);
        t.MainTitle = i == main;
        if (!t.MainTitle)
            t.DvdStartSector = 0;
        // Named a second time because MakeTitleTask can't know yet which title is the main one,
        // and that is part of the name.
        t.OutputName =
            QString::fromStdString(ravel::DvdTitleOutputName(label.toStdString(), t.DvdTitleNo, t.MainTitle));
        t.OutputNameW = t.OutputName;
    }
    tasks.NotifyChanged();
    return added;
}

std::unique_ptr<TTask> TDvdImport::MakeTitleTask(const ravel::TDvdTitle& title, const QString& discPath,
                                                 const QString& label) const {
    auto task = std::make_unique<TTask>();
    TTask& t = *task;
    const ravel::TIfoFacts& f = title.Facts;
    t.DvdTitleNo = title.Number;
    t.DvdVobCount = title.Entry.VobCount;
    t.DvdSize = title.Entry.Size;
    t.DvdDiscPath = discPath;
    t.DvdTitleSet = title.Entry.TitleSet;
    t.DvdVobPath = t.SourcePath = QString::fromStdString(title.VobPath);
    t.SrcWidth = t.SrcWidth2 = f.Width;
    t.SrcHeight = t.SrcHeight2 = f.Height;
    t.DvdDurationText = QString::fromStdString(f.DurationText);
    t.DvdStartSector = f.StartSector;
    t.AudioTracks = ToStrings(f.AudioTracks);
    t.SubtitleTracks = ToStrings(f.SubtitleTracks);
    if (t.AudioTracks.isEmpty())
        t.AudioTracks << QStringLiteral("None");
    // Entry 0 stands for no subtitles, so the disc's own tracks start at index 1.
    t.SubtitleTracks.prepend(QStringLiteral("Disabled"));
    t.SizeText = DvdSizeText(t.DvdSize);
    t.OutSizeText = QStringLiteral("Waiting");
    t.DurationText = t.DvdDurationText;
    t.DurationUs = title.DurationUs;

    const TProfileCatalogue& catalogue = host_.Catalogue();
    // Comes before the assignments below, so that these hold whatever the profile writes into the
    // task.
    catalogue.ApplyProfile(catalogue.CurrentProfile(), t);
    t.OutVolume = -1;
    t.OutputName = t.OutputNameW =
        QString::fromStdString(ravel::DvdTitleOutputName(label.toStdString(), title.Number, false));
    t.SrcExt = QStringLiteral("DVD");
    t.TrimStartUs = 0;
    // The trim range starts as the whole title. ApplyInfo sets its end again, since the duration
    // may become known only there.
    t.TrimEndUs = t.DurationUs;
    t.Thumbnail = dvdPicture_;
    return task;
}

// ------------------------------------------------------------------------------------
// The information chain: one title at a time, in list order.

void TDvdImport::StartNextInfo() {
    TTaskListModel& tasks = host_.Tasks();
    // One thread at a time. During a conversion the chain rests, unless WaitForTitleInfo has set
    // analysing_ because the run needs the results first.
    if (infoThread_ || !tasks.DvdMode || (host_.Converting() && !analysing_))
        return;
    const auto next = std::find_if(tasks.Items().begin(), tasks.Items().end(),
                                   [](const std::unique_ptr<TTask>& t) { return !t->DvdInfoDone; });
    if (next == tasks.Items().end())
        return;
    const TTask& t = **next;
    // The request carries the task's values and no pointer to it, so the task may be removed from
    // the list while the thread reads.
    TDvdInfoRequest r;
    r.Generation = generation_;
    r.TitleNo = t.DvdTitleNo;
    r.DiscPath = t.DvdDiscPath;
    r.TitleSet = t.DvdTitleSet;
    r.StartSector = t.DvdStartSector;
    r.MainTitle = t.MainTitle;
    r.Size = t.DvdSize;
    r.DurationUs = t.DurationUs;
    r.AudioTracks = t.AudioTracks;
    r.SubtitleTracks = t.SubtitleTracks;
    r.OutVideoBitrate = t.Out.Video_Bitrate;
    r.OutAudioBitrate = t.Out.Audio_Bitrate;
    r.OutVideoEncoder = t.Out.VideoEncoder;
    r.SamplePath = DataFolder() + QStringLiteral("TempData.Dat");
    infoThread_ = std::make_unique<TDvdInfoThread>(
        r, this, [this](const TDvdInfo& info) { OnInfoRead(info); }, BeforeInfoRead);
}

void TDvdImport::OnInfoRead(const TDvdInfo& info) {
    // Must precede StartNextInfo, which starts nothing while infoThread_ is set.
    infoThread_.reset(); // it has handed back its last word
    TTaskListModel& tasks = host_.Tasks();
    bool tellDiscError = false;
    // An answer from an older scan is dropped here, yet StartNextInfo below still runs and so
    // starts the chain of the new list.
    if (info.Generation == generation_ && tasks.DvdMode) {
        // Counted even when the title has left the list or its read failed; otherwise Scan's wait
        // might never reach its number.
        ++infoFinished_;
        // A disc that cannot be read (a copy-protected one, say) is explained once.
        tellDiscError = info.DiscError && !discErrorShown_;
        // Set before the message is shown, because that dialog runs an event loop in which further
        // answers can arrive.
        discErrorShown_ = discErrorShown_ || tellDiscError;
        const auto task =
            std::find_if(tasks.Items().begin(), tasks.Items().end(), [&](const std::unique_ptr<TTask>& t) {
                return t->DvdTitleNo == info.TitleNo && !t->DvdInfoDone;
            });
        if (task != tasks.Items().end())
            ApplyInfo(**task, info);
        if (!info.Ok)
            qWarning("DVD title %d: %s", info.TitleNo + 1, qPrintable(info.Error));
        tasks.NotifyChanged();
        emit InfoRead();
    }
    // Started ahead of the message box, so reading goes on while the message waits for the user.
    StartNextInfo();
    if (tellDiscError) {
        // Over the progress window when one shows (it stays on top).
        QWidget* over = QApplication::activeModalWidget();
        ShowMessageDialog(info.Error, 0, over ? over : host_.Window());
    }
}

void TDvdImport::ApplyInfo(TTask& t, const TDvdInfo& info) {
    // Set for failed reads too; otherwise StartNextInfo would pick the same title again and again.
    t.DvdInfoDone = true;
    t.DvdInfoOk = info.Ok;
    if (!info.Ok) {
        t.SrcWidth = t.SrcHeight = 0;
        for (QStringList* list : {&t.AudioTracks, &t.SubtitleTracks}) {
            // front() needs an entry, so an empty list gets one first. Only entry 0 is replaced:
            // "Disabled", "English" becomes "Error.", "English".
            if (list->isEmpty())
                list->append(QString());
            list->front() = QStringLiteral("Error.");
        }
        t.DurationText = QStringLiteral("00:00:00");
        return;
    }
    t.Checked = true;
    if (!info.Thumbnail.isNull())
        t.Thumbnail = info.Thumbnail;
    t.SrcWidth = t.SrcWidth2 = info.Width;
    t.SrcHeight = t.SrcHeight2 = info.Height;
    t.AudioTracks = info.AudioTracks;
    t.SubtitleTracks = info.SubtitleTracks;
    t.AudioIndex = std::clamp(t.AudioIndex, 0, int(t.AudioTracks.size()) - 1);
    t.SubtitleIndex = std::clamp(t.SubtitleIndex, 0, int(t.SubtitleTracks.size()) - 1);
    t.SrcFrameRate = info.FrameRate;
    t.SrcSampleRate = info.SampleRate;
    t.SrcChannels = info.Channels;
    t.SrcAspectText = NumberText(info.DisplayAspect);
    // Splits between the two DVD shapes: 4:3 (1.33) gives 0 and 16:9 (1.78) gives 1; exactly 1.6
    // still gives 0.
    t.WideFlag = info.DisplayAspect <= 1.6 ? 0 : 1;
    t.SrcAudioCodec = info.AudioCodec;
    t.SrcVideoCodec = info.VideoCodec;
    t.SrcVideoBitrate = info.VideoBitrate;
    t.SrcAudioBitrate = info.AudioBitrate;
    // A duration from the title listing takes precedence; the thread's value only fills a missing
    // one. Text and trim end follow from the result.
    if (t.DurationUs <= 0)
        t.DurationUs = info.DurationUs;
    t.DurationText = FormatHms(t.DurationUs);
    t.TrimEndUs = t.DurationUs;
    t.OutSizeText = info.OutSizeText;
    t.VideoStreamCount = info.VideoStreams;
    t.AudioStreamCount = info.AudioStreams;
}

// True for an empty list as well, so WaitForTitleInfo has nothing to wait for then.
bool TDvdImport::AllInfoRead() const {
    const TTaskList& items = host_.Tasks().Items();
    return std::all_of(items.begin(), items.end(),
                       [](const std::unique_ptr<TTask>& t) { return t->DvdInfoDone; });
}

void TDvdImport::WaitFor(TDvdProgressDialog& progress, const std::function<bool()>& done) {
    // The window's events keep flowing (the results come back through them); the progress
    // window is modal, so the user can only close it.
    // The window gone (the program ends) ends the wait too.
    while (!done() && progress.isVisible() && host_.Window()->isVisible()) {
        QEventLoop loop;
        // Either signal ends this inner loop, and the outer condition decides whether to wait
        // again. Results arrive as events, so none can slip in between the test and exec().
        connect(this, &TDvdImport::InfoRead, &loop, &QEventLoop::quit);
        connect(&progress, &QDialog::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

bool TDvdImport::WaitForTitleInfo() {
    if (!host_.Tasks().DvdMode || AllInfoRead())
        return true;
    // The run counts as converting already; the chain still has to finish first.
    analysing_ = true;
    // Wakes a chain that was resting because of the conversion; if a thread is already at work,
    // this does nothing and that thread carries the chain on.
    StartNextInfo();
    TDvdProgressDialog progress(host_.Window());
    progress.setWindowModality(Qt::ApplicationModal);
    progress.SetText(QStringLiteral("Analyzing..."));
    progress.ShowAnimation(true);
    progress.show();
    WaitFor(progress, [this] { return AllInfoRead(); });
    analysing_ = false;
    // Judged before close(), so that this closing can't count as the user's cancel. Titles whose
    // read failed count as read, so true doesn't mean that every title is usable.
    const bool read = AllInfoRead() && !progress.Cancelled();
    progress.close();
    return read;
}
