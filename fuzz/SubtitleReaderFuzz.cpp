// libFuzzer target of the subtitle reader: any bytes as a SubRip file (first byte even) or a
// script (odd), through decoding, line splitting, parsing and tag removal.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

#include "subtitles/SubtitleReader.h"
#include "subtitles/SubtitleText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
    const bool subRip = (data[0] & 1) == 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QStringList lines = SplitSubtitleLines(DecodeSubtitleBytes(bytes, "GB18030"));
    TSubtitleCueList cues;
    if (subRip)
        ParseSubRip(lines, cues);
    else
        ParseSubStation(lines, cues);
    for (const QString& line : lines) {
        ParseCueTime(line);
        StripOverrideTags(line);
    }
    return 0;
}
