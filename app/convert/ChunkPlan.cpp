#include "convert/ChunkPlan.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

#include "convert/EncoderArgs.h"
#include "core/Task.h"

namespace {

// The encoder warms up and settles its rate at the start of every piece: shorter pieces cost
// size and quality for little gain.
constexpr qint64 kShortestAutoPieceUs = 10 * 1000000LL;
constexpr int kCoresPerEncoder = 4;

qint64 CeilDiv(qint64 a, qint64 b) {
    return a >= 0 ? (a + b - 1) / b : -((-a) / b);
}

// A time of `units` in the time base num/den is a whole number of steps of tickUs.
bool WholeTicks(qint64 units, qint64 num, qint64 den, qint64 tickUs) {
    if (tickUs <= 0)
        return true;
    if (units < 0 || num <= 0 || den <= 0 || units > std::numeric_limits<qint64>::max() / 4 / (num * 1000000LL) ||
        den > std::numeric_limits<qint64>::max() / 4 / tickUs)
        return false;
    return (units * num * 1000000LL) % (den * tickUs) == 0;
}

} // namespace

QString TChunkPlan::SeekText(const TChunk& chunk) const {
    return QString::number(double(SeekUs(chunk)) / 1e6, 'f', 6);
}

void TChunkPlan::SetShifts() {
    for (TChunk& c : Chunks) {
        c.OutputUs = c.StartUs;
        c.InputUs = c.Frame > 0 ? SeekUs(c) : 0;
    }
}

qint64 TChunkPlan::SeekUs(qint64 startPts) const {
    return std::max<qint64>(0, CeilDiv(startPts * TimeBaseNum * 1000000LL, TimeBaseDen) - FileStartUs);
}

QString TChunkPlan::ToText() const {
    QStringList lines;
    for (const TChunk& c : Chunks)
        lines << QStringLiteral("%1 %2 %3").arg(c.Frame).arg(c.Frames).arg(c.StartPts);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

bool TChunkPlan::FromText(const QString& text, const ravel::TKeyFrameIndex& index, TChunkPlan& plan,
                          qint64 tickUs) {
    TChunkPlan p;
    p.TimeBaseNum = index.TimeBaseNum;
    p.TimeBaseDen = index.TimeBaseDen;
    p.FileStartUs = index.FileStartUs;
    qint64 next = 0;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char(' '));
        bool ok1 = false, ok2 = false, ok3 = false;
        if (f.size() != 3)
            return false;
        TChunk c;
        c.Frame = f[0].toLongLong(&ok1);
        c.Frames = f[1].toLongLong(&ok2);
        c.StartPts = f[2].toLongLong(&ok3);
        if (!ok1 || !ok2 || !ok3 || c.Frame != next || c.Frames <= 0)
            return false;
        // Each start must still be one of the source's clean cuts (or its first frame).
        if (c.Frame == 0) {
            if (c.StartPts != index.FirstPts)
                return false;
        } else {
            const auto cut = std::find_if(index.Cuts.begin(), index.Cuts.end(),
                                          [&](const ravel::TCutPoint& k) { return k.Frame == c.Frame; });
            if (cut == index.Cuts.end() || cut->Pts != c.StartPts ||
                !WholeTicks(cut->Pts - index.FirstPts, index.TimeBaseNum, index.TimeBaseDen, tickUs))
                return false;
            c.StartUs = cut->TimeUs;
        }
        next = c.Frame + c.Frames;
        p.Chunks.push_back(c);
    }
    if (next != index.FrameCount || p.Chunks.size() < 2)
        return false;
    for (size_t i = 0; i < p.Chunks.size(); ++i)
        p.Chunks[i].DurationUs =
            (i + 1 < p.Chunks.size() ? p.Chunks[i + 1].StartUs : index.DurationUs) - p.Chunks[i].StartUs;
    p.SetShifts();
    plan = std::move(p);
    return true;
}

TChunkPlan PlanChunks(const ravel::TKeyFrameIndex& index, int wanted, qint64 minChunkUs, qint64 tickUs) {
    TChunkPlan plan;
    plan.TimeBaseNum = index.TimeBaseNum;
    plan.TimeBaseDen = index.TimeBaseDen;
    plan.FileStartUs = index.FileStartUs;
    if (wanted < 2 || index.Cuts.empty() || index.DurationUs <= 0)
        return plan;
    std::vector<const ravel::TCutPoint*> cuts;
    qint64 last = 0;
    size_t from = 0;
    for (int k = 1; k < wanted; ++k) {
        const qint64 target = index.DurationUs * k / wanted;
        // The clean cut nearest the even split, after the one taken before.
        const ravel::TCutPoint* best = nullptr;
        for (size_t i = from; i < index.Cuts.size(); ++i) {
            const ravel::TCutPoint& c = index.Cuts[i];
            if (c.TimeUs - last < minChunkUs || index.DurationUs - c.TimeUs < minChunkUs ||
                !WholeTicks(c.Pts - index.FirstPts, index.TimeBaseNum, index.TimeBaseDen, tickUs))
                continue;
            if (!best || std::llabs(c.TimeUs - target) < std::llabs(best->TimeUs - target))
                best = &c;
            if (c.TimeUs > target)
                break;
        }
        if (!best)
            continue;
        cuts.push_back(best);
        last = best->TimeUs;
        from = size_t(best - index.Cuts.data()) + 1;
    }
    if (cuts.empty())
        return plan;
    plan.Chunks.push_back({index.FirstPts, 0, 0, 0, 0, 0, 0});
    for (const ravel::TCutPoint* c : cuts)
        plan.Chunks.push_back({c->Pts, c->TimeUs, c->Frame, 0, 0, 0, 0});
    for (size_t i = 0; i < plan.Chunks.size(); ++i) {
        const bool lastChunk = i + 1 == plan.Chunks.size();
        TChunk& c = plan.Chunks[i];
        c.Frames = (lastChunk ? index.FrameCount : plan.Chunks[i + 1].Frame) - c.Frame;
        c.DurationUs = (lastChunk ? index.DurationUs : plan.Chunks[i + 1].StartUs) - c.StartUs;
    }
    plan.SetShifts();
    return plan;
}

TChunkPlan PlanTrimmedChunks(const ravel::TKeyFrameIndex& index, int wanted, qint64 minChunkUs, qint64 startUs,
                             qint64 endUs, double frameRate, qint64 tickUs) {
    TChunkPlan plan;
    plan.TimeBaseNum = index.TimeBaseNum;
    plan.TimeBaseDen = index.TimeBaseDen;
    plan.FileStartUs = index.FileStartUs;
    plan.TrimStartUs = std::max<qint64>(0, startUs);
    plan.TrimEndUs = endUs;
    const qint64 num = index.TimeBaseNum, den = index.TimeBaseDen;
    if (wanted < 2 || frameRate <= 0 || endUs <= plan.TrimStartUs || num <= 0 || den <= 0)
        return plan;
    const double units = double(den) / (double(num) * frameRate);
    const qint64 frame = std::llround(units); // one frame's length in the time base
    if (frame <= 0 || std::fabs(units - double(frame)) > 1e-6 * units)
        return plan;
    // The sums below count microseconds times the time base: refused where they could overflow.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 4;
    if (num > kLimit / (frame * 1000000LL) || std::max<qint64>(0, index.FileStartUs) + endUs > kLimit / den)
        return plan;
    auto fits = [&](qint64 pts) { return pts >= 0 && pts <= kLimit / (num * 1000000LL); };
    auto exactUs = [&](qint64 pts) { return (pts * num * 1000000LL) % den == 0; };
    // The whole conversion shows the picture at a cut where its time from the trim, counted in
    // frames and rounded half up, puts it (as frame-rate and frame-timed containers alike do).
    auto framesBefore = [&](qint64 pts) {
        const qint64 n = pts * num * 1000000LL - (plan.TrimStartUs + index.FileStartUs) * den;
        const qint64 d = frame * num * 1000000LL;
        return (2 * n + d) / (2 * d);
    };
    std::vector<const ravel::TCutPoint*> cuts;
    qint64 last = plan.TrimStartUs;
    const qint64 length = endUs - plan.TrimStartUs;
    for (int k = 1; k < wanted; ++k) {
        const qint64 target = plan.TrimStartUs + length * k / wanted;
        const ravel::TCutPoint* best = nullptr;
        qint64 bestUs = 0;
        for (const ravel::TCutPoint& c : index.Cuts) {
            if (!fits(c.Pts))
                continue;
            const qint64 at = plan.SeekUs(c.Pts);
            if (at - last < minChunkUs || endUs - at < minChunkUs || !exactUs(c.Pts) ||
                (!cuts.empty() && (c.Pts - cuts.front()->Pts) % frame != 0) ||
                !WholeTicks(framesBefore(c.Pts) * frame, num, den, tickUs))
                continue;
            if (!best || std::llabs(at - target) < std::llabs(bestUs - target)) {
                best = &c;
                bestUs = at;
            }
            if (at > target)
                break;
        }
        if (!best)
            continue;
        cuts.push_back(best);
        last = bestUs;
    }
    if (cuts.empty())
        return plan;
    const qint64 firstShift = framesBefore(cuts.front()->Pts) * frame;
    plan.Chunks.push_back({cuts.front()->Pts - firstShift, 0, 0, 0, 0, 0, 0});
    for (const ravel::TCutPoint* c : cuts) {
        const qint64 at = plan.SeekUs(c->Pts);
        const qint64 shift = c->Pts - plan.Chunks.front().StartPts;
        plan.Chunks.push_back({c->Pts, at - plan.TrimStartUs, c->Frame, 0, 0,
                               shift * num * 1000000LL / den, at - plan.TrimStartUs});
    }
    for (size_t i = 0; i < plan.Chunks.size(); ++i) {
        const bool lastChunk = i + 1 == plan.Chunks.size();
        TChunk& c = plan.Chunks[i];
        // Frames name the piece's file; the piece itself ends by time.
        c.Frames = std::max<qint64>(1, (lastChunk ? index.FrameCount : plan.Chunks[i + 1].Frame) - c.Frame);
        c.DurationUs = (lastChunk ? length : plan.Chunks[i + 1].StartUs) - c.StartUs;
    }
    // The whole conversion keeps a picture while both its time from the trim and that time
    // counted in frames stay before the trim's end. The last piece ends at its first picture
    // that misses either (its own times are whole frames), floored to the microsecond.
    const TChunk& lastPiece = plan.Chunks.back();
    const qint64 frameScaled = frame * num * 1000000LL; // microseconds times den
    const qint64 fromTrim = lastPiece.StartUs * den;
    const qint64 counted = (lastPiece.StartPts - plan.Chunks.front().StartPts) * num * 1000000LL;
    const qint64 room = length * den - std::max(fromTrim, counted);
    const qint64 pictures = room <= 0 ? 0 : (room + frameScaled - 1) / frameScaled;
    plan.LastPieceUs = pictures * frameScaled / den;
    return plan;
}

int ChunkCount(int setting, qint64 durationUs, int cores, int tasksAtOnce, qint64 minSourceUs) {
    if (setting == kChunksOff)
        return 0;
    if (setting > kChunksOff)
        return setting;
    const int free = cores - kCoresPerEncoder * std::max(0, tasksAtOnce - 1);
    if (durationUs < minSourceUs || free <= kCoresPerEncoder)
        return 0;
    // Twice the free cores, so a slow piece at the end leaves no core waiting long.
    const qint64 byLength = durationUs / kShortestAutoPieceUs;
    const int n = int(std::min<qint64>(2LL * free, byLength));
    return n >= 2 ? n : 0;
}

QString WhyNotChunked(const TTask& task, const ravel::TOutputOptions& out, bool drawsInput, bool drawsOutput) {
    const QString options = QLatin1Char(' ') + QString::fromStdString(out.Options) + QLatin1Char(' ');
    QString file = QString::fromStdString(out.FileName);
    if (!FinalNameOf(file).isEmpty())
        file = FinalNameOf(file);
    const QString ext = QFileInfo(file).suffix().toLower();
    if (task.Merged || !task.Parts.empty() || !task.DvdVobPath.isEmpty())
        return QStringLiteral("merged tasks and DVD titles convert whole");
    if (task.VideoStreamCount < 1 || task.Out.Width + task.Out.Height == 0)
        return QStringLiteral("no video to cut");
    if (options.contains(QLatin1String(" -c:v copy ")) || options.contains(QLatin1String(" -vcodec copy ")))
        return QStringLiteral("the video is copied");
    // The hooks' drawing knows only the picture and its time, which a piece can give.
    if ((out.VideoInputHook && !drawsInput) || (out.VideoOutputHook && !drawsOutput) || out.FrameInputHook ||
        out.FrameOutputHook || out.Join)
        return QStringLiteral("frames are drawn into by the program");
    // Containers whose pieces keep their own timestamps and join by copy.
    static const QStringList joinable = {QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("mov"),
                                         QStringLiteral("mkv"), QStringLiteral("webm")};
    if (!joinable.contains(ext))
        return QStringLiteral("the container cannot be joined by copy");
    // Filters that change the frames' count or times would move the cuts.
    for (const char* f :
         {"fps=", "setpts", "framerate", "minterpolate", "tinterlace", "select", "yadif=1", "-vsync", "-ss "})
        if (options.contains(QLatin1String(f)))
            return QStringLiteral("the options change the frames' times");
    // Two passes run per piece on statistics of its own, which the builder's log name allows.
    ravel::TOutputOptions first;
    if (options.contains(QLatin1String(" -pass ")) && !BuildFirstPass(out, first))
        return QStringLiteral("a pass without its statistics file");
    // Another frame rate adds or drops frames: the pieces' frame counts would no longer hold.
    const double rate = ReadRateValues(QString::fromStdString(out.Options)).FrameRate;
    if (rate > 0 && (task.SrcFrameRate <= 0 || std::fabs(rate - task.SrcFrameRate) > 0.001 * rate))
        return QStringLiteral("the frame rate changes");
    return {};
}

int ChunkParallel(int cores) {
    return std::max(2, cores);
}

int ChunkThreads(int cores) {
    return cores >= 8 ? 2 : 1;
}
