// ravel_chunks_bench whole|N SOURCE OUTPUT OPTIONS: converts SOURCE with the output option
// string OPTIONS, either whole as one encoder task or in N pieces at once joined by stream copy
// (0: as many as the automatic setting picks for this machine), and prints the wall time in
// seconds. The pieces' working folder is emptied first, so nothing is reused.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <cstdio>

#include "convert/ChunkPlan.h"
#include "convert/ChunkRun.h"
#include "ravel/FFEncode.h"
#include "ravel/FFLoad.h"
#include "ravel/Synchronize.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: ravel_chunks_bench whole|N SOURCE OUTPUT OPTIONS\n");
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const std::string source = argv[2], output = argv[3], options = argv[4];
    if (!ravel::FFLoader().LoadLibs(ravel::EncoderLibs)) {
        std::fprintf(stderr, "%s\n", ravel::FFLoader().LastErrorMessage().c_str());
        return 1;
    }
    QElapsedTimer clock;
    if (mode == QLatin1String("whole")) {
        // The time of a whole run includes creating the encoder and adding the task.
        clock.start();
        ravel::TFFEncoder encoder;
        ravel::TOutputOptions out;
        out.Options = options;
        const int task = encoder.AddTask(source);
        // Both calls report failure with a negative value.
        if (task < 0 || encoder.SetOutput(task, output, &out) < 0) {
            std::fprintf(stderr, "%s\n", encoder.LastErrorMessage().c_str());
            return 1;
        }
        encoder.StartTask(0);
        std::printf("%.3f\n", clock.elapsed() / 1000.0);
        return 0;
    }
    const QString work = QDir::tempPath() + QStringLiteral("/ravel-chunks-bench/");
    // Emptied before the clock starts, so deleting old pieces is not timed.
    QDir(work).removeRecursively();
    clock.start();
    const int cores = std::max(1, QThread::idealThreadCount());
    TChunkRun::TSetup setup;
    setup.In.FileName = source;
    setup.Out.FileName = output;
    setup.Out.Options = options;
    setup.WorkFolder = work;
    setup.Parallel = ChunkParallel(cores);
    setup.Threads = ChunkThreads(cores);
    // "4" asks for four pieces; "0", or text that is no number, gives 0 and leads to the automatic
    // count below.
    setup.Wanted = mode.toInt();
    // Ten seconds in microseconds.
    setup.MinChunkUs = 10 * 1000000LL;
    ravel::TKeyFrameIndex index;
    std::string error;
    // Only the automatic count needs the source's duration here, so this reading of the index adds
    // to its measured time and not to that of a fixed count.
    if (setup.Wanted <= 0) {
        if (!ravel::ReadKeyFrameIndex(source, index, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        setup.Wanted = ChunkCount(kChunksAuto, index.DurationUs, cores, 1, 0);
    }
    TChunkRun run;
    QString why;
    // A source that cannot be cut ends the bench with 1; no whole conversion is timed in its
    // place.
    if (!run.Prepare(setup, why)) {
        std::fprintf(stderr, "not cut: %s\n", why.toLocal8Bit().constData());
        return 1;
    }
    bool ended = false, ok = false;
    QString failure;
    // Set before Start, so that an early end is not lost. It writes the locals above by reference,
    // and the loop below waits on ended.
    run.OnFinished = [&](bool success, const QString& e) {
        ended = true;
        ok = success;
        failure = e;
    };
    if (!run.Start(failure)) {
        std::fprintf(stderr, "%s\n", failure.toLocal8Bit().constData());
        return 1;
    }
    // No Qt event loop runs here; this thread keeps calling CheckSynchronize until OnFinished has
    // set ended.
    while (!ended)
        ravel::CheckSynchronize(50);
    if (!ok) {
        std::fprintf(stderr, "%s\n", failure.toLocal8Bit().constData());
        return 1;
    }
    // Measured from before the planning until OnFinished has reported the end.
    std::printf("%.3f\n", clock.elapsed() / 1000.0);
    // Goes to stderr, so stdout holds just the seconds in both modes.
    std::fprintf(stderr, "%zu pieces, %d tasks at once, %d threads each\n", run.Plan().Chunks.size(), setup.Parallel,
                 setup.Threads);
    return 0;
}
