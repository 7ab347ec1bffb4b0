// Pieces of the decoder's description text, shared by its sources and tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

namespace ravel {

// "%.2f GB" above 2^30 bytes, "%.2f MB" above 2^20, "%.2f KB" above 1024, else "%d Byte".
std::string FormatFileSize(std::int64_t bytes);
// "%.2d:%.2d:%.2d.%.3d" of us + 5000 (rounded to the millisecond), "N/A" for AV_NOPTS_VALUE.
std::string FormatDurationUs(std::int64_t us);
// Seconds as "%d.%.6d", with a "-" in front of negative times.
std::string FormatSecondsUs(std::int64_t us);
// ", %3.2f unit", ", %1.0f unit" or ", %1.0fk unit" by how round value is.
std::string FormatRate(double value, const char* unit);
// The metadata lines under prefix; nothing when dict is empty or holds only "language".
void AppendMetadataBlock(std::vector<std::string>& lines, const AVDictionary* dict,
                         const std::string& prefix);
// The decoder's name and long name for the stream's codec, else what its tag says.
std::string CodecDescription(AVStream* st);

} // namespace ravel
