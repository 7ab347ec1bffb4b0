// Settings reads from a large Se001.ini (9 MB, 200 000 sections): the first read parses the
// file, the later ones find it unchanged. Prints the time of the first read and the mean of
// the next 200, then of a read right after a write.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <cstdio>

#include "platform/IniFile.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const QString file = dir + "/Se001.ini";
    QByteArray text = "[Setup]\nOutputDIR=/home/user/Videos/\nSound=1\n";
    for (int i = 0; text.size() < 9 * 1024 * 1024; ++i)
        text += "[Save_" + QByteArray::number(i) + "]\nName=profile " + QByteArray::number(i) +
                "\nIndex=3\nFrame_Rate=29.97\n";
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return 1;
    f.close();
    // Settle the file's times as a file written at an earlier start would have them.
    QThread::msleep(2100);

    QElapsedTimer t;
    t.start();
    platform::IniReadString(file, "Setup", "OutputDIR");
    const double first = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    for (int i = 0; i < 200; ++i)
        platform::IniReadString(file, "Setup", i % 2 ? "Sound" : "OutputDIR");
    const double later = double(t.nsecsElapsed()) / 1e6 / 200;
    platform::IniWriteString(file, "Setup", "Sound", "0");
    t.restart();
    for (int i = 0; i < 20; ++i)
        platform::IniReadString(file, "Setup", "Sound");
    const double afterWrite = double(t.nsecsElapsed()) / 1e6 / 20;
    std::printf(
        "file %.1f MB: first read %.1f ms, later reads %.3f ms each, reads after a write %.3f ms each\n",
        text.size() / 1048576.0, first, later, afterWrite);
    return 0;
}
