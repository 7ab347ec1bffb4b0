// ravelstone-cli: converts files with the converter's profiles from the command line, through
// the same catalogue, argument builder and encoder component as the window.
//   ravelstone-cli [OPTIONS] FILE...     (ravelstone-cli --help lists the options)
#include <QGuiApplication>
#include <cstdio>

#include "CliOptions.h"
#include "CliReport.h"
#include "CliRun.h"
#include "platform/Console.h"
#include "ravel/Synchronize.h"

int main(int argc, char** argv) {
    // Subtitles are drawn with the toolkit's fonts, which need a (windowless) GUI application.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Ravelstone"));
    QCoreApplication::setApplicationVersion(QStringLiteral(RAVEL_VERSION));

    TCliOptions options;
    QString error;
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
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

    ravel::SetMainThread();
    platform::OnInterrupt(RequestCliStop);
    const TCliReport::TMode mode = options.json                   ? TCliReport::Json
                                   : platform::IsTerminal(stdout) ? TCliReport::Terminal
                                                                  : TCliReport::Plain;
    TCliReport report(mode, stdout);
    TCliRun run(options, report);
    return run.Run();
}
