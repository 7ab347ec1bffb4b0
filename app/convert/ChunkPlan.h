// Where one long conversion is cut into pieces that encode at the same time: at clean key
// frames of the source, into pieces of about equal length, and which tasks may be cut at all.
#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

#include "ravel/ChunkMedia.h"
#include "ravel/FFEncode.h"

struct TTask;

// One piece: the source frames [Frame, Frame + Frames), starting at StartPts.
struct TChunk {
    qint64 StartPts = 0; // source video time base
    qint64 StartUs = 0;  // from the first frame (of a trimmed plan: from the trim's start)
    qint64 Frame = 0;
    qint64 Frames = 0;
    qint64 DurationUs = 0;
    // Where its first picture shows in the whole conversion's output, and what the whole
    // conversion's decoded pictures are ahead of the piece's: what its hooks add to their times.
    qint64 OutputUs = 0, InputUs = 0;
};

struct TChunkPlan {
    int TimeBaseNum = 0, TimeBaseDen = 1;
    qint64 FileStartUs = 0;
    std::vector<TChunk> Chunks;
    // A trimmed conversion's stretch of the source ("-ss" and where it ends, from the container's
    // start); TrimStartUs < 0 for a whole file. Its first piece starts at the trim (and its
    // StartPts is where the source would have had to start for the join to place the others).
    qint64 TrimStartUs = -1, TrimEndUs = 0;
    qint64 LastPieceUs = 0; // how long the last piece of a trimmed plan runs
    bool Trimmed() const { return TrimStartUs >= 0; }
    bool Usable() const { return Chunks.size() >= 2; }
    // The input's "-ss" of a piece, in seconds from the container's start; rounded up to the
    // microsecond so the seek can never land on the key frame before.
    QString SeekText(const TChunk& chunk) const;
    qint64 SeekUs(const TChunk& chunk) const { return SeekUs(chunk.StartPts); } // in microseconds
    qint64 SeekUs(qint64 startPts) const;
    // A whole file's pieces: each shows where it starts, and decodes from its seek.
    void SetShifts();
    // One line per piece ("frame frames pts"); FromText refuses a text that does not cover
    // exactly frameCount frames from frame 0.
    QString ToText() const;
    static bool FromText(const QString& text, const ravel::TKeyFrameIndex& index, TChunkPlan& plan,
                         qint64 tickUs = 0);
};

// The setting's values: 0 automatic, 1 off, n > 1 that many pieces.
inline constexpr int kChunksAuto = 0;
inline constexpr int kChunksOff = 1;

// Pieces of about durationUs / wanted each, cut at the index's clean key frames nearest to the
// even split; two cuts are at least minChunkUs apart. Fewer (or none: not Usable) when the
// source has too few clean key frames.
// tickUs: the output container's time step (an MKV's millisecond), 0 for one that takes the
// pictures' own; a piece must start a whole number of steps after the first, else the join's
// rounding would move its pictures off the whole conversion's times.
TChunkPlan PlanChunks(const ravel::TKeyFrameIndex& index, int wanted, qint64 minChunkUs, qint64 tickUs = 0);
// The same for the stretch from startUs to endUs (from the container's start) of a source of
// frameRate frames a second. The whole conversion counts its output in frames from the trim, so
// only a source whose frames are a whole number of time-base units apart and whose cuts fall on
// whole microseconds is cut; else the plan is not Usable.
TChunkPlan PlanTrimmedChunks(const ravel::TKeyFrameIndex& index, int wanted, qint64 minChunkUs, qint64 startUs,
                             qint64 endUs, double frameRate, qint64 tickUs = 0);

// How many pieces a task of durationUs gets: setting is the stored choice; cores the machine's;
// tasksAtOnce what else runs beside it. 0 when it converts whole: automatic mode cuts a source
// of at least minSourceUs only where one encoder leaves cores idle (it keeps about four busy).
int ChunkCount(int setting, qint64 durationUs, int cores, int tasksAtOnce, qint64 minSourceUs);

// Empty when the task, converted with these output options (their file names the container),
// can be cut and joined by stream copy; else why not. drawsInput, drawsOutput: the pieces can
// draw what the input or output hook draws.
QString WhyNotChunked(const TTask& task, const ravel::TOutputOptions& out, bool drawsInput = false,
                      bool drawsOutput = false);

// Encoder tasks at once and threads per encoder for a chunked conversion on this many cores.
int ChunkParallel(int cores);
int ChunkThreads(int cores);
