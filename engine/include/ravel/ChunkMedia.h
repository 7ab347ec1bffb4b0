// What the chunked conversion of one long file needs from the media libraries: where the
// source's video may be cut without a frame lost or doubled, and the join of the encoded
// pieces with the separately converted audio by stream copy.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ravel {

// A key frame a piece may start on: every frame before it in decode order shows earlier, and
// none after it shows earlier (no leading pictures reach back over it).
struct TCutPoint {
    std::int64_t Pts = 0;    // in the stream's time base
    std::int64_t TimeUs = 0; // from the first frame
    std::int64_t Frame = 0;  // frames shown before it
};

struct TKeyFrameIndex {
    int TimeBaseNum = 0, TimeBaseDen = 1; // of the video stream
    std::int64_t FirstPts = 0;            // the earliest frame
    std::int64_t FileStartUs = 0;         // the container's start time (what "-ss" counts from)
    std::int64_t FrameCount = 0;
    std::int64_t DurationUs = 0;       // first frame to the end of the last
    std::vector<TCutPoint> Cuts;       // in order, the first frame's own key frame excluded
};

// Reads the video packets of file (demuxing only, no decoding). False with error when the file
// cannot be read or its video has packets without timestamps (it cannot be cut then).
bool ReadKeyFrameIndex(const std::string& file, TKeyFrameIndex& index, std::string& error);

// One encoded piece for JoinChunks: its file and where its first frame shows in the source
// (StartPts in the index's time base).
struct TChunkPiece {
    std::string File;
    std::int64_t StartPts = 0;
};

// Writes output (its container guessed from the name formatFrom, or output's when empty) with the video
// of the pieces one after another, each shifted so that it starts where it started in the
// source relative to the first, and every stream of rest (the audio, subtitles and metadata of
// the whole file; empty for none) as it is. False with error when a piece's video differs from
// the first's (another codec, size or header) or its timestamps would not follow on; whatever
// was written is then removed, as it is when stop becomes true (error "stopped").
// afterFirstPicture false: the first piece starts between two source pictures (a trim), so the
// others are moved by their distance from its StartPts alone, each keeping its own start.
bool JoinChunks(const std::vector<TChunkPiece>& pieces, int timeBaseNum, int timeBaseDen, const std::string& rest,
                const std::string& output, const std::string& formatFrom, std::string& error,
                const std::atomic<bool>* stop = nullptr, bool afterFirstPicture = true);

} // namespace ravel
