// ravel_probe FILE [--frame SECONDS --out PICTURE.bmp]
//   prints the decoder's description text and stream records of FILE; with --frame it
//   decodes the picture at SECONDS and, with --out, writes it as a 24-bit BMP.
// ravel_probe --thumbnails OUTDIR [--at PERCENT] FILE...
//   one process, many files: probe each, seek to PERCENT (2) of its duration, decode and
//   write OUTDIR/<n>.bmp; prints one line per file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ravel/EngineError.h"
#include "ravel/FFDecode.h"

using namespace ravel;

namespace {

// Appends the lowest bytes of v, least significant first, as BMP fields need: 54 in four bytes
// becomes 36 00 00 00 in hex.
void PutLE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
}

// A 24-bit BMP: rows bottom-up, each padded to 4 bytes (the bitmap's stride already is).
bool WriteBmp(const std::string& path, const TEngineBitmap& bmp) {
    // The header below is written for 24 bits without a palette, so any other depth is refused, as
    // is an empty bitmap.
    if (bmp.BitsPerPixel != 24 || bmp.Empty())
        return false;
    // Counts whole strides, padding included. A picture 5 pixels wide has 15 bytes of colour and a
    // stride of 16, so 3 rows take 48 bytes and the file 102.
    std::uint32_t imageSize = static_cast<std::uint32_t>(bmp.Stride) * static_cast<std::uint32_t>(bmp.Height);
    std::vector<std::uint8_t> header;
    header.push_back('B');
    header.push_back('M');
    PutLE(header, 54 + imageSize, 4);
    PutLE(header, 0, 4);
    // Offset of the pixels: 14 bytes of file header plus the 40 bytes of the info header that
    // starts with the next field. Adding or dropping a field would make this wrong.
    PutLE(header, 54, 4);
    PutLE(header, 40, 4);
    PutLE(header, static_cast<std::uint32_t>(bmp.Width), 4);
    // A positive height tells readers that the bottom row comes first, which is why the loop below
    // runs from the last row up.
    PutLE(header, static_cast<std::uint32_t>(bmp.Height), 4);
    PutLE(header, 1, 2);
    PutLE(header, 24, 2);
    PutLE(header, 0, 4);
    PutLE(header, imageSize, 4);
    PutLE(header, 2835, 4);
    PutLE(header, 2835, 4);
    PutLE(header, 0, 4);
    PutLE(header, 0, 4);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
    for (int y = bmp.Height - 1; ok && y >= 0; --y)
        ok = std::fwrite(bmp.Row(y), 1, static_cast<std::size_t>(bmp.Stride), f) ==
             static_cast<std::size_t>(bmp.Stride);
    // fclose stands first so that the file is closed even after a failed write; either failure
    // makes the result false.
    return std::fclose(f) == 0 && ok;
}

// Prints both parts as they stand, without reducing or dividing, so a zero denominator does no
// harm.
std::string Rational(ravel::TRational r) {
    return std::to_string(r.num) + "/" + std::to_string(r.den);
}

// Writes one line for the file, left out when its facts cannot be read, and one for each video or
// audio stream. Other kinds of stream get no line, so the printed indexes can have gaps: they are
// the decoder's own numbers.
void PrintRecords(TFFDecoder& decoder) {
    TFileStreamInfo file;
    if (decoder.GetFileStreamInfo(file))
        std::printf("[file] start=%lld duration=%lld bitrate=%d year=%d track=%d title=%s streams=%d "
                    "video=%d audio=%d subtitle=%d size=%lld\n",
                    static_cast<long long>(file.StartTime), static_cast<long long>(file.Duration),
                    file.BitRate, file.Year, file.Track, file.Title.c_str(), decoder.StreamCount(),
                    decoder.VideoStreams(), decoder.AudioStreams(), decoder.SubtitleStreams(),
                    static_cast<long long>(decoder.FileSize()));
    for (int i = 0; i < decoder.StreamCount(); ++i) {
        if (decoder.IsVideoStream(i)) {
            TVideoStreamInfo v;
            decoder.GetVideoStreamInfo(i, v);
            std::printf(
                "[video %d] codec=%s language=%s start=%lld start_us=%lld duration=%lld duration_us=%lld "
                "bitrate=%d size=%dx%d sar=%s dar=%s pixel_aspect=%.4f display_aspect=%.4f pix_fmt=%d "
                "frame_rate=%s\n",
                i, v.CodecName.c_str(), v.Language.c_str(), static_cast<long long>(v.StartTime),
                static_cast<long long>(v.StartTimeUs), static_cast<long long>(v.Duration),
                static_cast<long long>(v.DurationUs), v.BitRate, v.Width, v.Height,
                Rational(v.SampleAspectRatio).c_str(), Rational(v.DisplayAspectRatio).c_str(),
                static_cast<double>(v.PixelAspect), static_cast<double>(v.DisplayAspect), v.PixFmt,
                Rational(v.FrameRate).c_str());
        } else if (decoder.IsAudioStream(i)) {
            TAudioStreamInfo a;
            decoder.GetAudioStreamInfo(i, a);
            std::printf(
                "[audio %d] codec=%s language=%s start=%lld start_us=%lld duration=%lld duration_us=%lld "
                "bitrate=%d channels=%d sample_rate=%d sample_fmt=%d\n",
                i, a.CodecName.c_str(), a.Language.c_str(), static_cast<long long>(a.StartTime),
                static_cast<long long>(a.StartTimeUs), static_cast<long long>(a.Duration),
                static_cast<long long>(a.DurationUs), a.BitRate, a.Channels, a.SampleRate, a.SampleFormat);
        }
    }
}

// Drops a carriage return only when a line feed follows: "a\r\nb\rc" becomes "a\nb\rc". The size
// test keeps the look ahead inside the text when the last character is a carriage return.
std::string WithLineFeeds(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// Decodes the picture at seconds (0 or less: the first one) into a 24-bit bitmap.
bool GrabPicture(TFFDecoder& decoder, double seconds, TEngineBitmap& bmp) {
    // Decoding once makes the first video stream current, so the seek is in its time.
    if (!decoder.Decode())
        return false;
    // At 0 or less the picture already decoded is kept. Otherwise the seek is followed by a second
    // Decode, without which the bitmap would still show the first picture. Adding 0.5 rounds to
    // the nearest microsecond.
    if (seconds > 0) {
        if (!decoder.Seek(0, static_cast<std::int64_t>(seconds * 1000000.0 + 0.5)) || !decoder.Decode())
            return false;
    }
    // Set before copying because WriteBmp takes nothing but 24-bit bitmaps.
    decoder.SetBitsPerPixel(24);
    return decoder.CopyToBitmap(bmp);
}

int Usage() {
    std::fprintf(stderr, "usage: ravel_probe FILE [--frame SECONDS --out PICTURE.bmp]\n"
                         "       ravel_probe --thumbnails OUTDIR [--at PERCENT] FILE...\n");
    return 2;
}

// Runs all files through the one decoder. A failure is printed and counted, and the next file
// still gets its turn; the result is 1 if any failed. Pictures are named by position in the list,
// so a failed file can leave a gap in the numbers but does not shift the others.
int Thumbnails(TFFDecoder& decoder, const std::string& outDir, double percent,
               const std::vector<std::string>& files) {
    int failures = 0;
    for (std::size_t n = 0; n < files.size(); ++n) {
        const std::string& file = files[n];
        // Made anew for each file, so a failed one cannot write or report the picture of the file
        // before it.
        TEngineBitmap bmp;
        bool ok = decoder.LoadFile(file);
        if (ok) {
            TFileStreamInfo info;
            decoder.GetFileStreamInfo(info);
            // A duration that is unknown or zero becomes 0, which makes GrabPicture take the first
            // picture. With 120 seconds and 2 percent the target is 2.4 seconds.
            double duration = info.Duration > 0 ? static_cast<double>(info.Duration) / 1000000.0 : 0.0;
            ok = GrabPicture(decoder, duration * percent / 100.0, bmp);
        }
        ok = ok && WriteBmp(outDir + "/" + std::to_string(n) + ".bmp", bmp);
        std::printf("%s %s %dx%d\n", ok ? "ok" : "FAILED", file.c_str(), bmp.Width, bmp.Height);
        if (!ok) {
            std::fprintf(stderr, "%s\n", decoder.LastError().c_str());
            ++failures;
        }
        // Reached after success and failure alike, before the next file is loaded.
        decoder.CloseFile();
    }
    return failures ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        return Usage();
    // An EngineError thrown anywhere below, by the decoder's constructor too, ends as one line on
    // stderr and exit code 1. Wrong arguments give 2 instead.
    try {
        TFFDecoder decoder;
        if (!decoder.LoadLibraries("")) {
            std::fprintf(stderr, "%s\n", decoder.LastError().c_str());
            return 1;
        }
        if (args[0] == "--thumbnails") {
            if (args.size() < 3)
                return Usage();
            std::string outDir = args[1];
            double percent = 2.0;
            std::size_t first = 2;
            // Five arguments are the least that --at needs: the mode, the folder, --at, the
            // percentage and one file. The files then start at index 4 instead of 2.
            if (args[2] == "--at" && args.size() > 4) {
                percent = std::atof(args[3].c_str());
                first = 4;
            }
            return Thumbnails(decoder, outDir, percent,
                              std::vector<std::string>(args.begin() + first, args.end()));
        }
        std::string file = args[0];
        // Stays at -1 without --frame. If only --out is given, that -1 goes to GrabPicture, which
        // then takes the first picture.
        double frameAt = -1;
        std::string out;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--frame" && i + 1 < args.size())
                frameAt = std::atof(args[++i].c_str());
            else if (args[i] == "--out" && i + 1 < args.size())
                out = args[++i];
            else
                return Usage();
        }
        if (!decoder.LoadFile(file)) {
            std::fprintf(stderr, "%s\n", decoder.LastError().c_str());
            return 1;
        }
        // The description and the records are printed before any decoding, so they appear even
        // when grabbing the picture fails afterwards.
        std::printf("%s\n", WithLineFeeds(decoder.FileInfoText()).c_str());
        PrintRecords(decoder);
        if (frameAt >= 0 || !out.empty()) {
            TEngineBitmap bmp;
            if (!GrabPicture(decoder, frameAt, bmp)) {
                std::fprintf(stderr, "%s\n", decoder.LastError().c_str());
                return 1;
            }
            // These values come from the decoder after the grab, so they describe the picture
            // found and not the time asked for.
            std::printf("[frame] time_us=%lld size=%dx%d key=%d\n",
                        static_cast<long long>(decoder.FrameTime()), decoder.FrameWidth(),
                        decoder.FrameHeight(), decoder.FrameKeyFrame() ? 1 : 0);
            if (!out.empty() && !WriteBmp(out, bmp)) {
                std::fprintf(stderr, "cannot write %s\n", out.c_str());
                return 1;
            }
        }
        return 0;
    } catch (const EngineError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
