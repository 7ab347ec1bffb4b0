// ravelstone-cli: converts files with the converter's profiles from the command line, through
// the same catalogue, argument builder and encoder component as the window.
//   ravelstone-cli [OPTIONS] FILE...     (ravelstone-cli --help lists the options)
#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include "CliOptions.h"
#include "CliReport.h"
#include "CliRun.h"
#include "platform/Console.h"
#include "ravel/Synchronize.h"

int main(int argc, char** argv) {
    TCliOptions options;
    QString error;
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    switch (ParseCliOptions(args, options, error)) {
    case TCliParse::Help:
        std::printf("%s", CliUsage().toLocal8Bit().constData());
        return kCliOk;
    case TCliParse::Version:
        std::printf("ravelstone-cli %s\n", RAVEL_VERSION);
        return kCliOk;
    case TCliParse::Error:
        std::fprintf(stderr, "ravelstone-cli: %s\nTry 'ravelstone-cli --help' for the options.\n",
                     error.toLocal8Bit().constData());
        return kCliUsage;
    case TCliParse::Run:
        break;
    }

    // Subtitles are drawn with the toolkit's fonts, which need a (windowless) GUI application.
    std::unique_ptr<QCoreApplication> app;
    if (options.subtitle.isEmpty()) {
        app = std::make_unique<QCoreApplication>(argc, argv);
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("Ravelstone"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RAVEL_VERSION));

    ravel::SetMainThread();
    platform::OnInterrupt(RequestCliStop);
    const TCliReport::TMode mode = options.quiet                  ? TCliReport::Quiet
                                   : options.json                 ? TCliReport::Json
                                   : platform::IsTerminal(stdout) ? TCliReport::Terminal
                                                                  : TCliReport::Plain;
    TCliReport report(mode, stdout);
    TCliRun run(options, report);
    return run.Run();
}
