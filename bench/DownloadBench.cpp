// ravel_download_bench serve FILE: serves FILE at /video.bin from the project's HTTP server on
//   127.0.0.1 and prints the port; runs until killed.
// ravel_download_bench fetch URL: downloads URL through the real main window's download worker
//   (offscreen) into its download folder and prints the transfer's wall time in seconds and
//   the bytes written.
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <cstdio>

#include "HttpServer.h"
#include "controls/Skin.h"
#include "core/TaskList.h"
#include "download/DownloadFolder.h"
#include "download/DownloadWorker.h"
#include "mainwindow/MainWindow.h"
#include "platform/AppPaths.h"

namespace {

int Serve(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return 1;
    const QByteArray data = f.readAll();
    ravel::test::THttpServer server;
    server.Route("/video.bin", [data](const ravel::test::THttpRequest& q) {
        ravel::test::THttpReply r = ravel::test::THttpReply::Ranged(q, data);
        r.PieceSize = 1 << 20;
        return r;
    });
    std::printf("%u\n", unsigned(server.Port()));
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int Fetch(const QString& url) {
    platform::SetProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
    SetSkinProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
    TMainWindow form;
    if (form.Terminated() || !MakeDownloadFolder())
        return 1;
    const QString path = FreeDownloadPath(DownloadFolder(), QStringLiteral("bench"), QStringLiteral("bin"), {});
    auto task = std::make_unique<TTask>();
    task->OutputName = QStringLiteral("bench");
    task->DownloadUrl = url;
    TDownloadWorker& worker = form.Downloads();
    QSignalSpy ended(&worker, &TDownloadWorker::Ended);
    QElapsedTimer timer;
    timer.start();
    worker.Start(std::move(task), QUrl(url), path);
    while (ended.isEmpty())
        ended.wait(60000);
    const double seconds = timer.nsecsElapsed() / 1e9;
    const bool ok = ended.front().at(1).toBool();
    std::printf("%.3f %lld\n", seconds, ok ? QFileInfo(path).size() : -1LL);
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("serve"))
        return Serve(args[2]);
    if (args.size() == 3 && args[1] == QLatin1String("fetch"))
        return Fetch(args[2]);
    std::fprintf(stderr, "usage: ravel_download_bench serve FILE | fetch URL\n");
    return 2;
}
