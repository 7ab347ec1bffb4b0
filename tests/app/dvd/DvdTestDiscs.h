// DVD discs for the window tests, made at test time with dvdauthor and genisoimage (once per
// build folder; parallel test processes share them).
#pragma once

#include <QString>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ravel::test {

// Runs a shell command; throws with its output when it fails.
std::string RunOrThrow(const std::string& command);

// "Summer Trip": title set 1 is 4 s long (its information file's 00:00:04 is too short to
// trust), English audio and a German subpicture; title set 2 is 6.5 s (its file says
// 00:00:06), French audio. Noisy PAL pictures, so each VOB passes the 4 MiB rule.
std::string DvdDiscFolder();
// The same disc as an image with the volume label SUMMER_TRIP.
std::string DvdDiscImage();
// The disc folder with title set 1 scrambled as CSS leaves it (the PES scrambling bits of
// its video and audio packs set); title set 2 stays clear.
std::string ScrambledDvdDiscFolder();
// The first VOB file of a title set of the disc folder, and its length in seconds (ffprobe).
std::string DvdVobOf(int titleSet);
double DvdVobSeconds(int titleSet);
// A fresh folder of the running test with sparse VOB files of these names and sizes: listed
// as titles, but without information files and without a picture to read.
QString SparseDvdDisc(const std::vector<std::pair<const char*, std::uintmax_t>>& files);

} // namespace ravel::test
