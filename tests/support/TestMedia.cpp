/*
 * Runs shell commands for the tests and keeps the fixture files they produce. MakeMedia and
 * MakeFixture build a file under a temporary name while holding a per-name lock, then rename it
 * into place, so later calls and other processes find it finished. Probe and MakeMedia go through
 * RunCommand, with paths passed through ShellQuote. Fixtures stay in the media folder between
 * runs, while FreshDir empties its folder on each call.
 */
#include "TestMedia.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace ravel::test {

// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string RunCommand(const std::string& command, int* exitCode) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        throw std::runtime_error("cannot run: " + command);
    std::array<char, 4096> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0)
        out.append(buf.data(), n);
    int status = ::pclose(p);
    // A command ended by a signal has no exit status and is reported as -1.
    if (exitCode)
        *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string MakeFixture(const std::string& name, const std::function<void(const fs::path&)>& make) {
    const fs::path dir = RAVEL_TEST_MEDIA_DIR;
    fs::create_directories(dir);
    const fs::path target = dir / name;
    const int fd = ::open((dir / (name + ".lock")).c_str(), O_CREAT | O_RDWR, 0644);
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    try {
        // Checked only after taking the lock: a process that waited for another maker finds the
        // finished file here and skips the work.
        if (!fs::exists(target)) {
            const fs::path tmp = dir / ("tmp-" + std::to_string(::getpid()) + "-" + name);
            fs::remove_all(tmp);
            make(tmp);
            // Both names are in one folder, so the rename is a single step and the target name
            // never shows a half-made fixture.
            fs::rename(tmp, target);
        }
    } catch (...) {
        // Closing the descriptor releases the lock, so a waiting process can try in its turn.
        if (fd >= 0)
            ::close(fd);
        throw;
    }
    if (fd >= 0)
        ::close(fd);
    return target.string();
}

// The name alone decides whether a file is reused. Changed ffmpegArgs under an old name still
// return the old file, so give it a new name or clear the folder.
std::string MakeMedia(const std::string& name, const std::string& ffmpegArgs) {
    fs::path dir = RAVEL_TEST_MEDIA_DIR;
    fs::create_directories(dir);
    fs::path target = dir / name;
    // One maker at a time per file: parallel ctest processes share the folder.
    std::string lockPath = (dir / (name + ".lock")).string();
    int fd = ::open(lockPath.c_str(), O_CREAT | O_RDWR, 0644);
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    if (!fs::exists(target)) {
        // The name comes last to keep its extension, from which ffmpeg picks the container.
        fs::path tmp = dir / ("tmp-" + std::to_string(::getpid()) + "-" + name);
        int rc = 0;
        std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y " + ffmpegArgs + " " +
                          ShellQuote(tmp.string()) + " 2>&1";
        std::string log = RunCommand(cmd, &rc);
        if (rc != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("fixture " + name + " failed: " + cmd + "\n" + log);
        }
        fs::rename(tmp, target);
    }
    if (fd >= 0)
        ::close(fd);
    return target.string();
}

std::string Probe(const std::string& file, const std::string& showEntries, const std::string& selectStreams) {
    std::string cmd = "ffprobe -v error ";
    if (!selectStreams.empty())
        cmd += "-select_streams " + selectStreams + " ";
    cmd += "-show_entries " + ShellQuote(showEntries) + " -of default=nw=1:nk=1 " + ShellQuote(file);
    std::string out = RunCommand(cmd);
    // Only the end is trimmed: several values stay on separate lines.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' '))
        out.pop_back();
    return out;
}

// Deletes what an earlier call left under this name, so tests that may run at the same time need
// different names.
std::string FreshDir(const std::string& name) {
    fs::path dir = fs::path(RAVEL_TEST_MEDIA_DIR).parent_path() / "test-work" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir.string() + "/";
}

} // namespace ravel::test
