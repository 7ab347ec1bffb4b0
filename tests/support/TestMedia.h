// Test fixtures made at test time with the ffmpeg tool, and ffprobe as the oracle.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace ravel::test {

// Runs a shell command and returns what it printed on stdout; *exitCode gets its status.
std::string RunCommand(const std::string& command, int* exitCode = nullptr);

// Path of a media file made once (safe across parallel test processes) under the build
// tree's test-media folder: "ffmpeg -y <ffmpegArgs> <path>". Fails the test when the tool fails.
std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs);

// Path of a fixture file or folder made once (safe across parallel test processes) under the
// test-media folder: make writes it at the temporary path it is given, which then takes the name.
std::string MakeFixture(const std::string& name,
                        const std::function<void(const std::filesystem::path&)>& make);

// ffprobe -v error [-select_streams S] -show_entries E -of default=nw=1:nk=1 FILE, trimmed.
std::string Probe(const std::string& file, const std::string& showEntries,
                  const std::string& selectStreams = "");

// A fresh, empty folder for one test (ends in "/").
std::string FreshDir(const std::string& name);

// Single-quotes a string for the shell.
std::string ShellQuote(const std::string& s);

} // namespace ravel::test
