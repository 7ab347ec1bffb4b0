/*
 * Builds DVD fixtures from generated video and hands out their paths. The image and the scrambled
 * copy are both derived from the plain disc folder, so asking for either one builds that folder
 * first. Those three keep their path in a function-local static, so a process makes each at most
 * once, unless making it throws. The VOB helpers look into the plain folder, while the sparse disc
 * is set up anew on every call.
 */
#include "DvdTestDiscs.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "AppTestSupport.h"
#include "TestMedia.h"
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ravel::test {
namespace {

namespace fs = std::filesystem;

// Noisy PAL pictures, so each VOB passes the 4 MiB rule.
std::string TitleClip(const std::string& name, const std::string& seconds, int frequency,
                      const std::string& rate) {
    // The noise changes with every picture, so the encoder really spends the bit rate. The margin
    // is small: 4 s at 8500k is 4,250,000 bytes, just over the 4,194,304 of 4 MiB; 6.5 s at 6000k
    // is 4,875,000. Keep length times rate above that when changing either.
    return MakeMedia(name, "-f lavfi -i testsrc2=size=720x576:rate=25,noise=alls=60:allf=t "
                           "-f lavfi -i sine=frequency=" +
                               std::to_string(frequency) + ":sample_rate=48000 -t " + seconds +
                               " -ac 2 -target pal-dvd -b:v " + rate);
}

} // namespace

std::string RunOrThrow(const std::string& command) {
    int rc = 0;
    // The error stream joins the output so that the exception can quote it. The redirection binds
    // to the last command only if several are chained.
    const std::string out = RunCommand(command + " 2>&1", &rc);
    if (rc != 0)
        throw std::runtime_error(command + " failed:\n" + out);
    return out;
}

// Title set 1: 4 s (the information file's 00:00:04 is too short to trust), English audio
// and a German subpicture; title set 2: 6.5 s (its file says 00:00:06), French audio.
std::string DvdDiscFolder() {
    static const std::string disc = MakeFixture("dvdapp-disc", [](const fs::path& tmp) {
        const std::string a = TitleClip("dvdapp-title-a.mpg", "4", 440, "8500k");
        const std::string b = TitleClip("dvdapp-title-b.mpg", "6.5", 660, "6000k");
        fs::create_directories(tmp);
        // The stream is a temporary, so disc.xml is flushed and closed at the end of this
        // statement, before dvdauthor reads it.
        std::ofstream(tmp / "disc.xml") << "<dvdauthor><vmgm/>"
                                           "<titleset><titles><audio lang=\"en\"/><subpicture lang=\"de\"/>"
                                           "<pgc><vob file=\""
                                        << a
                                        << "\"/></pgc></titles></titleset>"
                                           "<titleset><titles><audio lang=\"fr\"/><pgc><vob file=\""
                                        << b << "\"/></pgc></titles></titleset></dvdauthor>";
        RunOrThrow("VIDEO_FORMAT=PAL dvdauthor -o " + ShellQuote((tmp / "Summer Trip").string()) + " -x " +
                   ShellQuote((tmp / "disc.xml").string()));
    });
    // The path holds a space, so it has to be quoted in shell commands.
    return disc + "/Summer Trip";
}

std::string DvdDiscImage() {
    static const std::string iso = MakeFixture("dvdapp-disc.iso", [](const fs::path& tmp) {
        RunOrThrow("genisoimage -quiet -dvd-video -V SUMMER_TRIP -o " + ShellQuote(tmp.string()) + " " +
                   ShellQuote(DvdDiscFolder()));
    });
    return iso;
}

std::string ScrambledDvdDiscFolder() {
    static const std::string disc = MakeFixture("dvdapp-disc-scrambled", [](const fs::path& tmp) {
        fs::create_directories(tmp / "VIDEO_TS");
        for (const auto& e : fs::directory_iterator(DvdDiscFolder() + "/VIDEO_TS"))
            fs::copy_file(e.path(), tmp / "VIDEO_TS" / e.path().filename());
        const fs::path vob = tmp / "VIDEO_TS/VTS_01_1.VOB";
        std::ifstream in(vob, std::ios::binary);
        std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        in.close();
        // A DVD VOB is a row of 2048-byte packs. The 14-byte pack header is followed by the PES
        // start code 00 00 01, then the stream id at 17: E0 is video, BD carries AC-3 audio and
        // subpictures. Two length bytes later, byte 20 holds the scrambling bits. In the second
        // pack that is offset 2068. The payload stays as it was.
        for (std::size_t at = 0; at + 2048 <= bytes.size(); at += 2048) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
            if (b[14] == 0 && b[15] == 0 && b[16] == 1 && (b[17] == 0xE0 || b[17] == 0xBD))
                bytes[at + 20] = char(bytes[at + 20] | 0x10);
        }
        std::ofstream(vob, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), std::streamsize(bytes.size()));
    });
    return disc;
}

std::string DvdVobOf(int titleSet) {
    // Fits title sets 1 to 9 only, as the leading zero is fixed.
    return DvdDiscFolder() + "/VIDEO_TS/VTS_0" + std::to_string(titleSet) + "_1.VOB";
}

double DvdVobSeconds(int titleSet) {
    return std::stod(Probe(DvdVobOf(titleSet), "format=duration"));
}

// A folder whose VOB files are sparse: listed as titles, but without information files and
// without a picture to read.
QString SparseDvdDisc(const std::vector<std::pair<const char*, std::uintmax_t>>& files) {
    const std::string root = FreshDir("dvdapp-sparse-" + TestName());
    fs::create_directories(root + "VIDEO_TS");
    for (const auto& [name, size] : files) {
        std::ofstream(root + "VIDEO_TS/" + name).close();
        // Growing an empty file leaves a hole that reads as zeros, so large sizes cost next to no
        // disk space. The file must exist before it can be resized.
        fs::resize_file(root + "VIDEO_TS/" + name, size);
    }
    return QString::fromStdString(root);
}

} // namespace ravel::test
