#include "tasklist/FileImporter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

#include "core/AppHost.h"
#include "core/ProfileApply.h"
#include "core/ProfileCatalogue.h"
#include "core/Settings.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "tasklist/ProbeWorker.h"

namespace {

const char kAudioPatterns[] =
    "*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;"
    "*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS";
const char kVideoPatterns[] =
    "*.AVI;*.AVM;*.ASF;*.WMV;*.AVS;*.FLV;*.SWF;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;"
    "*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.M2TS;*.MTS";

} // namespace

QString TFileImporter::OpenDialogFilter() {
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
    const QStringList parts = TFileImporter::OpenDialogFilter().split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        // Linux names are case-sensitive: offer both spellings of every pattern.
        QStringList both;
        for (const QString& p : patterns.split(';'))
            both << p.toLower() << p.toUpper();
        both.removeDuplicates();
        filters << parts[i] + " (" + both.join(' ') + ")";
    }
    return filters;
}

} // namespace

void TFileImporter::PrepareOpenDialog(QFileDialog& dialog, int filterEntry) {
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setNameFilters(DialogNameFilters());
    // Selected by the dialog's own spelling: it folds the double blanks of some entries, and a
    // filter it does not find leaves it on the first one.
    const QStringList filters = dialog.nameFilters();
    if (filterEntry >= 1 && filterEntry <= filters.size())
        dialog.selectNameFilter(filters[filterEntry - 1]);
}

int TFileImporter::ChosenFilterEntry(const QFileDialog& dialog) {
    return int(dialog.nameFilters().indexOf(dialog.selectedNameFilter())) + 1;
}

QStringList TFileImporter::RunOpenDialog() {
    QFileDialog dialog(host_.Window(), QStringLiteral("Add files"));
    PrepareOpenDialog(dialog, FilterIndex);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    if (const int chosen = ChosenFilterEntry(dialog); chosen > 0) {
        FilterIndex = chosen;
        WriteSetting(setting::OpenFilter, chosen);
    }
    return accepted ? dialog.selectedFiles() : QStringList();
}

void TFileImporter::ImportWithDialog(int filterEntry) {
    FilterIndex = filterEntry;
    ImportFiles({}, false);
}

TFileImporter::TFileImporter(TAppHost& host, QObject* parent) : QObject(parent), host_(host) {
    OpenFilesDialog = [this] { return RunOpenDialog(); };
}

int TFileImporter::DialogFilter() const {
    if (FilterIndex >= 1 && FilterIndex <= 13)
        return FilterIndex;
    // Read when needed: the settings file is not there yet while the window is made.
    const int stored = ReadSettingInt(setting::OpenFilter);
    return stored >= 1 && stored <= 13 ? stored : 13;
}

TFileImporter::~TFileImporter() = default;

void TFileImporter::FillFromProfile(TTask& task) {
    const TProfileCatalogue& catalogue = host_.Catalogue();
    FillNewTask(catalogue, catalogue.CurrentProfile(), task, host_.Tasks().Count() + 1);
}

namespace {

// The probes of one import: the worker runs ahead through the paths while the window fills
// and paints the tasks it already has. Shared with the callbacks, which may outlive the import.
struct TImportBatch {
    std::vector<std::unique_ptr<TTask>> results;
    std::vector<QString> reasons; // why a path gave no task
    std::vector<char> ready;
    int pending = 0;
    QEventLoop* waiting = nullptr;
};

} // namespace

void TFileImporter::ImportFiles(const QStringList& given, bool dropped) {
    TTaskListModel& tasks = host_.Tasks();
    if (importing_)
        return;
    if (!tasks.Empty() && tasks.DvdMode &&
        ShowMessageDialog(
            QStringLiteral("If you want load video, you must remove current DVD title.\rAre you sure remove "
                           "current DVD title?"),
            1, host_.Window()) != TMessageDialog::ResultOK)
        return;
    QCoreApplication::processEvents();
    QStringList paths = given;
    if (!dropped) {
        if (!OpenFilesDialog)
            return;
        FilterIndex = DialogFilter();
        paths = OpenFilesDialog();
        if (paths.isEmpty())
            return;
    }

    importing_ = true;
    host_.SetBusy(true);
    if (tasks.DvdMode)
        tasks.Clear();
    tasks.DvdMode = false;

    if (!probeWorker_)
        probeWorker_ = std::make_shared<TProbeWorker>();
    const int count = int(paths.size());
    auto batch = std::make_shared<TImportBatch>();
    batch->results.resize(count);
    batch->reasons.resize(count);
    batch->ready.assign(count, 0);
    std::vector<char> dispatched(count, 0);
    auto dispatch = [&](int i) {
        dispatched[i] = 1;
        ++batch->pending;
        probeWorker_->Probe(paths[i], this, [batch, i](TTask* task, const QString& reason) {
            batch->results[i].reset(task);
            batch->reasons[i] = reason;
            batch->ready[i] = 1;
            --batch->pending;
            if (batch->waiting)
                batch->waiting->quit();
        });
    };
    // The window's events keep flowing while the worker probes; the busy state keeps the
    // user's commands out.
    auto waitUntil = [&](const std::function<bool()>& done) {
        while (!done()) {
            QEventLoop loop;
            batch->waiting = &loop;
            loop.exec();
            batch->waiting = nullptr;
        }
    };
    auto isText = [dropped](const QString& path) {
        return dropped && QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0;
    };
    auto listed = [&tasks](const QString& path) {
        return std::any_of(tasks.Items().begin(), tasks.Items().end(),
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
        ++tried;
        std::unique_ptr<TTask> task;
        QString reason = QStringLiteral("a text file, not a video or audio file");
        if (!isText(path)) {
            if (!dispatched[i])
                dispatch(i);
            waitUntil([&] { return batch->ready[i] != 0; });
            task = std::move(batch->results[i]);
            reason = batch->reasons[i];
        }
        if (task) {
            FillFromProfile(*task);
            tasks.Append(std::move(task));
            if (sincePaint.elapsed() >= 150) {
                tasks.NotifyChanged();
                sincePaint.restart();
            }
            continue;
        }
        ++failed;
        // Each name says why, so the user knows what to do about it.
        if (failed <= 9)
            failures += (dropped ? QFileInfo(path).fileName() : path) +
                        (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason) + QStringLiteral("\r");
        else if (failed == 10)
            failures += QStringLiteral("......");
    }
    waitUntil([&] { return batch->pending == 0; });
    host_.SetBusy(false);
    importing_ = false;
    tasks.NotifyChanged();

    if (failed > 0)
        ShowMessageDialog(QStringLiteral("Failed to import files.") + failures, 0, host_.Window());
    if (failed > 0 && failed == tried)
        return;
    if (tasks.Empty())
        return;
    tasks.SetCurrentIndex(tasks.Count() - 1);
    tasks.Items().front()->Checked = true;
    emit Imported();
}
