// ravel_soak_bench OUTDIR FILE...: the conversion road of a real main window (offscreen) under
// load. The files are added as a drop adds them, converted with the MP4 profile 8 at a time by
// pressing Convert, and the run is cancelled 20 times in between (each time while tasks are
// being written); a few tasks are given a sample rate the encoder refuses, so they fail in
// the run. Convert is pressed again until every task has ended.
//
// It then checks that every task is either finished, with its output under its final name and
// as ffprobe says it should be (H.264 and AAC, the source's length), or failed with a message
// naming it; that the output folder holds nothing else (no partial file under a final name,
// no temporary file left); and that the process's file descriptors and threads are back to
// their count at the end of the first run (which starts what lives as long as the program)
// and its memory close to where it was before the first run. Prints the figures; the exit
// status is 0 when every check held.
#include <QApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "convert/ConversionRun.h"
#include "core/ProfileCatalogue.h"
#include "core/Settings.h"
#include "core/TaskList.h"
#include "dialogs/MessageDialog.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"
#include "tasklist/FileImporter.h"
#include <malloc.h>

namespace {

constexpr int kParallel = 8;
constexpr int kCancels = 20;
constexpr int kRefusedEvery = 40; // every 40th task gets a sample rate the encoder refuses

int CountEntries(const char* folder) {
    return int(QDir(QString::fromLatin1(folder)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

// Resident memory in MiB, after giving freed heap back to the system.
double ResidentMiB() {
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * 4096 / 1048576 : -1;
}

struct TUsage {
    int fds = 0;
    int threads = 0;
    double residentMiB = 0;
    double heapMiB = 0;                 // allocated and not freed (the resident size also counts what the
                                        // allocator keeps for reuse)
    QStringList fdTargets, threadNames; // what they are, to name what was left over
};

QStringList FdTargets() {
    QStringList targets;
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        targets << fd.symLinkTarget();
    targets.sort();
    return targets;
}

QStringList ThreadNames() {
    QStringList names;
    for (const QString& task :
         QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromUtf8(comm.readAll()).trimmed();
    }
    names.sort();
    return names;
}

// The entries of after that before does not have.
QStringList Added(QStringList after, const QStringList& before) {
    for (const QString& b : before)
        after.removeOne(b);
    return after;
}

TUsage Usage() {
    // Let ended threads be joined and queued deliveries run first, and Qt's idle pool threads
    // (smooth picture scaling borrows them) expire.
    QThreadPool::globalInstance()->waitForDone();
    for (int i = 0; i < 60; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    const struct mallinfo2 heap = mallinfo2();
    return {CountEntries("/proc/self/fd"),
            CountEntries("/proc/self/task"),
            ResidentMiB(),
            double(heap.uordblks + heap.hblkhd) / 1048576,
            FdTargets(),
            ThreadNames()};
}

QString ProbeText(const QString& file, const QString& entries, const QString& streams = {}) {
    QStringList args{"-v", "error"};
    if (!streams.isEmpty())
        args << "-select_streams" << streams;
    args << "-show_entries" << entries << "-of"
         << "default=nw=1:nk=1" << file;
    QProcess p;
    p.start(QStringLiteral("ffprobe"), args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: ravel_soak_bench OUTDIR FILE...\n");
        return 2;
    }
    const QString output = QDir(args[0]).absolutePath() + QLatin1Char('/');
    const QStringList files = args.mid(1);
    QDir().mkpath(output);
    platform::SetProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
    SetSkinProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));

    // Qt keeps idle pool threads for 30 s; they are its cache, not the run's, so they go soon.
    QThreadPool::globalInstance()->setExpiryTimeout(200);
    TMainWindow form;
    if (form.Terminated())
        return 1;
    form.show();
    WriteSetting(setting::BatchCount, kParallel);
    // One encoder thread per task: many threads per task would make the run hold back to two
    // tasks at a time.
    WriteSetting(setting::CpuCore, 0);
    WriteSetting(setting::Sound, 0);
    form.Run().SetDoneAction(daNone);
    // Reports often enough to see every task of a short clip being written.
    form.Run().Encoder().SetProgressInterval(100);
    form.findChild<QLineEdit*>(QStringLiteral("outputFolderEdit"))->setText(output);
    const TProfileTable& table = form.Catalogue().Table();
    for (int i = 0; i < int(table.size()); ++i)
        if (table[size_t(i)].Name == QLatin1String("MP4 Video (H.264, AAC)"))
            form.Catalogue().UseProfile(i);

    TTaskListModel& tasks = form.Tasks();
    form.Importer().ImportFiles(files, true);
    if (tasks.Count() != files.size()) {
        std::fprintf(stderr, "added %d of %d files\n", tasks.Count(), int(files.size()));
        return 1;
    }
    std::set<int> refused;
    for (int i = kRefusedEvery - 1; i < tasks.Count(); i += kRefusedEvery) {
        tasks.At(i).Out.Sample_Rate = 12345;
        refused.insert(i);
    }

    // Every message is answered with OK; the failure messages name their task.
    QStringList messages;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&messages] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TMessageDialog*>(w); d && d->isVisible()) {
                messages << d->Text();
                d->done(TMessageDialog::ResultOK);
            }
    });
    answer.start(5);

    auto* convert = form.findChild<TGlimButton*>(QStringLiteral("convertButton"));
    auto* cancel = form.findChild<TGlimButton*>(QStringLiteral("cancelButton"));
    auto doneCount = [&tasks] {
        int n = 0;
        for (const auto& t : tasks.Items())
            n += t->Done ? 1 : 0;
        return n;
    };
    auto failedByMessage = [&](const TTask& t) {
        const QString title = QStringLiteral("Title ") + t.OutputNameW + QStringLiteral(".mp4\r\r");
        return std::any_of(messages.begin(), messages.end(),
                           [&](const QString& m) { return m.startsWith(title); });
    };

    // How many tasks are written at once.
    int mostAtOnce = 0;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        int writing = 0;
        for (const auto& t : tasks.Items())
            writing += !t->Done && t->Progress > 0 && t->Progress < 100 ? 1 : 0;
        mostAtOnce = std::max(mostAtOnce, writing);
    });
    sample.start(20);

    // Qt's desktop bus connection, made by the first notification, stays for the program's life.
    (void)QDBusConnection::sessionBus().isConnected();
    const TUsage before = Usage();
    TUsage settled = before;
    QElapsedTimer clock;
    clock.start();
    int runs = 0, cancels = 0, interrupted = 0;
    double peakMiB = before.residentMiB;
    QStringList afterRuns; // resident MiB after each run
    while (true) {
        // A task that failed with its message is left unchecked, as a user would.
        bool left = false;
        for (const auto& t : tasks.Items()) {
            if (!t->Done && t->Checked && failedByMessage(*t))
                t->Checked = false;
            left = left || (!t->Done && t->Checked);
        }
        if (!left)
            break;
        ++runs;
        const int doneAtStart = doneCount();
        QTest::mouseClick(convert, Qt::LeftButton);
        if (cancels < kCancels) {
            // Cancel once a few tasks of this run are written and others are being written.
            const int wanted = 1 + cancels % 4;
            WaitFor(
                [&] {
                    int writing = 0;
                    for (const auto& t : tasks.Items())
                        writing += !t->Done && t->Progress > 0 ? 1 : 0;
                    return form.Run().Idle() || (doneCount() - doneAtStart >= wanted && writing > 0);
                },
                120000);
            if (!form.Run().Idle() && cancel->isVisible()) {
                for (const auto& t : tasks.Items())
                    interrupted += !t->Done && t->Progress > 0 ? 1 : 0;
                QTest::mouseClick(cancel, Qt::LeftButton);
                ++cancels;
            }
        }
        if (!WaitFor([&] { return form.Run().Idle(); }, 600000)) {
            std::fprintf(stderr, "run %d did not end\n", runs);
            return 1;
        }
        // The first run starts what then lives as long as the program (the encoder's event
        // thread): descriptors and threads are counted from its end.
        if (runs == 1)
            settled = Usage();
        const double resident = ResidentMiB();
        peakMiB = std::max(peakMiB, resident);
        afterRuns << QString::number(resident, 'f', 0);
        if (runs > 200) {
            std::fprintf(stderr, "no end after %d runs\n", runs);
            return 1;
        }
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    answer.stop();
    sample.stop();
    const TUsage after = Usage();
    // The encoder keeps the ended tasks of the last run until the next run starts: what they
    // hold is told apart from what stays for good.
    form.Run().Encoder().ClearTasks();
    const TUsage cleared = Usage();

    // Every task finished and correct, or failed with its message.
    int finished = 0, failed = 0, wrong = 0;
    QStringList expected;
    for (int i = 0; i < tasks.Count(); ++i) {
        const TTask& t = tasks.At(i);
        const QString file = output + t.OutputNameW + QStringLiteral(".mp4");
        if (!t.Done) {
            if (failedByMessage(t)) {
                ++failed;
            } else {
                ++wrong;
                std::printf("task %d (%s) neither finished nor failed with a message\n", i,
                            qPrintable(t.OutputNameW));
            }
            continue;
        }
        ++finished;
        expected << QFileInfo(file).fileName();
        const double length = ProbeText(t.SourcePath, QStringLiteral("format=duration")).toDouble();
        const QString video = ProbeText(file, QStringLiteral("stream=codec_name"), QStringLiteral("v:0"));
        const QString audio = ProbeText(file, QStringLiteral("stream=codec_name"), QStringLiteral("a:0"));
        const double written = ProbeText(file, QStringLiteral("format=duration")).toDouble();
        if (video != QLatin1String("h264") || audio != QLatin1String("aac") ||
            std::abs(written - length) > 0.3) {
            ++wrong;
            std::printf("task %d: %s is %s/%s, %.2f s of %.2f s\n", i, qPrintable(file), qPrintable(video),
                        qPrintable(audio), written, length);
        }
    }
    for (int i : refused)
        if (tasks.At(i).Done) {
            ++wrong;
            std::printf("task %d was to fail but finished\n", i);
        }
    QStringList present = QDir(output).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    expected.sort();
    const QStringList partial = present.filter(QLatin1String(kPartialSuffix));
    const bool folderClean = present == expected;

    std::printf("tasks %d: finished %d, failed with a message %d, wrong %d\n", tasks.Count(), finished,
                failed, wrong);
    std::printf("runs %d, cancels %d (tasks being written when cancelled: %d), at most %d written at once, "
                "%.1f s\n",
                runs, cancels, interrupted, mostAtOnce, seconds);
    std::printf("output folder: %d files, %d partial, %s\n", int(present.size()), int(partial.size()),
                folderClean ? "exactly the finished outputs" : "NOT the finished outputs alone");
    std::printf("file descriptors %d -> %d after the first run -> %d, threads %d -> %d -> %d\n", before.fds,
                settled.fds, after.fds, before.threads, settled.threads, after.threads);
    if (settled.fds != before.fds)
        std::printf("  descriptors of the first run that stay: %s\n",
                    qPrintable(Added(settled.fdTargets, before.fdTargets).join(", ")));
    if (settled.threads != before.threads)
        std::printf("  threads of the first run that stay: %s\n",
                    qPrintable(Added(settled.threadNames, before.threadNames).join(", ")));
    if (after.fds != settled.fds)
        std::printf("  descriptors left: %s\n",
                    qPrintable(Added(after.fdTargets, settled.fdTargets).join(", ")));
    if (after.threads != settled.threads)
        std::printf("  threads left: %s\n",
                    qPrintable(Added(after.threadNames, settled.threadNames).join(", ")));
    std::printf("heap in use %.1f MiB -> %.1f MiB, %.1f MiB once the last run's ended tasks are cleared\n",
                before.heapMiB, after.heapMiB, cleared.heapMiB);
    std::printf("resident memory %.1f MiB -> %.1f MiB (%.1f MiB cleared; peak after a run %.1f MiB)\n",
                before.residentMiB, after.residentMiB, cleared.residentMiB, peakMiB);
    std::printf("  resident after each run (MiB): %s\n", qPrintable(afterRuns.join(' ')));
    // Nothing stays allocated beyond a little (pictures of the rows refreshed by the run); the
    // resident size above it is the allocator's per-thread arenas, kept for reuse.
    const bool memoryBack = cleared.heapMiB <= before.heapMiB + 4;
    const bool ok = wrong == 0 && cancels == kCancels && interrupted > 0 && mostAtOnce == kParallel &&
                    folderClean && partial.isEmpty() && after.fds == settled.fds &&
                    after.threads == settled.threads && memoryBack && finished + failed == tasks.Count();
    std::printf("%s\n", ok ? "soak: every check held" : "soak: FAILED");
    return ok ? 0 : 1;
}
