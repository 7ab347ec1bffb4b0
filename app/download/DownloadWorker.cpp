/*
 * Fetches each video into a partial file, renames it once it is whole, then checks it and turns
 * its waiting row into a finished task. Control runs from Start through OnData and OnFinished to
 * StartCheck, OnCheckedFile and Complete; a failed transfer leaves through Fail instead. A
 * transfer and its row are tied only by an id, looked up anew at each step because the row may
 * have been removed in between. Two timers serve the transfers together: one limits repaints, the
 * other updates the remaining time.
 */
#include "download/DownloadWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>
#include <cmath>
#include <exception>

#include "core/AppHost.h"
#include "core/ProbeText.h"
#include "core/Settings.h"
#include "core/TaskList.h"
#include "download/DownloadFolder.h"
#include "download/WebFetch.h"
#include "platform/NetworkAccess.h"
#include "ravel/FFDecode.h"

namespace {

// The text for a transfer that did not end well, a cancelled one included; the three below belong
// to the check that follows.
const QString kFailed = QStringLiteral("Download failed!");
const QString kCannotConvert = QStringLiteral("此视频文件格式不能被转换!");
const QString kCannotDecode = QStringLiteral("此视频文件解码失败!");
const QString kDecodeFailed = QStringLiteral("Video Decode failed！");

// Qt's read buffer of one transfer: the network waits while the file takes this much.
constexpr qint64 kReadBuffer = 1 << 20;

// What the check of a finished file says: empty when it can be converted, else the row's status.
QString CheckDownloadedFile(const QString& path) {
    // Runs on the check thread, so it uses its own decoder and no worker state. Loading alone does
    // not show that the video decodes, so one decode after a seek is tried as well. An exception
    // leaving the thread's function would end the program; here it becomes a status.
    try {
        ravel::TFFDecoder decoder;
        if (!decoder.LoadFile(path.toStdString()))
            return kCannotConvert;
        decoder.Seek(0, 100000);
        if (!decoder.Decode())
            return kCannotDecode;
        ravel::TFileStreamInfo file;
        const qint64 duration = decoder.GetFileStreamInfo(file) ? file.Duration : -1;
        if (IsSinglePicture(QString::fromStdString(decoder.FileInfoText()), duration))
            return kCannotConvert;
        return {};
    } catch (const std::exception&) {
        return kDecodeFailed;
    }
}

} // namespace

// The locale is fixed so that the text does not change with the system's language: 1572864 bytes
// give "1.50".
QString MegabyteText(qint64 bytes) {
    return QLocale(QLocale::English, QLocale::UnitedStates).toString(bytes / 1048576.0, 'f', 2);
}

// Owned by transfers_ from Start until OnFinished or Fail erases it, so a reference must not be
// used after a call that can end the transfer. The file is set before the transfer enters the map;
// the reply stays null when no request was sent.
struct TDownloadWorker::TTransfer {
    int id = 0;
    QPointer<QNetworkReply> reply;
    std::unique_ptr<QFile> file;
    QString path; // the final name
    QString page;
    qint64 total = -1; // announced size; -1 unknown
    qint64 received = 0;
    qint64 elapsedUs = 0;
    // Also set when the address was refused or the partial file could not be created.
    bool writeFailed = false;
    bool cancelled = false;
    bool changed = false;
};

TDownloadWorker::TDownloadWorker(TAppHost& host, const TDownloadServices& services, QObject* parent)
    : QObject(parent), host_(host), services_(services), network_(platform::NewNetworkAccess(this)) {
    repaintTimer_.setSingleShot(true);
    connect(&repaintTimer_, &QTimer::timeout, this, &TDownloadWorker::Repaint);
    clock_.setInterval(1000);
    connect(&clock_, &QTimer::timeout, this, &TDownloadWorker::Tick);
}

TDownloadWorker::~TDownloadWorker() {
    for (auto& [id, t] : transfers_) {
        if (t->reply) {
            // abort() emits finished; were it still connected, OnFinished would erase from
            // transfers_ in the middle of this loop.
            t->reply->disconnect(this);
            t->reply->abort();
            delete t->reply;
        }
        t->file->close();
        t->file->remove();
    }
    transfers_.clear();
    // The check thread posts its result to this object, so the object must outlive the thread. The
    // finished handler that trims checks_ is queued to the main thread and cannot change the list
    // during the loop.
    for (const QPointer<QThread>& check : checks_) {
        if (check) {
            check->wait();
            delete check;
        }
    }
}

int TDownloadWorker::MaxTasks() {
    // A stored 0 allows one download and 4 allows five; -2 and 9 are pulled to the same two ends.
    return std::clamp(ReadSettingInt(setting::DownloadThread), 0, 4) + 1;
}

QStringList TDownloadWorker::TakenPaths() const {
    QStringList paths;
    for (const auto& [id, t] : transfers_)
        paths << t->path;
    return paths;
}

// Null once the row has been removed or Complete has reset its id to 0. Ids start at 1, so a
// completed row is not matched.
TTask* TDownloadWorker::TaskOf(int id) const {
    for (const auto& task : host_.Tasks().Items())
        if (task->DownloadThread == id)
            return task.get();
    return nullptr;
}

int TDownloadWorker::Start(std::unique_ptr<TTask> task, const QUrl& url, const QString& path) {
    const int id = nextId_++;
    task->Downloading = true;
    task->Checked = false;
    task->DownloadThread = id;
    task->DownloadPercent = 0;
    TTaskListModel& tasks = host_.Tasks();
    // Copied now because the task is moved away next, and OnFinished needs the page for the list
    // file.
    const QString page = task->PageUrl;
    tasks.Append(std::move(task));
    tasks.SetCurrentIndex(tasks.Count() - 1);
    tasks.NotifyChanged();
    if (services_.TasksChanged)
        services_.TasksChanged();

    auto t = std::make_unique<TTransfer>();
    t->id = id;
    t->path = path;
    t->page = page;
    t->file = std::make_unique<QFile>(PartialPath(path));
    TTransfer& transfer = *t;
    transfers_[id] = std::move(t);
    clock_.start();
    // A name chosen free may have been taken meanwhile: never write over another file.
    if (!IsWebAddress(url) || !transfer.file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        // Ended through the event loop, so the caller has the id before Ended(id, false) is
        // emitted. OnFinished finds no reply and goes on to Fail.
        QTimer::singleShot(0, this, [this, id] { OnFinished(id); });
        transfer.writeFailed = true;
        return id;
    }
    QNetworkRequest request = WebRequest(url);
    request.setTransferTimeout(StallTimeoutMs);
    QNetworkReply* reply = network_->get(request);
    reply->setReadBufferSize(kReadBuffer);
    transfer.reply = reply;
    // The handlers hold the id, not the transfer, and look it up each time: a late signal for an
    // erased transfer then does nothing.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, id] {
        const auto it = transfers_.find(id);
        if (it == transfers_.end() || !it->second->reply)
            return;
        TTransfer& t = *it->second;
        const QVariant length = t.reply->header(QNetworkRequest::ContentLengthHeader);
        t.total = length.isValid() ? length.toLongLong() : -1;
        if (TTask* task = TaskOf(id))
            task->SizeText = t.total >= 0 ? QString::number(t.total) : QString();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, id] {
        const auto it = transfers_.find(id);
        if (it != transfers_.end())
            OnData(*it->second);
    });
    connect(reply, &QNetworkReply::finished, this, [this, id] { OnFinished(id); });
    return id;
}

void TDownloadWorker::OnData(TTransfer& t) {
    if (!t.reply || !t.reply->isOpen())
        return;
    const QByteArray data = t.reply->readAll();
    if (data.isEmpty() || t.writeFailed)
        return;
    if (t.file->write(data) != data.size()) {
        // A full disk: the transfer cannot end well.
        t.writeFailed = true;
        // finished can be emitted from inside abort(), and OnFinished then erases t, so t must not
        // be touched after this call.
        t.reply->abort();
        return;
    }
    t.received += data.size();
    t.changed = true;
    dirty_ = true;
    // A running timer is left alone; restarting it with each block would keep pushing the repaint
    // back while data flows.
    if (!repaintTimer_.isActive())
        repaintTimer_.start(RepaintIntervalMs);
}

void TDownloadWorker::Cancel(int id) {
    const auto it = transfers_.find(id);
    if (it == transfers_.end())
        return;
    it->second->cancelled = true;
    if (it->second->reply)
        it->second->reply->abort(); // its end comes through OnFinished
}

void TDownloadWorker::CancelAll() {
    // The ids are copied first because Cancel can erase its transfer at once, which would break a
    // loop over the map itself.
    std::vector<int> ids;
    for (const auto& [id, t] : transfers_)
        ids.push_back(id);
    for (int id : ids)
        Cancel(id);
}

void TDownloadWorker::OnFinished(int id) {
    const auto it = transfers_.find(id);
    if (it == transfers_.end())
        return;
    TTransfer& t = *it->second;
    // Bytes may still wait in the reply when it finishes, and they count in the length test below.
    if (t.reply)
        OnData(t);
    const bool networkOk = t.reply && t.reply->error() == QNetworkReply::NoError;
    // With 1000 bytes announced, 999 received fail. With no announced length a single byte is
    // enough, and an empty body fails either way.
    const bool whole = t.received > 0 && (t.total < 0 || t.received == t.total);
    // flush() writes out what is still buffered, so a disk that filled up at the very end is
    // noticed before the file gets its final name.
    const bool ok = networkOk && whole && !t.writeFailed && !t.cancelled && t.file->flush();
    // Not deleted directly, because this usually runs inside the reply's own finished signal.
    if (t.reply)
        t.reply->deleteLater();
    t.file->close();
    if (!ok) {
        Fail(id, kFailed);
        return;
    }
    // The whole file takes its name; a file that appeared under it meanwhile keeps its own.
    QString path = t.path;
    // If clip0.mp4 has appeared since the start, this file becomes clip0_(new_1).mp4, or the next
    // free number.
    if (QFileInfo::exists(path))
        path = FreeDownloadPath(QFileInfo(path).absolutePath() + '/', QFileInfo(path).completeBaseName(),
                                QFileInfo(path).suffix(), {});
    if (path.isEmpty() || !t.file->rename(path)) {
        Fail(id, kFailed);
        return;
    }
    RecordDownload(QFileInfo(path).fileName(), t.page);
    // Copied because erasing the transfer destroys t.
    const qint64 received = t.received;
    transfers_.erase(it);
    if (transfers_.empty())
        clock_.stop();
    if (TTask* task = TaskOf(id)) {
        task->DownloadPercent = 100;
        task->DownloadStatus = MegabyteText(received) + QStringLiteral(" MB / ") + MegabyteText(received) +
                               QStringLiteral(" MB");
        task->ProgressText = QStringLiteral("Analyzing...");
        host_.Tasks().NotifyChanged();
    }
    emit Ended(id, true);
    StartCheck(id, path);
}

// The row stays in the list to show the status. The transfer is erased before Ended is emitted, so
// a listener asking RunningCount already sees the place free.
void TDownloadWorker::Fail(int id, const QString& status) {
    const auto it = transfers_.find(id);
    if (it != transfers_.end()) {
        it->second->file->close();
        it->second->file->remove(); // nothing resumes a partial file
        transfers_.erase(it);
    }
    if (transfers_.empty())
        clock_.stop();
    if (TTask* task = TaskOf(id)) {
        task->DownloadStatus = status;
        task->ProgressText.clear();
        host_.Tasks().NotifyChanged();
    }
    emit Ended(id, false);
}

void TDownloadWorker::Repaint() {
    if (!dirty_)
        return;
    dirty_ = false;
    for (auto& [id, t] : transfers_) {
        if (!t->changed)
            continue;
        t->changed = false;
        TTask* task = TaskOf(id);
        if (!task)
            continue;
        // 3 MiB of 12 MiB give 25 percent and "3.00 MB / 12.00 MB". Without a known length the
        // percent is left as it is and only the received amount shows.
        if (t->total > 0) {
            task->DownloadPercent =
                int(std::clamp<qint64>(std::llround(t->received * 100.0 / t->total), 0, 100));
            task->DownloadStatus = MegabyteText(t->received) + QStringLiteral(" MB / ") +
                                   MegabyteText(t->total) + QStringLiteral(" MB");
        } else {
            task->DownloadStatus = MegabyteText(t->received) + QStringLiteral(" MB");
        }
    }
    host_.Tasks().NotifyChanged();
}

void TDownloadWorker::Tick() {
    bool any = false;
    for (auto& [id, t] : transfers_) {
        t->elapsedUs += 1000000;
        TTask* task = TaskOf(id);
        if (!task || t->total <= 0)
            continue;
        const int p = task->DownloadPercent;
        // Assumes the average pace so far: 10 s at 25 percent give 10 / 25 * 75 = 30 s. At 0
        // percent there is no pace to go by, so 0 is shown.
        const qint64 remaining = p > 0 ? std::llround(double(t->elapsedUs) / p * (100 - p)) : 0;
        task->ProgressText = QStringLiteral("Remaining time: ") + FormatHms(remaining);
        any = true;
    }
    if (any)
        host_.Tasks().NotifyChanged();
}

void TDownloadWorker::StartCheck(int id, const QString& path) {
    QPointer<TDownloadWorker> self(this);
    // Decoding here would block the window. The result comes back as a queued call, so
    // OnCheckedFile runs on the main thread, where the task list may be touched.
    QThread* check = QThread::create([this, id, path] {
        const QString failure = CheckDownloadedFile(path);
        QMetaObject::invokeMethod(
            this, [this, id, path, failure] { OnCheckedFile(id, path, failure); }, Qt::QueuedConnection);
    });
    check->setObjectName(QStringLiteral("download-check"));
    connect(check, &QThread::finished, this, [this, check] {
        checks_.removeAll(QPointer<QThread>(check));
        check->deleteLater();
    });
    checks_.append(check);
    check->start();
}

// A file that fails here stays on disk; only its row's status changes. One that passes is probed
// to obtain the full task that Complete puts into the row.
void TDownloadWorker::OnCheckedFile(int id, const QString& path, const QString& failure) {
    if (!failure.isEmpty() || !services_.ProbeFile) {
        if (TTask* task = TaskOf(id)) {
            task->DownloadStatus = failure.isEmpty() ? kCannotConvert : failure;
            task->ProgressText.clear();
            host_.Tasks().NotifyChanged();
        }
        emit Checked(id, false);
        return;
    }
    services_.ProbeFile(path, this, [this, id, path](std::unique_ptr<TTask> probed) {
        Complete(id, path, std::move(probed));
    });
}

// The probed task is moved into the existing row object, so the row keeps its place in the list.
void TDownloadWorker::Complete(int id, const QString& path, std::unique_ptr<TTask> probed) {
    TTask* task = TaskOf(id);
    if (!task) { // the row went meanwhile; the file stays listed among the downloads
        emit Checked(id, false);
        return;
    }
    if (!probed || probed->DurationUs <= kSinglePictureUs) {
        task->DownloadStatus = kCannotConvert;
        task->ProgressText.clear();
        host_.Tasks().NotifyChanged();
        emit Checked(id, false);
        return;
    }
    // The same row becomes an ordinary task, as an added file's.
    if (services_.FillFromProfile)
        services_.FillFromProfile(*probed);
    // Set after FillFromProfile so that nothing it writes replaces them. DownloadUrl has to
    // survive because the downloads window compares it to refuse the same address twice.
    probed->PageUrl = task->PageUrl;
    probed->DownloadUrl = task->DownloadUrl;
    probed->SourcePath = path;
    probed->Downloading = false;
    probed->Checked = true;
    probed->DownloadThread = 0;
    probed->DownloadPercent = 100;
    *task = std::move(*probed);
    host_.Tasks().NotifyChanged();
    if (services_.TasksChanged)
        services_.TasksChanged();
    emit Checked(id, true);
}
