// The settings reader on any bytes: the text read is written back unchanged in meaning, a key
// set is found again and leaves the other sections, and the file layer reads and writes the
// same bytes through its cache and temporary files.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "platform/IniFile.h"
#include "platform/IniText.h"
#include <unistd.h>

using namespace platform;

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

bool SameMeaning(const ini::TIniText& a, const ini::TIniText& b) {
    if (a.lines.size() != b.lines.size())
        return false;
    for (std::size_t i = 0; i < a.lines.size(); ++i)
        if (a.lines[i].kind != b.lines[i].kind || a.lines[i].name != b.lines[i].name ||
            a.lines[i].value != b.lines[i].value)
            return false;
    return true;
}

QString WorkFile() {
    static const QString file = [] {
        // memory-backed when there is such a folder: a write per input syncs its file
        const QString base = QDir("/dev/shm").exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
        static const QString dir = base + "/ravel-fuzz-ini-" + QString::number(::getpid());
        QDir().mkpath(dir);
        std::atexit([] { QDir(dir).removeRecursively(); });
        return dir + "/Se001.ini";
    }();
    return file;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const ini::TIniText text = ini::Parse(bytes);
    const QByteArray written = ini::Serialize(text);
    Check(SameMeaning(ini::Parse(written), text));
    Check(ini::Serialize(ini::Parse(written)) == written);
    for (const ini::TIniLine& line : text.lines) {
        int n = 0;
        ini::ParseProfileInt(line.value, n);
    }

    const QStringList before = ini::Sections(text);
    ini::TIniText changed = text;
    ini::SetKey(changed, "Setup", "FuzzKey", "a value");
    QString value;
    Check(ini::Lookup(changed, "setup", "fuzzkey", value) && value == "a value");
    for (const QString& s : before)
        Check(ini::Sections(changed).contains(s, Qt::CaseInsensitive));
    ini::EraseKey(changed, "Setup", "FuzzKey");
    ini::EraseSection(changed, "Setup");

    // The file layer: what is read is what the text says; a write keeps every other key.
    const QString file = WorkFile();
    QFile f(file);
    Check(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size());
    f.close();
    QString expected;
    const bool found = ini::Lookup(text, "Setup", "Date", expected);
    Check(IniReadString(file, "Setup", "Date", "\x01") == (found ? expected : QString("\x01")));
    Check(IniWriteString(file, "Setup", "FuzzKey", "1"));
    Check(IniReadInt(file, "Setup", "FuzzKey", 0) == 1);
    for (const QString& s : before)
        Check(IniSections(file).contains(s, Qt::CaseInsensitive));
    return 0;
}
