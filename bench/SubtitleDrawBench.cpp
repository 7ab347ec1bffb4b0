// Drawing subtitles into frames the way the conversion's video hook does: a long cue list
// (a feature film's worth), 32-bit 1280x720 frames at 25 fps, text active on about half of
// them. Prints the frames drawn and the mean microseconds per frame.
//   ravel_subtitle_draw_bench FRAMES
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "subtitles/SubtitleDraw.h"
#include "subtitles/SubtitleReader.h"

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 5000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList srt;
    // 2000 cues of two lines, 2 s on and 2 s off, over 8000 s.
    for (int i = 0; i < 2000; ++i) {
        const int s = i * 4;
        srt << QString::number(i + 1)
            << QString::asprintf("%02d:%02d:%02d,000 --> %02d:%02d:%02d,000", s / 3600, s / 60 % 60, s % 60,
                                 (s + 2) / 3600, (s + 2) / 60 % 60, (s + 2) % 60)
            << QStringLiteral("Line %1 of the film, with some words").arg(i) << QStringLiteral("你好，第二行")
            << "";
    }
    TTask task;
    task.SubtitleCues = std::make_unique<TSubtitleCueList>();
    if (!ParseSubRip(srt, *task.SubtitleCues))
        return 1;
    ravel::TEngineBitmap frame;
    frame.Allocate(1280, 720, 32);
    int drawn = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
        // Frames spread over the whole film, so every part of the list is looked up.
        const qint64 pts = qint64(f) * 1370000 % 8000000000LL;
        drawn += DrawTaskSubtitles(task, frame, pts) ? 1 : 0;
    }
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d %d %.1f\n", frames, drawn, us / frames);
    return drawn > 0 ? 0 : 1;
}
