// Adding files to the task list: the open dialog, dropped files, probing each file with the
// decoder on the import worker and filling its task.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QUrl>
#include <cmath>
#include <exception>

#include "AppPaths.h"
#include "Form_Set.h"
#include "Form_Tips.h"
#include "Form_wait.h"
#include "GlimButton.h"
#include "GlimImage.h"
#include "NumberText.h"
#include "Ostrelin.h"
#include "ProbeText.h"
#include "ProfileCatalogue.h"
#include "ProfileMenu.h"
#include "Setup.h"
#include "Skin.h"
#include "ravel/EngineError.h"
#include "ravel/FFDecode.h"

namespace {

// Pieces are separated by ';' because DialogNameFilters splits on it, after splitting the whole
// filter on '|'. A pattern must therefore contain neither character.
const char kAudioPatterns[] =
    "*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;"
    "*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS";
const char kVideoPatterns[] =
    "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.SWF;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;"
    "*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.M2TS;*.MTS";
constexpr int kThumbWidth = 130;
constexpr int kThumbHeight = 99;

// A picture fitted (only ever shrunk) into 130x99, centred on black.
QImage FitThumbnail(const QImage& frame) {
    // A 1920x1080 frame becomes 130x73 and is drawn 13 rows down, (99 - 73) / 2, leaving black
    // bars above and below. A null picture has width and height 0, so it is neither scaled nor
    // drawn and the result is plain black.
    QImage thumb(kThumbWidth, kThumbHeight, QImage::Format_RGB32);
    thumb.fill(Qt::black);
    QImage picture = frame;
    if (picture.width() > kThumbWidth || picture.height() > kThumbHeight)
        picture = picture.scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter p(&thumb);
    p.drawImage((kThumbWidth - picture.width()) / 2, (kThumbHeight - picture.height()) / 2, picture);
    return thumb;
}

// Any depth but 32 bits gives a null image, which is why ProbeFile asks the decoder for 32 bits
// before copying a frame out.
QImage BitmapToImage(const ravel::TEngineBitmap& bmp) {
    if (bmp.Empty() || bmp.BitsPerPixel != 32)
        return {};
    // BGRA bytes are QImage's RGB32 on little-endian machines; copy() detaches from bmp.
    return QImage(bmp.Pixels.data(), bmp.Width, bmp.Height, bmp.Stride, QImage::Format_RGB32).copy();
}

// What the probe learns of one path: every source field of its task, or null when the path
// cannot be used. Runs on the import worker.
std::unique_ptr<TDVDItem> ProbeFile(ravel::TFFDecoder& dec, const QString& path, const QImage& music) {
    const std::string name = path.toStdString();
    if (!dec.LoadFile(name))
        return nullptr;
    // A failed first decode rejects the file only if it has a video stream; an audio file goes on
    // without a picture.
    if (!dec.Decode() && dec.VideoStreams() > 0) {
        dec.CloseFile();
        return nullptr;
    }
    const QString info = QString::fromStdString(dec.FileInfoText());
    // The label is 9 characters long, so +10 also skips the blank after it, and 12 characters take
    // in a time such as "00:03:25.480". Without the label the text stays empty and the still
    // picture test below cannot match.
    const int durationAt = info.indexOf(QStringLiteral("Duration:"));
    const QString durationText = durationAt >= 0 ? info.mid(durationAt + 10, 12) : QString();
    // 40 ms is the length of one frame at 25 frames a second. The null result makes ImportFiles
    // list the path among the failures.
    if (durationText == QLatin1String("00:00:00.040")) { // a single still picture
        dec.CloseFile();
        return nullptr;
    }
    const qint64 fileSize = QFileInfo(path).size();

    auto task = std::make_unique<TDVDItem>();
    TDVDItem& t = *task;
    t.SourcePath = path;
    t.Checked = true;
    t.Downloading = false;

    ravel::TVideoStreamInfo video;
    const bool hasVideo = dec.VideoStreams() > 0 && dec.GetVideoStreamInfo(-1, video);
    // The stream's own duration wins; the container's text is used when there is no video stream
    // or it reports no positive length.
    t.DurationUs = hasVideo && video.DurationUs > 0 ? video.DurationUs : ParseDurationText(durationText);
    // At least 1, because the index check near the end divides by this value.
    if (t.DurationUs <= 0)
        t.DurationUs = 1;

    // The picture is taken 2% into the file: for 600,000,000 us the target is 12,000,000, twelve
    // seconds in. The decode that follows makes the frame size available for the test below.
    dec.Seek(0, std::llround(t.DurationUs * 0.02));
    dec.Decode();
    // No frame came out after the seek, so the file is opened afresh and the next Decode starts
    // from its beginning instead of from the failed position.
    if (dec.FrameWidth() < 1) {
        dec.CloseFile();
        dec.LoadFile(name);
    }
    t.SizeText = SizeTextFromInfo(info);
    QStringList audioNames, subtitleNames;
    ParseStreamDescriptions(info, audioNames, subtitleNames);

    // A file without video gets its own deep copy of the music picture. If a video file yields no
    // frame here, the thumbnail is left unset but the task is still accepted.
    if (dec.VideoStreams() < 1) {
        t.Thumbnail = music.copy();
    } else if (dec.Decode() || dec.PictureReady()) {
        ravel::TEngineBitmap bmp;
        dec.SetBitsPerPixel(32);
        if (dec.CopyToBitmap(bmp))
            t.Thumbnail = FitThumbnail(BitmapToImage(bmp));
    }
    t.SrcWidth = t.SrcWidth2 = dec.FrameWidth();
    t.SrcHeight = t.SrcHeight2 = dec.FrameHeight();

    t.WideFlag = 999;
    t.OutVolume = -1;

    // The container's bit rate, or the video stream's own when it tells a plausible one.
    QString rate = BitrateTextFromInfo(info);
    // Kept as text in kbit/s so that both sources pass through the same number check below:
    // 1,500,000 bits/s becomes "1500". A stream rate outside the range leaves the container's
    // figure in place.
    if (hasVideo && video.BitRate > 1000 && video.BitRate < 10000000)
        rate = QString::number(video.BitRate / 1000);
    bool isNumber = false;
    // Text that is no number counts as 1 kbit/s, which lands below the floor further down and so
    // marks the rate as unknown.
    qint64 kbps = rate.trimmed().toLongLong(&isNumber);
    if (!isNumber)
        kbps = 1;
    // Held between 200,000 and 10,000,000 bits/s: 25000 kbit/s is stored as 10,000,000 and an
    // unreadable rate as 200,000.
    t.SrcVideoBitrate = std::min<qint64>(kbps * 1000, 10000000);
    // Tested before the floor is applied; afterwards each rate would pass and the duration repair
    // at the end would work from an invented figure.
    const bool bitrateKnown = t.SrcVideoBitrate >= 200000;
    if (!bitrateKnown)
        t.SrcVideoBitrate = 200000;

    ravel::TAudioStreamInfo audio;
    const bool hasAudio = dec.AudioStreams() > 0 && dec.GetAudioStreamInfo(-1, audio);
    if (hasVideo) {
        t.SrcVideoCodec = QString::fromStdString(video.CodecName).toLower();
        t.SrcFrameRate = video.FrameRate.ToDouble();
    }
    if (hasAudio) {
        t.SrcAudioCodec = QString::fromStdString(audio.CodecName).toLower();
        t.SrcSampleRate = audio.SampleRate;
        t.SrcAudioBitrate = audio.BitRate;
        t.SrcChannels = audio.Channels;
    }

    // The aspect is looked for in steps: the stream's ratio if both its terms are non-zero, then
    // its plain aspect number, and -1 if stream 0 is no video stream. The tests below compare the
    // text form, so they rely on how NumberText writes -1 and 0.
    double aspect = -1;
    ravel::TVideoStreamInfo first;
    if (dec.IsVideoStream(0) && dec.GetVideoStreamInfo(0, first))
        aspect = first.DisplayAspectRatio.num && first.DisplayAspectRatio.den
                     ? first.DisplayAspectRatio.ToDouble()
                     : first.DisplayAspect;
    t.SrcAspectText = NumberText(aspect);
    if (t.SrcAspectText == QLatin1String("-1"))
        t.SrcAspectText = QStringLiteral("0");
    // Last resort, the frame's own shape: 1280x720 gives 1280 / 720, which assumes square pixels.
    // With no height known the text stays "0".
    if (t.SrcAspectText == QLatin1String("0") && t.SrcHeight2 > 0)
        t.SrcAspectText = NumberText(double(t.SrcWidth2) / t.SrcHeight2);

    t.SrcExt = QFileInfo(path).suffix().toUpper();

    // Placeholders carry the stream's index in the container, while names are matched by order
    // within their kind. With video at 0, audio at 1 and 2 and a single audio name, stream 1 takes
    // that name and stream 2 stays "Language 2".
    for (int i = 0; i < dec.StreamCount(); ++i) {
        QStringList* tracks = nullptr;
        const QStringList* names = nullptr;
        QString placeholder;
        if (dec.IsAudioStream(i)) {
            tracks = &t.AudioTracks;
            names = &audioNames;
            placeholder = QStringLiteral("Language %1").arg(i);
        } else if (dec.IsSubtitleStream(i)) {
            tracks = &t.SubtitleTracks;
            names = &subtitleNames;
            placeholder = QStringLiteral("Subtitle %1").arg(i);
        } else {
            continue;
        }
        tracks->append(placeholder);
        // The track was appended just before, so size() - 1 is its position among tracks of its
        // kind and the name at that position belongs to it.
        if (names->size() >= tracks->size())
            tracks->last() = names->at(tracks->size() - 1);
    }
    if (t.AudioTracks.isEmpty())
        t.AudioTracks << QStringLiteral("None");
    // The two fixed entries go in after the loop, since the name matching above counts on the list
    // holding nothing but tracks. With "Disabled" in front, the first subtitle track sits at index
    // 1.
    t.SubtitleTracks.prepend(QStringLiteral("Disabled"));
    t.SubtitleTracks.append(QStringLiteral("Add subtitle"));
    t.VideoStreamCount = dec.VideoStreams();
    t.AudioStreamCount = dec.AudioStreams();

    // A stream duration far below what the size and bit rate tell is a broken index.
    if (bitrateKnown) {
        // Total bits per second divided by 10,000,000: 8,000,000 gives 0.8. It cannot be zero
        // here, because a known video rate is at least 200,000.
        const double rateDivisor = (t.SrcVideoBitrate + t.SrcAudioBitrate) / 1000.0 / 10000.0;
        // Mebibytes over that divisor give rough seconds: 700 / 0.8 is 875 s, stored as
        // 875,000,000 us.
        const qint64 estimate = std::llround((fileSize / 1024.0 / 1024.0) / rateDivisor) * 1000000LL;
        // The estimate is coarse, so it replaces the duration only when more than six times as
        // long. Against a stated 60 s, 875 s is about 14.6 times and wins; against 200 s it is
        // about 4.4 times and the stated duration stays.
        if (double(estimate) / t.DurationUs > 6)
            t.DurationUs = estimate;
    }
    t.DurationText = FormatHms(t.DurationUs);
    // The trim range covers the whole file and must be set after the repair above, or it would end
    // at the old duration.
    t.TrimStartUs = 0;
    t.TrimEndUs = t.DurationUs;
    dec.CloseFile();
    return task;
}

} // namespace

// The import worker: one thread with its own decoder; one probe at a time.
class TProbeWorker {
public:
    // Must run on the GUI thread, as SkinPicture hands out a QPixmap. It is turned into a QImage
    // because the worker thread may use that but not a pixmap.
    TProbeWorker() {
        FMusic = SkinPicture(QStringLiteral("TForm1.Image_music")).toImage();
        if (FMusic.isNull()) {
            FMusic = QImage(130, 100, QImage::Format_RGB32);
            FMusic.fill(QColor(0x4a, 0x84, 0xf5));
        }
        FThread.setObjectName(QStringLiteral("import"));
        // Calls queued to FContext run in FThread's event loop, one after the other in the order
        // they were posted. That is what lets all probes share one decoder without a lock.
        FContext.moveToThread(&FThread);
        FThread.start();
    }
    // wait() returns only when the running probe has ended, so the decoder and the music picture
    // are not destroyed while it uses them.
    ~TProbeWorker() {
        FThread.quit();
        FThread.wait();
    }

    // Probes path on the worker and hands the outcome to done on the receiver's thread.
    void Probe(const QString& path, QObject* receiver, std::function<void(TDVDItem*)> done) {
        // The receiver may be gone by the time the probe ends. The outcome then goes to qApp, so
        // done still runs and the task still finds an owner.
        QPointer<QObject> guard(receiver);
        QMetaObject::invokeMethod(
            &FContext,
            [this, path, guard, done] {
                TDVDItem* task = nullptr;
                try {
                    // Ownership leaves the unique_ptr here and travels as a raw pointer through
                    // the queued call; done has to take it over, as ImportFiles does by resetting
                    // its result slot.
                    task = ProbeFile(FDecoder, path, FMusic).release();
                } catch (const std::exception& e) {
                    qWarning("probing %s: %s", qPrintable(path), e.what());
                    // ProbeFile closes the decoder on its own return paths, but an exception skips
                    // them. The task stays null, so done reports a failure and ImportFiles's
                    // pending count still comes down.
                    FDecoder.CloseFile();
                }
                QMetaObject::invokeMethod(
                    guard.data() ? guard.data() : qApp, [done, task] { done(task); }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
    }

private:
    QThread FThread;
    QObject FContext; // lives on FThread
    ravel::TFFDecoder FDecoder;
    QImage FMusic;
};

// Each entry is "text|patterns", so after joining, the pieces alternate between text and patterns
// and DialogNameFilters can read them in pairs. FilterIndex counts the entries from 1 (10 is the
// audio entry, 12 all supported files), so reordering them changes which filter a given index
// selects.
QString TOstrelin::OpenDialogFilter() {
    const QString video = QString::fromLatin1(kVideoPatterns), audio = QString::fromLatin1(kAudioPatterns);
    const QStringList entries = {
        "AVI *.avi;*.avm;*.avs|*.avi;*.avm;*.avs",
        "MPEG *.mpg;*.mpeg;*.m1v;*.mp2;*.DAT|*.mpg;*.mpeg;*.m1v;*.mp2;*.DAT",
        "Windows Media *.wmv;*.wm;*.asf|*.wmv;*.wm;*.asf",
        "DVD *.vob|*.vob",
        "MicroSoft TV *.dvr-ms|*.dvr-ms",
        "RealMedia *.rm;*.rmvb|*.rm;*.rmvb",
        "Flash Video *.flv;*.swf|*.flv;*.swf",
        "QuickTime *.mov|*.mov",
        "Other Video Files "
        "*.mp4;*.3gp;*.mkv;*.ogm;*.ts;*.tp;*.ifo;*.nsv;*.m2ts;*.mts|*.mp4;*.3gp;*.mkv;*.ogm;*.ts;"
        "*.tp;*.ifo;*.nsv;*.m2ts;*.mts",
        "All Supported Audio Files  " + audio + "|" + audio,
        "All Supported Video Files  " + video + "|" + video,
        "All Supported Files  ...|" + video + ";" + audio + ";*.M1V",
        "All Files *.*|*.*",
    };
    return entries.join('|');
}

namespace {

// The filter in the file dialog's own form: "text (patterns)" per entry.
QStringList DialogNameFilters() {
    // A piece left without a partner at the end is ignored by the i + 1 bound. The DVD entry comes
    // out as "DVD *.vob (*.vob *.VOB)".
    const QStringList parts = TOstrelin::OpenDialogFilter().split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Linux names are case-sensitive: offer both spellings of every pattern.
        QStringList both;
        for (const QString& p : patterns.split(';'))
            both << p.toLower() << p.toUpper();
        // "*.*" reads the same in both cases and would otherwise be offered twice.
        both.removeDuplicates();
        filters << parts[i] + " (" + both.join(' ') + ")";
    }
    return filters;
}

} // namespace

// FilterIndex is 1-based while the list is 0-based; an index outside it leaves the dialog on its
// own default. Cancelling returns an empty list, which ImportFiles takes as nothing to do.
QStringList TOstrelin::RunOpenDialog() {
    QFileDialog dialog(this, QStringLiteral("Add files"));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    const QStringList filters = DialogNameFilters();
    dialog.setNameFilters(filters);
    if (FilterIndex >= 1 && FilterIndex <= filters.size())
        dialog.selectNameFilter(filters[FilterIndex - 1]);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

// The index is stored before the import, as RunOpenDialog reads it, and it keeps its value for
// later dialogs. The empty list is not used: with dropped false, ImportFiles asks OpenFilesDialog
// for the paths.
void TOstrelin::ImportWithDialog(int filterEntry) {
    FilterIndex = filterEntry;
    ImportFiles({}, false);
}

// Returns a reference, either into ProfileTable, where it holds only until the table changes, or
// to a fallback built once on first use. In the fallback -1 stands for "as the source", which is
// how FillFromProfile reads the two bit rates.
const TFormat& TOstrelin::CurrentProfileRecord() const {
    if (CurrentProfile >= 0 && CurrentProfile < int(ProfileTable.size()))
        return ProfileTable[CurrentProfile];
    static const TFormat plain = [] {
        TFormat f;
        f.Ext = QStringLiteral(".mp4");
        f.Title = f.Name = QStringLiteral("MP4");
        f.Width = f.Height = -1;
        f.Video_Bitrate = f.Sample_Rate = f.Audio_Bitrate = -1;
        f.Frame_Rate = -1;
        f.Channels = -1;
        f.AudioEncoder = f.VideoEncoder = QStringLiteral("-1");
        return f;
    }();
    return plain;
}

// Needs the source fields from ProbeFile and must run before the task joins TaskList, because the
// output name takes its number from the list's size.
void TOstrelin::FillFromProfile(TDVDItem& task) {
    if (!PRO_MENU || !PRO_MENU->Catalogue().ApplyProfile(CurrentProfile, task)) {
        // No catalogue to copy from: the plain profile, which keeps every source value.
        const TFormat& plain = CurrentProfileRecord();
        task.ProfileIndex = -1;
        task.ProfileName = task.OutFormatName = plain.Name;
        task.OutExt = plain.Ext;
        task.OutWidth = task.OutHeight = task.OutChannels = -1;
        task.OutVideoBitrate = task.OutSampleRate = task.OutAudioBitrate = -1;
        task.OutFrameRate = -1;
        task.OutAudioEncoder = task.OutVideoEncoder = QStringLiteral("-1");
    }
    const TFormat& f = CurrentProfileRecord();
    const double audioRate = f.Audio_Bitrate == -1 ? task.SrcAudioBitrate : f.Audio_Bitrate;
    const double videoRate = f.Video_Bitrate == -1 ? task.SrcVideoBitrate : f.Video_Bitrate;
    // Bits per second become kilobytes per second, then megabytes over the duration. For 600 s at
    // 128,000 and 1,500,000 bits/s: 16 + 187.5 = 203.5 kB/s, times 600 / 1000 is 122.1 MB.
    const double megabytes =
        (task.DurationUs / 1000000.0) * (audioRate / 1000 / 8 + videoRate / 1000 / 8) / 1000;
    task.OutSizeText = OutSizeText(megabytes);

    // Dots become underscores so that the source extension stays in the name without acting as
    // one: "clip.v2.avi" with two tasks already listed gives "clip_v2_avi_Output_3".
    QString base = QFileInfo(task.SourcePath).fileName();
    base.replace('.', '_');
    task.OutputName = base + QStringLiteral("_Output_") + QString::number(TaskList.size() + 1);
    task.OutputNameW = task.OutputName;
}

namespace {

// The probes of one import: the worker runs ahead through the paths while the window fills
// and paints the tasks it already has. Shared with the callbacks, which may outlive the import.
struct TImportBatch {
    // Indexed like the import's paths. A null result can mean "not finished" or "failed", so ready
    // tells the two apart.
    std::vector<std::unique_ptr<TDVDItem>> results;
    std::vector<char> ready;
    // Probes dispatched but not yet reported. It needs no lock, as dispatch and the callbacks both
    // run on the window's thread.
    int pending = 0;
    // Points to the loop on waitUntil's stack while that loop runs and is null otherwise, so a
    // late callback does not touch a dead loop.
    QEventLoop* waiting = nullptr;
};

} // namespace

// Calls come in pairs and must not nest: a second SetBusy(true) would overwrite the saved states
// with the disabled ones, and the controls would stay disabled afterwards.
void TOstrelin::SetBusy(bool busy) {
    static QList<QPair<QPointer<QWidget>, bool>> saved;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        saved.clear();
        // Direct children are enough, since disabling a widget disables everything inside it.
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            const QString name = w->objectName();
            if (qobject_cast<QLabel*>(w) || w == main_back || w == Edit3 ||
                name == QLatin1String("PRO_MENU") || name == QLatin1String("Join_check"))
                continue;
            saved.append({w, w->isEnabled()});
            w->setEnabled(false);
        }
        Form_wait().show();
    } else {
        // The QPointer is null for a control deleted in the meantime, which is skipped.
        for (const auto& [w, enabled] : saved)
            if (w)
                w->setEnabled(enabled);
        saved.clear();
        QCoreApplication::processEvents();
        Form_wait().close();
        QApplication::restoreOverrideCursor();
    }
}

void TOstrelin::ImportFiles(const QStringList& given, bool dropped) {
    // Events are processed throughout an import, so another request can arrive in the middle of
    // one; it is turned away here.
    if (FImporting)
        return;
    if (!TaskList.empty() && DvdMode &&
        ShowTips(
            QStringLiteral("If you want load video, you must remove current DVD title.\rAre you sure remove "
                           "current DVD title?"),
            1) != TForm_Tips::ResultOK)
        return;
    QCoreApplication::processEvents();
    QStringList paths = given;
    if (!dropped) {
        if (!OpenFilesDialog)
            return;
        paths = OpenFilesDialog();
        if (paths.isEmpty())
            return;
    }

    FImporting = true;
    SetBusy(true);
    // The DVD title is dropped only now, after paths have been chosen, so cancelling the file
    // dialog leaves it in the list.
    if (DvdMode) {
        for (auto& task : TaskList)
            FreeTask(*task);
        TaskList.clear();
        CurrentIndex = -1;
    }
    DvdMode = false;
    if (QWidget* join = findChild<QWidget*>(QStringLiteral("Join_check")))
        join->setEnabled(true);

    if (!FProbeWorker)
        FProbeWorker = std::make_shared<TProbeWorker>();
    const int count = int(paths.size());
    auto batch = std::make_shared<TImportBatch>();
    batch->results.resize(count);
    batch->ready.assign(count, 0);
    std::vector<char> dispatched(count, 0);
    auto dispatch = [&](int i) {
        dispatched[i] = 1;
        ++batch->pending;
        FProbeWorker->Probe(paths[i], this, [batch, i](TDVDItem* task) {
            batch->results[i].reset(task);
            batch->ready[i] = 1;
            --batch->pending;
            if (batch->waiting)
                batch->waiting->quit();
        });
    };
    // The window's events keep flowing while the worker probes; the busy state keeps the
    // user's commands out.
    auto waitUntil = [&](const std::function<bool()>& done) {
        // Any finished probe ends the loop, so the condition is tested again each time. Outcomes
        // arrive as events on this thread, hence none can slip in between the test and exec() and
        // be missed.
        while (!done()) {
            QEventLoop loop;
            batch->waiting = &loop;
            loop.exec();
            batch->waiting = nullptr;
        }
    };
    // A dropped text file is counted as a failure without being probed; one picked in the dialog
    // is probed like any other file.
    auto isText = [dropped](const QString& path) {
        return dropped && QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
    };
    auto listed = [this](const QString& path) {
        return std::any_of(TaskList.begin(), TaskList.end(),
                           [&](const auto& t) { return t->SourcePath == path; });
    };
    // Every path that can be probed goes to the worker at once; a repeat of an earlier path
    // waits for that one's outcome (it is skipped when the earlier one was added).
    QSet<QString> queued;
    for (int i = 0; i < count; ++i)
        if (!isText(paths[i]) && !listed(paths[i]) && !queued.contains(paths[i])) {
            queued.insert(paths[i]);
            dispatch(i);
        }

    QString failures = QStringLiteral("\r\r");
    int failed = 0, tried = 0;
    // The list shows its new rows a few times a second rather than after every file.
    QElapsedTimer sincePaint;
    sincePaint.start();
    for (int i = 0; i < count; ++i) {
        const QString& path = paths[i];
        QCoreApplication::processEvents();
        if (listed(path))
            continue;
        // Paths already in the list are left out of this count, so failed == tried further down
        // means that nothing new was added.
        ++tried;
        std::unique_ptr<TDVDItem> task;
        if (!isText(path)) {
            // Reached by a repeat whose earlier twin failed: it was held back in the first pass
            // and gets its own probe now.
            if (!dispatched[i])
                dispatch(i);
            // Waits for this very path rather than for whichever is ready, so that tasks enter the
            // list in the order the paths were given.
            waitUntil([&] { return batch->ready[i] != 0; });
            task = std::move(batch->results[i]);
        }
        if (task) {
            FillFromProfile(*task);
            TaskList.push_back(std::move(task));
            if (sincePaint.elapsed() >= 150) {
                RepaintList();
                sincePaint.restart();
            }
            continue;
        }
        ++failed;
        // The message names the first nine failures, adds dots for the tenth and nothing for later
        // ones, while the count goes on.
        if (failed <= 9)
            failures += (dropped ? QFileInfo(path).fileName() : path) + QStringLiteral("\r");
        else if (failed == 10)
            failures += QStringLiteral("......");
    }
    // No probe may be outstanding once the controls are enabled again and a new import can start.
    waitUntil([&] { return batch->pending == 0; });
    SetBusy(false);
    FImporting = false;
    RepaintList();

    if (failed > 0)
        ShowTips(QStringLiteral("Failed to import files.") + failures, 0);
    // With nothing added, the selection and the preview stay as they were. If all paths were
    // listed already, tried and failed are both 0 and the code goes on to select the last row.
    if (failed > 0 && failed == tried)
        return;
    if (TaskList.empty())
        return;
    CurrentIndex = int(TaskList.size()) - 1;
    TaskList.front()->Checked = true;
    ShowListState();
    RepaintList();
    const TDVDItem& current = *TaskList[CurrentIndex];
    PreviewFile = current.SourcePath;
    PreviewLength = current.DurationUs;
    LoadTaskSettings();
}

void TOstrelin::LoadTaskSettings() {
    if (CurrentIndex >= 0 && CurrentIndex < int(TaskList.size()))
        Form_Set().FillBoxes(CurrentProfileRecord(), *TaskList[CurrentIndex]);
}

void TOstrelin::dragEnterEvent(QDragEnterEvent* event) {
    // Refused during an import, so the pointer shows it before the user lets go. A drop accepted
    // just before is still caught by the test at the top of ImportFiles.
    if (event->mimeData()->hasUrls() && !FImporting)
        event->acceptProposedAction();
}

void TOstrelin::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Addresses that are not local files are left out silently and do not show up among the
    // failures.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    event->acceptProposedAction();
    if (paths.isEmpty())
        return;
    // The drop ends before the import runs, so the source application is not held up.
    QMetaObject::invokeMethod(
        this, [this, paths] { ImportFiles(paths, true); }, Qt::QueuedConnection);
}
