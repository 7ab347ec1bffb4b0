// The player component on media made at test time, without a display: pictures go to SDL's
// dummy video driver, sound to SDL's dummy or disk driver (the disk driver records what was
// played, in real time).
#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AVUtilStubs.h"
#include "FFPlayCore.h"
#include "PlayerSupport.h"
#include "SdlVideoOutput.h"
#include "ravel/MemoryAccess.h"
#include <sys/stat.h>

extern "C" {
#include <libavutil/imgutils.h>
}

using namespace ravel;
using namespace ravel::test;

namespace {

// Sound is not what most cases check: SDL's dummy driver plays it at the real pace without
// a device (the environment may name another driver).
const bool kAudioDriverChosen = (setenv("SDL_AUDIODRIVER", "dummy", 0), true);

// Used for media handed on from memory and for the raw samples of SDL's disk driver, hence the
// binary mode. A missing file gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Gives the digest in lower-case hex, the form in which framemd5 prints it, so the two can be
// compared as strings.
std::string Md5Of(const std::uint8_t* data, int size) {
    std::uint8_t digest[16];
    ff::av_md5_sum(digest, data, static_cast<std::size_t>(size));
    char hex[33];
    // Two digits go in at 2 * i, and each terminating zero is overwritten by the next pair. The
    // last call writes hex[30] to hex[32], which is why the buffer has 33 places.
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

// The hashes `ffmpeg -f framemd5` gives the decoded pictures of file.
std::vector<std::string> FrameMd5(const std::string& file) {
    std::string out =
        RunCommand("ffmpeg -v error -i " + ShellQuote(file) + " -map 0:v -f framemd5 - 2>/dev/null");
    std::vector<std::string> hashes;
    std::istringstream lines(out);
    // Header lines start with '#'. In a picture's line the hash is the last of the comma-separated
    // columns, with padding in front, so the text after the last comma is taken and its leading
    // spaces removed.
    for (std::string line; std::getline(lines, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::size_t comma = line.find_last_of(',');
        std::string h = line.substr(comma + 1);
        h.erase(0, h.find_first_not_of(' '));
        hashes.push_back(h);
    }
    return hashes;
}

// Two seconds of video whose timestamps begin at 10 s, as in a recording cut from a broadcast. It
// shows whether positions and duration are counted from the file's start or from zero.
std::string TsStartingAt10() {
    return MakeMedia("player_ts10.ts", "-f lavfi -i testsrc=size=160x120:rate=25 -t 2 -c:v mpeg2video -q:v 4 "
                                       "-output_ts_offset 10 -f mpegts");
}

std::string Tone() {
    return MakeMedia("player_tone.wav",
                     "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.5 -c:a pcm_s16le");
}

// Two channels that differ, at the rate SDL's disk driver takes as it is (no resampling).
std::string StereoPcm() {
    // The channels differ in pitch and loudness, so swapped channels or a shift by one sample
    // cannot go unnoticed.
    return MakeMedia("player_stereo.wav", "-f lavfi -i "
                                          "aevalsrc='0.8*sin(440*2*PI*t)|0.4*sin(660*2*PI*t)':s=48000:d=1.2 "
                                          "-c:a pcm_s16le");
}

// The -map order fixes the indexes that the test uses: 0 is the video, 1 the tone, 2 the silence.
// The peak of a chunk therefore tells which audio stream is playing.
std::string TwoAudio() {
    return MakeMedia(
        "player_two_audio.mkv",
        "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 "
        "-f lavfi -i anullsrc=r=48000:cl=mono -t 3 -map 0 -map 1 -map 2 -c:v mpeg4 -c:a pcm_s16le");
}

std::string Jpeg() {
    return MakeMedia("player_picture.jpg", "-f lavfi -i testsrc=size=160x120 -frames:v 1");
}

// The process id in the folder's name keeps test programs that run at the same time from taking
// each other's file. The stream is closed at the end of its statement, so ffmpeg finds the cues
// complete.
std::string CuesFile() {
    std::string dir = FreshDir("player-srt-" + std::to_string(::getpid()));
    std::ofstream(dir + "cues.srt") << "1\n00:00:00,000 --> 00:00:01,000\nHello\n\n2\n00:00:01,000 --> "
                                       "00:00:02,000\nAgain\n";
    return dir + "cues.srt";
}

// The -map order makes the video stream 0 and the subtitles stream 1, which are the indexes the
// selection test asks for.
std::string WithSubtitles() {
    return MakeMedia("player_with_subtitles.mkv", "-f lavfi -i testsrc=size=160x120:rate=25 -i " +
                                                      ShellQuote(CuesFile()) +
                                                      " -t 2 -map 0 -map 1 -c:v mpeg4 -c:s srt");
}

std::string SubtitleOnly() {
    return MakeMedia("player_subtitle_only.mkv", "-i " + ShellQuote(CuesFile()) + " -c:s srt");
}

// Stops a player before the test's locals that its hooks use go away (also when an assertion
// leaves the test early).
struct TStopOnExit {
    // Not owned. Set it to null once the player has been destroyed, or the destructor would call
    // Stop on an object that is gone.
    TCustomPlayer* player;
    // Locals are destroyed in reverse order, so declare the guard after everything the hooks
    // capture: then Stop(true) has returned before the first of those goes away.
    ~TStopOnExit() {
        if (player)
            player->Stop(true);
    }
};

// Gives each test a player on SDL's dummy video driver and a recorder attached to it. The members
// are public because the rows of EdgeCases are lambdas that reach them through a PlayerTest
// reference.
class PlayerTest : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(LoadPlayer());
        player = std::make_unique<TFFPlayer>(&TestSdl());
        player->VideoDriver = vdDummy;
        rec.Attach(*player);
    }
    // rec is declared after player and so would be destroyed before it. Resetting here ends the
    // player while the recorder its handlers write to still exists.
    void TearDown() override { player.reset(); }

    // Looks at the whole record, so a state that was reported earlier satisfies it at once. To
    // wait for a second psStop, count the entries instead.
    bool WaitState(TPlayState s, int ms = 10000) {
        return PumpUntil([&] { return rec.Has(s); }, ms);
    }
    // Looks at the latest position only, in microseconds. Positions arrive while the queue is
    // being served, which PumpUntil does between its checks.
    bool WaitPosition(std::int64_t atLeast, int ms = 10000) {
        return PumpUntil([&] { return !rec.positions.empty() && rec.positions.back() >= atLeast; }, ms);
    }

    std::unique_ptr<TFFPlayer> player;
    TPlayerRecorder rec;
};

// ------------------------------------------------------------------------------------

TEST(PlayerDisplayRect, FitsThePictureAsTheAspectModeAsks) {
    struct Case {
        const char* what;
        int sw, sh, pw, ph;
        AVRational sar;
        // 0 takes the picture's own shape including its sample aspect, a positive value is the
        // ratio to use, and a negative one fills the surface.
        float aspect;
        TDisplayRect expected;
    };
    // Two rows by numbers: 720 * 16 / 15 = 768, and (1024 - 768) / 2 = 128 is the left edge. For
    // 16:9 at height 101 the width is 179.56, which becomes 178, with x = (301 - 178) / 2 = 61 in
    // whole numbers.
    const Case cases[] = {
        {"own aspect, wider surface", 480, 240, 320, 240, {1, 1}, 0, {80, 0, 320, 240}},
        {"own aspect, taller surface", 320, 480, 320, 240, {1, 1}, 0, {0, 120, 320, 240}},
        {"sample aspect 0 counts as 1", 480, 240, 320, 240, {0, 1}, 0, {80, 0, 320, 240}},
        {"anamorphic 720x576 at 16:15", 1024, 576, 720, 576, {16, 15}, 0, {128, 0, 768, 576}},
        {"given aspect", 480, 240, 320, 240, {1, 1}, 1.0f, {120, 0, 240, 240}},
        {"given aspect, width-bound", 400, 400, 320, 240, {1, 1}, 2.0f, {0, 100, 400, 200}},
        {"stretch to the surface", 480, 240, 320, 240, {1, 1}, -1.0f, {0, 0, 480, 240}},
        {"odd widths round down to even", 301, 101, 16, 9, {1, 1}, 0, {61, 0, 178, 101}},
        {"never below 1x1", 1, 1, 1000, 1, {1, 1}, 0, {0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TDisplayRect r = CalculateDisplayRect(c.sw, c.sh, c.pw, c.ph, c.sar, c.aspect);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.w, c.expected.w);
        EXPECT_EQ(r.h, c.expected.h);
    }
}

// Positions waiting for a busy main thread share one slot; states are never lost.
TEST(PlayerEventQueue, CoalescesPositionsAndKeepsEveryState) {
    TPlayerEventQueue q;
    for (int i = 0; i < 50; ++i)
        q.Post(TPlayerEventQueue::ekPosition, i);
    // Fifty positions in a row leave one entry, the last of them, with the value 49.
    EXPECT_EQ(q.Size(), 1);
    // In each round the second position replaces the first, but a state in between keeps the
    // rounds apart. That leaves 1 position, 30 pairs of state and position, and the final stop: 62
    // entries.
    for (int i = 0; i < 30; ++i) {
        q.Post(TPlayerEventQueue::ekState, i % 2 ? psResume : psPause);
        q.Post(TPlayerEventQueue::ekPosition, 1000 + i);
        q.Post(TPlayerEventQueue::ekPosition, 2000 + i);
    }
    q.Post(TPlayerEventQueue::ekState, psStop);
    std::vector<TPlayerEventQueue::TEntry> got;
    // Take returns false when the queue is empty, which ends the loop.
    for (TPlayerEventQueue::TEntry e; q.Take(e);)
        got.push_back(e);
    ASSERT_EQ(got.size(), 62u);
    EXPECT_EQ(got.front().Value, 49);
    int states = 0;
    // Entry 0 is the position 49 and entry 61 the stop. The pairs between them start at 1, 3 and
    // so on up to 59, and the condition i + 1 < 62 keeps the stop out.
    for (std::size_t i = 1; i + 1 < got.size(); i += 2) {
        EXPECT_EQ(got[i].Kind, TPlayerEventQueue::ekState);
        EXPECT_EQ(got[i + 1].Kind, TPlayerEventQueue::ekPosition);
        EXPECT_EQ(got[i + 1].Value, 2000 + states) << "the latest position of each run";
        ++states;
    }
    EXPECT_EQ(states, 30);
    EXPECT_EQ(got.back().Kind, TPlayerEventQueue::ekState);
    EXPECT_EQ(got.back().Value, psStop);
}

// ------------------------------------------------------------------------------------

TEST_F(PlayerTest, OpenWithoutSdlFails) {
    TFFPlayer alone; // a loader of its own, never loaded
    EXPECT_FALSE(alone.Open(AvClip(), 0, false));
    EXPECT_EQ(alone.LastError(), "SDL not loaded.");
    EXPECT_EQ(alone.PlayState(), psStop);
}

// The edge cases of playback, one file and one scenario per row.
TEST_F(PlayerTest, EdgeCases) {
    struct Case {
        const char* what;
        // An ASSERT inside a row returns from its lambda only, so the rows after it still run.
        std::function<void(PlayerTest&)> run;
    };
    const Case cases[] = {
        {"a file with only a subtitle stream cannot play",
         [](PlayerTest& t) {
             std::string file = SubtitleOnly();
             EXPECT_FALSE(t.player->Open(file, 0, false));
             EXPECT_EQ(t.player->LastError(), file + ": could not open codecs, no stream to play.");
             EXPECT_EQ(t.rec.fileOpens, 0);
             EXPECT_TRUE(t.player->IsPaused());
         }},
        {"a TS starting at 10 s: Seek(0) lands on its first picture",
         [](PlayerTest& t) {
             // The hook and the test body both use the vector, so each access takes the lock.
             std::mutex lock;
             std::vector<std::int64_t> hooked;
             t.player->FrameHook = true;
             t.player->OnFrameHook = [&](TCustomPlayer&, const TFrameHookData& f) {
                 std::lock_guard<std::mutex> g(lock);
                 hooked.push_back(f.PTS);
             };
             TStopOnExit stop{t.player.get()};
             ASSERT_TRUE(t.player->Open(TsStartingAt10(), 0, false)) << t.player->LastError();
             // Two seconds in microseconds. The offset of 10 s must not be added to the duration.
             EXPECT_EQ(t.rec.duration, 2000000);
             ASSERT_TRUE(t.WaitPosition(600000));
             EXPECT_LT(t.rec.positions.front(), 100000) << "positions count from the file's start";
             t.player->Pause();
             std::size_t before;
             {
                 std::lock_guard<std::mutex> g(lock);
                 before = hooked.size();
             }
             // Playback is paused, so what the hook adds after the count taken above comes from
             // this seek and not from playing on.
             t.player->Seek(0, true, 0);
             PumpFor(200);
             // Declared after the stop guard, so it is released first. Stop(true) then waits
             // without holding a lock that the hook may need.
             std::lock_guard<std::mutex> g(lock);
             ASSERT_GT(hooked.size(), before);
             EXPECT_TRUE(std::find(hooked.begin() + static_cast<long>(before), hooked.end(), 0) !=
                         hooked.end())
                 << "the first picture (PTS 0) was decoded again";
             EXPECT_GE(t.player->CurrentPosition(), 0);
             // One picture at 25 per second lasts 40000 microseconds, so the position must lie
             // within the first picture.
             EXPECT_LT(t.player->CurrentPosition(), 40000);
         }},
        {"a seek by bytes lands where that byte plays",
         [](PlayerTest& t) {
             const std::string file = TsStartingAt10();
             ASSERT_TRUE(t.player->Open(file, 0, true)) << t.player->LastError();
             // Half of the file's bytes should be about half of its two seconds. Bytes are not
             // spread evenly over time, hence the wide window of 0.5 to 1.6 s below.
             t.player->Seek(kSeekByte, true, static_cast<std::int64_t>(std::filesystem::file_size(file) / 2));
             PumpFor(300);
             EXPECT_GT(t.player->CurrentPosition(), 500000) << "about the middle of the file";
             EXPECT_LT(t.player->CurrentPosition(), 1600000);
             EXPECT_TRUE(t.player->IsPaused()) << "a paused picture is shown, playback stays paused";
         }},
        {"a WAV plays to its end by the audio clock",
         [](PlayerTest& t) {
             ASSERT_TRUE(t.player->Open(Tone(), 0, false)) << t.player->LastError();
             // The recorder starts at -2, so -1 is a value the player reported: the file has no
             // picture.
             EXPECT_EQ(t.rec.frameWidth, -1);
             EXPECT_EQ(t.rec.duration, 1500000);
             ASSERT_TRUE(t.WaitState(psEnd, 6000));
             ASSERT_GE(t.rec.positions.size(), 5u);
             // The positions follow the sound, which must never make them step back.
             EXPECT_TRUE(std::is_sorted(t.rec.positions.begin(), t.rec.positions.end()));
             // Time for a second psEnd or a late position to turn up before the two checks below.
             PumpFor(300);
             EXPECT_EQ(t.player->CurrentPosition(), 1500000);
             EXPECT_EQ(t.rec.Count(psEnd), 1);
         }},
        {"two audio streams, switched while playing; bad indexes refused",
         [](PlayerTest& t) {
             std::mutex lock;
             std::vector<std::pair<std::int64_t, double>> chunks; // (pts, peak)
             t.player->AudioHook = true;
             t.player->OnAudioHook = [&](TCustomPlayer&, std::int64_t pts, const std::uint8_t* s, int size,
                                         int, int) {
                 // Read as 16-bit samples, two bytes each. The cast to int comes before abs
                 // because -32768 has no positive counterpart in 16 bits.
                 const auto* v = reinterpret_cast<const std::int16_t*>(s);
                 int peak = 0;
                 for (int i = 0; i < size / 2; ++i)
                     peak = std::max(peak, std::abs(static_cast<int>(v[i])));
                 std::lock_guard<std::mutex> g(lock);
                 chunks.emplace_back(pts, peak);
             };
             TStopOnExit stop{t.player.get()};
             ASSERT_TRUE(t.player->Open(TwoAudio(), 0, false)) << t.player->LastError();
             PumpFor(500);
             std::size_t mark;
             {
                 std::lock_guard<std::mutex> g(lock);
                 ASSERT_FALSE(chunks.empty());
                 EXPECT_GT(chunks.back().second, 2000) << "the tone plays first";
                 // The number of chunks before the switch; the check after it asks for more than
                 // five further ones, so the last chunk is clearly a new one.
                 mark = chunks.size();
             }
             // -1 and 9 fall outside the three streams. 0 exists but is the video, so it gets a
             // different text.
             EXPECT_FALSE(t.player->SelectAudioStream(-1));
             EXPECT_EQ(t.player->LastError(), "the stream index is invalid.");
             EXPECT_FALSE(t.player->SelectAudioStream(9));
             EXPECT_EQ(t.player->LastError(), "the stream index is invalid.");
             EXPECT_FALSE(t.player->SelectAudioStream(0));
             EXPECT_EQ(t.player->LastError(), "the stream type is not matched.");
             EXPECT_TRUE(t.player->SelectAudioStream(1)) << "the same stream: nothing happens";
             ASSERT_TRUE(t.player->SelectAudioStream(2)) << t.player->LastError();
             PumpFor(600);
             std::lock_guard<std::mutex> g(lock);
             ASSERT_GT(chunks.size(), mark + 5);
             EXPECT_EQ(chunks.back().second, 0) << "the silent stream plays now";
             // About half a second had played before the switch. A position above 500000 shows
             // that the new stream joined there instead of starting from 0.
             EXPECT_GT(chunks.back().first, 500000) << "and where the file had got to";
         }},
        {"subtitles switched off and on; a stream of another kind refused",
         [](PlayerTest& t) {
             ASSERT_TRUE(t.player->Open(WithSubtitles(), 0, false)) << t.player->LastError();
             // For subtitles -1 means none and is accepted, unlike in SelectAudioStream, where it
             // is an invalid index.
             EXPECT_TRUE(t.player->SelectSubtitleStream(-1));
             EXPECT_FALSE(t.player->SelectSubtitleStream(0));
             EXPECT_EQ(t.player->LastError(), "the stream type is not matched.");
             EXPECT_TRUE(t.player->SelectSubtitleStream(1)) << t.player->LastError();
             EXPECT_TRUE(t.WaitState(psEnd, 6000)) << "and the picture plays on";
         }},
        {"a single JPEG: duration 0, one picture, no positions",
         [](PlayerTest& t) {
             ASSERT_TRUE(t.player->Open(Jpeg(), 0, false)) << t.player->LastError();
             EXPECT_EQ(t.rec.duration, 0);
             EXPECT_EQ(t.rec.frameWidth, 160);
             EXPECT_TRUE(PumpUntil([&] { return t.player->FramesShown() > 0; }, 3000));
             // Long enough for a dozen pictures at 25 per second; a still picture must not be
             // counted again.
             PumpFor(500);
             EXPECT_EQ(t.player->FramesShown(), 1);
             EXPECT_EQ(t.player->PictureWidth(), 160);
             EXPECT_TRUE(t.rec.positions.empty());
             EXPECT_FALSE(t.rec.Has(psEnd));
         }},
        {"the end of a file: psEnd once, the position at the duration, the last picture kept",
         [](PlayerTest& t) {
             ASSERT_TRUE(t.player->Open(AvClip(), 0, false)) << t.player->LastError();
             ASSERT_TRUE(t.WaitState(psEnd, 8000));
             int shown = t.player->FramesShown();
             PumpFor(400);
             EXPECT_EQ(t.rec.Count(psEnd), 1);
             EXPECT_EQ(t.player->CurrentPosition(), t.rec.duration);
             EXPECT_EQ(t.player->PlayState(), psEnd);
             EXPECT_FALSE(t.rec.Has(psStop)) << "playback stays open on the last picture";
             EXPECT_EQ(t.player->FramesShown(), shown);
             // The clip has 2 s * 25 = 50 pictures. Asking for 40 leaves room for some that come
             // too late to be shown.
             EXPECT_GE(shown, 40);
         }},
        {"a seek past the end goes to the end",
         [](PlayerTest& t) {
             ASSERT_TRUE(t.player->Open(AvClip(), 0, false)) << t.player->LastError();
             ASSERT_TRUE(t.WaitPosition(200000));
             // The target is 5 s behind the end. It must finish as normal playback does, with
             // psEnd and the position at the duration.
             t.player->Seek(0, true, t.rec.duration + 5000000);
             ASSERT_TRUE(t.WaitState(psEnd, 5000));
             PumpFor(200);
             EXPECT_EQ(t.player->CurrentPosition(), t.rec.duration);
         }},
        {"a stop while a seek is pending",
         [](PlayerTest& t) {
             ASSERT_TRUE(t.player->Open(AvClip(), 0, false)) << t.player->LastError();
             // The second argument is false, so Seek returns without waiting and Stop can arrive
             // before it has been carried out.
             t.player->Seek(0, false, 1000000);
             auto t0 = std::chrono::steady_clock::now();
             t.player->Stop(true);
             EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
             EXPECT_EQ(t.player->PlayState(), psStop);
             EXPECT_EQ(t.player->CurrentPosition(), kNoTimestamp);
             // PlayState is already psStop above, but the event reaches the recorder only when the
             // queue is served, so it has to be waited for.
             EXPECT_TRUE(t.WaitState(psStop, 2000));
             EXPECT_TRUE(t.player->Open(AvClip(), 0, false)) << "and the player opens again";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player = std::make_unique<TFFPlayer>(&TestSdl());
        player->VideoDriver = vdDummy;
        // The former player was destroyed two lines up, so it can no longer write here. The
        // assignment empties the record in place, and Attach gives the new player's handlers the
        // address of the same object.
        rec = TPlayerRecorder();
        rec.Attach(*player);
        c.run(*this);
        player.reset();
    }
}

// StartTime and the play range (the trim dialog's section), for each end action; the range
// returns to its defaults when playback ends.
TEST_F(PlayerTest, ThePlayRangeRunsItsEndAction) {
    // What each end action must show: 1 stops, 2 goes back and plays on, 3 pauses at the end, 4
    // goes back and pauses.
    struct Case {
        int action;
        bool pauses, stops, seeksBack;
    };
    const Case cases[] = {
        {1, false, true, false},
        {2, false, false, true},
        {3, true, false, false},
        {4, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        player = std::make_unique<TFFPlayer>(&TestSdl());
        player->VideoDriver = vdDummy;
        rec = TPlayerRecorder();
        rec.Attach(*player);
        // The range runs from 500000 to 1000000 microseconds, well inside the two-second clip, so
        // an end reached here is the range's and not the file's.
        player->StartTime = 500000;
        player->PlayLength = 500000;
        player->EndAction = c.action;
        ASSERT_TRUE(player->Open(AvClip(), 0, false)) << player->LastError();
        ASSERT_TRUE(WaitPosition(0));
        EXPECT_GE(rec.positions.front(), 400000) << "playback starts at StartTime";
        // Action 1 can stop playback before a position above 1000000 is seen, and after a stop
        // CurrentPosition is kNoTimestamp. The stop event is therefore accepted as well.
        ASSERT_TRUE(PumpUntil([&] { return player->CurrentPosition() > 1000000 || rec.Has(psStop); }, 4000));
        // What the action did, once it had time to show.
        auto lowestAfterPeak = [&] {
            // Takes the lowest position from the peak onward. 500000, 980000, 520000 gives 520000,
            // a jump back, while 500000, 980000 gives 980000. Looking at the whole record would
            // mistake the start for a return. An empty record gives INT64_MAX, so the wait goes
            // on.
            auto peak = std::max_element(rec.positions.begin(), rec.positions.end());
            return peak == rec.positions.end() ? INT64_MAX : *std::min_element(peak, rec.positions.end());
        };
        if (c.stops) {
            EXPECT_TRUE(PumpUntil([&] { return rec.Has(psStop); }, 3000));
        }
        if (c.pauses) {
            EXPECT_TRUE(PumpUntil([&] { return rec.Has(psPause) && player->IsPaused(); }, 3000));
        }
        if (c.seeksBack) {
            EXPECT_TRUE(PumpUntil([&] { return lowestAfterPeak() < 700000; }, 3000))
                << "back at the range's start";
        }
        // The waits above are for what should happen. This one leaves time for what should not, so
        // the comparisons with false below mean something.
        PumpFor(300);
        EXPECT_EQ(rec.Has(psStop), c.stops);
        EXPECT_EQ(rec.Has(psPause), c.pauses);
        EXPECT_GT(*std::max_element(rec.positions.begin(), rec.positions.end()), 900000)
            << "played to the range's end";
        // Only action 3 gets here: no stop and no jump back, so the position must still be past
        // the range's end.
        if (!c.stops && !c.seeksBack) {
            EXPECT_GT(player->CurrentPosition(), 1000000) << "paused where the range ended";
        }
        player->Stop(true);
        EXPECT_EQ(player->StartTime.load(), kNoTimestamp);
        EXPECT_EQ(player->PlayLength.load(), kNoTimestamp);
        EXPECT_EQ(player->EndAction.load(), 4);
    }
}

TEST_F(PlayerTest, DisableDisplayPlaysSoundAndReportsPositions) {
    // Must be set before Open, which decides which streams to open.
    player->DisableDisplay = true;
    ASSERT_TRUE(player->Open(AvClip(), 0, false)) << player->LastError();
    EXPECT_EQ(rec.frameWidth, -1) << "no video stream is opened";
    ASSERT_TRUE(WaitPosition(500000));
    EXPECT_EQ(player->PictureWidth(), 0);
    EXPECT_EQ(player->FramesShown(), 0);
    // A driver name shows that the sound really went to an SDL device, with no picture involved.
    EXPECT_FALSE(player->AudioDriverInUse().empty());
}

TEST_F(PlayerTest, StartPausedShowsTheFirstPicture) {
    ASSERT_TRUE(player->Open(AvClip(), 0, true)) << player->LastError();
    EXPECT_TRUE(PumpUntil([&] { return player->FramesShown() > 0; }, 3000));
    // The clock would move on by several pictures in this time if the file were not paused.
    PumpFor(300);
    EXPECT_EQ(player->FramesShown(), 1);
    EXPECT_TRUE(player->IsPaused());
    // Starting paused is not reported as a pause; the event is for a change during playback.
    EXPECT_FALSE(rec.Has(psPause));
    std::int64_t at = player->CurrentPosition();
    EXPECT_LT(at, 100000);
    PumpFor(300);
    EXPECT_EQ(player->CurrentPosition(), at) << "paused";
    player->Resume();
    ASSERT_TRUE(WaitState(psResume, 1000));
    ASSERT_TRUE(WaitPosition(at + 300000, 3000));
    EXPECT_GT(player->FramesShown(), 5);
}

// A seek with waiting on a paused file returns with its picture shown and the position at
// that picture, so a host can read where it landed at once (an editor snaps its markers to
// it); and it plays no sound on the way.
TEST_F(PlayerTest, PausedSeekWithWaitReturnsAtTheShownPicture) {
    // -g 1 makes each picture a key frame, so a seek can land on any of them. They are 40000
    // microseconds apart, and the targets below are pictures 30, 10 and 62, which is why the
    // position can be compared for equality.
    const std::string clip =
        MakeMedia("player_intra_av.mkv", "-f lavfi -i testsrc=size=160x120:rate=25 -f lavfi -i "
                                         "sine=frequency=440:sample_rate=48000 -t 3 -c:v mpeg4 -q:v 4 -g 1 "
                                         "-c:a pcm_s16le");
    // Atomic because the hook may be called from a thread other than the one that reads the count.
    std::atomic<int> chunks{0};
    player->AudioHook = true;
    player->OnAudioHook = [&](TCustomPlayer&, std::int64_t, const std::uint8_t*, int, int, int) { ++chunks; };
    TStopOnExit stop{player.get()};
    ASSERT_TRUE(player->Open(clip, 0, true)) << player->LastError();
    // The first picture has to be out before the loop counts, or it could be taken for the result
    // of the first seek.
    ASSERT_TRUE(PumpUntil([&] { return player->FramesShown() > 0; }, 3000));
    for (std::int64_t target : {1200000, 400000, 2480000}) {
        SCOPED_TRACE(target);
        const int shown = player->FramesShown();
        player->Seek(0, true, target);
        // Nothing is served between Seek and this line, so the position must be right when Seek
        // returns and not after some later event.
        EXPECT_EQ(player->CurrentPosition(), target) << "at once";
        // Exactly one more: the pictures passed on the way to the target must not be shown.
        EXPECT_EQ(player->FramesShown(), shown + 1);
        // A late picture or a running clock would move the position in this time.
        PumpFor(150);
        EXPECT_EQ(player->CurrentPosition(), target) << "and it stays there";
    }
    EXPECT_TRUE(player->IsPaused());
    EXPECT_EQ(chunks, 0) << "nothing was played";
    // Shows that the hook does work, without which the count of 0 above would prove nothing.
    player->Resume();
    EXPECT_TRUE(PumpUntil([&] { return chunks > 0; }, 3000)) << "the hook sees what plays";
}

// The event thread waits for the main thread; what piles up meanwhile is one position.
TEST_F(PlayerTest, PositionsWaitingForABusyMainThreadCoalesce) {
    ASSERT_TRUE(player->Open(AvClip(), 0, false)) << player->LastError();
    ASSERT_TRUE(WaitPosition(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(800)); // busy: nothing is served
    // Taken before the queue is served again, so it leaves out everything that piled up during the
    // sleep.
    const std::size_t before = rec.positions.size();
    // The event in hand when the main thread got busy, then the one slot that waited.
    ASSERT_TRUE(PumpUntil([&] { return rec.positions.back() > 700000; }, 2000))
        << "the latest position arrives";
    // With one event per 20 ms the 800 ms would bring about 40 positions; two are allowed.
    EXPECT_LE(rec.positions.size() - before, 2u) << "not one event per 20 ms of the busy time";
}

TEST_F(PlayerTest, StopWithoutWaitReturnsAtOnceAndWithWaitAfterTheEnd) {
    // Counted before the first Open and compared after the player is gone, so a thread left by
    // either of the two playbacks would show.
    const int baseThreads = ThreadCount();
    ASSERT_TRUE(player->Open(AvClip(), 0, false)) << player->LastError();
    ASSERT_TRUE(WaitState(psPlay));
    auto t0 = std::chrono::steady_clock::now();
    player->Stop(false);
    // Without waiting, Stop only asks for the end. The end itself is seen through the psStop event
    // below.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(50));
    ASSERT_TRUE(WaitState(psStop, 3000));

    ASSERT_TRUE(player->Open(AvClip(), 0, false)) << player->LastError();
    ASSERT_TRUE(WaitPosition(100000));
    player->Stop(true);
    EXPECT_EQ(player->PlayState(), psStop);
    EXPECT_TRUE(player->IsPaused());
    // The first playback left a psStop in the record, so WaitState would return at once; the
    // second one is found by counting.
    EXPECT_TRUE(PumpUntil([&] { return rec.Count(psStop) == 2; }, 2000));
    player.reset(); // ends the event thread
    EXPECT_EQ(ThreadCount(), baseThreads);
}

// Fault mended: a ten-slot ring dropped its oldest entries, stop and end events included.
TEST_F(PlayerTest, StateEventsAreNeverDropped) {
    ASSERT_TRUE(player->Open(AvClip(), 0, false)) << player->LastError();
    ASSERT_TRUE(WaitState(psPlay));
    // Twelve rounds make 24 states. With psPlay in front and psStop behind, the record must hold
    // 26 entries in exactly this order.
    for (int i = 0; i < 12; ++i) { // nothing is served meanwhile
        player->Pause();
        player->Resume();
    }
    player->Stop(true);
    ASSERT_TRUE(WaitState(psStop, 3000));
    std::vector<TPlayState> expected{psPlay};
    for (int i = 0; i < 12; ++i) {
        expected.push_back(psPause);
        expected.push_back(psResume);
    }
    expected.push_back(psStop);
    EXPECT_EQ(rec.states, expected);
}

// Fault mended: Open called again from a handler that runs inside Open's wait.
TEST_F(PlayerTest, OpenFromInsideOpenIsRefused) {
    // Starts as true so that a hook that was never called fails the check below.
    bool nested = true;
    std::string nestedError;
    player->OnBeforeFindStreamInfo = [&](TCustomPlayer& p, AVFormatContext*) {
        nested = p.Open(Tone(), 0, false);
        nestedError = p.LastError();
    };
    ASSERT_TRUE(player->Open(AvClip(), 0, false)) << player->LastError();
    EXPECT_FALSE(nested);
    EXPECT_EQ(nestedError, "Open refused: another file is being opened.");
    // 160 is the width of AvClip. Had the nested call won, the tone without a picture would have
    // given -1.
    EXPECT_EQ(rec.frameWidth, 160) << "the first file plays";
}

// Fault mended: paths were limited to 1024 characters.
TEST_F(PlayerTest, PathsLongerThan1024CharactersPlay) {
    // Six folders of 200 characters and a slash add 1206 characters. The length is spread over
    // several names because file systems commonly limit a single one to 255.
    std::string dir = FreshDir("player-long-path");
    for (int i = 0; i < 6; ++i)
        dir += std::string(200, static_cast<char>('a' + i)) + "/";
    std::filesystem::create_directories(dir);
    std::string file = dir + "tone.wav";
    std::filesystem::copy_file(Tone(), file);
    ASSERT_GT(file.size(), 1200u);
    ASSERT_TRUE(player->Open(file, 0, false)) << player->LastError();
    EXPECT_TRUE(WaitState(psEnd, 6000));
}

// Fault mended: every open and clean-up called SDL_Quit, which tore down the audio of the
// program's other SDL user (the completion sound).
TEST_F(PlayerTest, PlaybackLeavesAnotherSdlAudioUserRunning) {
    TSDLLoader& sdl = TestSdl();
    // Stands for the other user of SDL: it takes its own hold on the audio subsystem, which the
    // player's start and end must not release.
    ASSERT_EQ(sdl.InitSubSystem(SDL_INIT_AUDIO), 0) << sdl.SDL_GetError();
    std::atomic<int> calls{0};
    SDL_AudioSpec want{}, have{};
    want.freq = 22050;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.userdata = &calls;
    // A lambda without captures can serve as SDL's C callback, so the counter comes in through
    // userdata. The buffer is filled with silence because SDL plays whatever is in it.
    want.callback = [](void* user, Uint8* stream, int len) {
        std::memset(stream, 0, static_cast<std::size_t>(len));
        ++*static_cast<std::atomic<int>*>(user);
    };
    SDL_AudioDeviceID device = sdl.SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    ASSERT_NE(device, 0u) << sdl.SDL_GetError();
    // Closes the device and gives back the hold on the subsystem, also when an assertion leaves
    // early. It is declared after calls, so the callback has ended before the counter goes away.
    struct TClose {
        TSDLLoader& sdl;
        SDL_AudioDeviceID device;
        ~TClose() {
            sdl.SDL_CloseAudioDevice(device);
            sdl.QuitSubSystem(SDL_INIT_AUDIO);
        }
    } closeAtExit{sdl, device};
    // SDL opens a device paused; 0 lets its callback run.
    sdl.SDL_PauseAudioDevice(device, 0);
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(player->Open(AvClip(), 0, false)) << player->LastError();
        ASSERT_TRUE(WaitPosition(100000));
        player->Stop(true);
    }
    EXPECT_TRUE(sdl.SDL_WasInit(SDL_INIT_AUDIO));
    int before = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // 512 samples at 22050 Hz last about 23 ms, so 300 ms bring some 12 calls. More than 3 is
    // enough to tell a running device from a dead one on a busy machine.
    EXPECT_GT(calls - before, 3) << "the other device still plays";
}

// Fault mended: Stop freed the playback by force under live threads. Reads that take long
// (a DVD title read on the main thread through the synchronisation queue) now end in order.
TEST_F(PlayerTest, StopEndsEveryThreadWhileReadsAreSlow) {
    const std::string data = ReadAll(AvClip());
    for (bool onMainThread : {true, false}) {
        SCOPED_TRACE(onMainThread ? "reads on the main thread" : "reads on the read thread");
        const int baseThreads = ThreadCount();
        TMemoryAccessAdapter adapter;
        adapter.SetTriggerEventInMainThread(onMainThread);
        // The read position, shared by the three handlers below. It is declared before the stop
        // guard, so it outlives the playback that uses it.
        std::int64_t pos = 0;
        adapter.OnOpen() = [&](TCustomEventStream&, TMemoryURLContext*, const std::string&, int) {
            pos = 0;
            return true;
        };
        // Each read takes 20 ms and gives at most what is left of the data. 0 marks the end, which
        // also covers a position moved past it by OnSeek.
        adapter.OnRead() = [&](TCustomEventStream&, void* buf, int count) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int n =
                static_cast<int>(std::min<std::int64_t>(count, static_cast<std::int64_t>(data.size()) - pos));
            if (n <= 0)
                return 0;
            std::memcpy(buf, data.data() + pos, static_cast<std::size_t>(n));
            pos += n;
            return n;
        };
        // Turns the offset into an absolute position, counted from the start, the current place or
        // the end, and returns it.
        adapter.OnSeek() = [&](TCustomEventStream&, std::int64_t offset, int origin) -> std::int64_t {
            std::int64_t base = origin == soBeginning ? 0
                                : origin == soCurrent ? pos
                                                      : std::int64_t(data.size());
            pos = base + offset;
            return pos;
        };
        TStopOnExit stop{player.get()};
        char url[64];
        // The adapter's Identity in the URL ties this open to the handlers set above.
        std::snprintf(url, sizeof url, "memory:%d:PrivateData - ", adapter.Identity());
        ASSERT_TRUE(player->Open(url, 0, false)) << player->LastError();
        ASSERT_TRUE(WaitState(psPlay));
        PumpFor(300);
        auto t0 = std::chrono::steady_clock::now();
        // In the first round the reads need the main thread, which is now inside Stop. If Stop did
        // not let a read in progress finish, the two would wait for each other.
        player->Stop(true);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        // The guard runs at the end of this round, when its player has been destroyed and
        // replaced, so it must no longer point at it.
        stop.player = nullptr;
        player.reset();
        EXPECT_EQ(ThreadCount(), baseThreads);
        player = std::make_unique<TFFPlayer>(&TestSdl());
        player->VideoDriver = vdDummy;
        rec = TPlayerRecorder();
        rec.Attach(*player);
    }
}

// Fault mended: without an audio device a display-less preview failed with "no stream to
// play"; SDL's dummy driver keeps the clock and the positions running.
TEST_F(PlayerTest, WithoutAnAudioDeviceTheDummyDriverKeepsTheClock) {
    const char* saved = std::getenv("SDL_AUDIODRIVER");
    // A copy, because setenv may invalidate the pointer that getenv returned. After this, saved
    // only tells whether the variable was set at all.
    const std::string keep = saved ? saved : "";
    struct Case {
        const char* what;
        const char* driver;
    };
    const Case cases[] = {
        // As ALSA on a machine without sound: the driver starts, no device opens.
        {"the driver has no device", "disk"},
        {"the driver does not start", "no-such-driver"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        player = std::make_unique<TFFPlayer>(&TestSdl());
        rec = TPlayerRecorder();
        rec.Attach(*player);
        setenv("SDL_AUDIODRIVER", c.driver, 1);
        // The folder does not exist, so the disk driver starts but cannot open its output file.
        setenv("SDL_DISKAUDIOFILE", "/nonexistent-folder/out.raw", 1);
        player->DisableDisplay = true;
        bool opened = player->Open(Tone(), 0, false);
        // Put back before the first ASSERT, so a failed open cannot leave the tests after it with
        // the wrong driver.
        if (saved)
            setenv("SDL_AUDIODRIVER", keep.c_str(), 1);
        else
            unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        ASSERT_TRUE(opened) << player->LastError();
        EXPECT_EQ(player->AudioDriverInUse(), "dummy");
        ASSERT_TRUE(WaitState(psEnd, 6000));
        EXPECT_GE(rec.positions.size(), 5u);
        player->Stop(true);
    }
}

// What the sound card got, through SDL's disk driver: volume, mute and the audio hook.
TEST_F(PlayerTest, SoundReachesTheDeviceAsVolumeAndMuteSay) {
    const std::string source = StereoPcm();
    const std::string pcm = RunCommand("ffmpeg -v error -i " + ShellQuote(source) + " -f s16le -");
    // 1.2 s * 48000 * 2 channels * 2 bytes = 230400. The checks below rest on this reference being
    // complete.
    ASSERT_EQ(pcm.size(), 230400u);
    const auto* src = reinterpret_cast<const std::int16_t*>(pcm.data());
    const std::size_t samples = pcm.size() / 2;
    struct Case {
        const char* what;
        int volume;
        bool mute;
        // What the device should get for one source sample. Half volume divides in whole numbers
        // and rounds towards zero: 5 becomes 2 and -5 becomes -2.
        int (*expect)(int sample);
    };
    const Case cases[] = {
        {"volume 128 copies the samples", 128, false, [](int s) { return s; }},
        {"volume 64 mixes at half", 64, false, [](int s) { return s * 64 / 128; }},
        {"volume 0 writes silence", 0, false, [](int) { return 0; }},
        {"mute writes silence", 128, true, [](int) { return 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The "m" keeps the muted run apart from the first one, which also has volume 128.
        std::string out =
            FreshDir(std::string("player-disk-") + std::to_string(c.volume) + (c.mute ? "m" : "")) +
            "played.raw";
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        std::mutex lock;
        std::string hooked;
        std::vector<std::int64_t> hookPts;
        TPlayerRecorder r;
        // Declared after the lock, the buffers and the recorder, so it is destroyed before the
        // things its handlers write to.
        TFFPlayer p(&TestSdl());
        r.Attach(p);
        p.DisableDisplay = true;
        p.SetAudioVolume(c.volume);
        p.Mute = c.mute;
        p.AudioHook = true;
        p.OnAudioHook = [&](TCustomPlayer&, std::int64_t pts, const std::uint8_t* s, int size, int rate,
                            int ch) {
            EXPECT_EQ(rate, 48000);
            EXPECT_EQ(ch, 2);
            std::lock_guard<std::mutex> g(lock);
            hooked.append(reinterpret_cast<const char*>(s), static_cast<std::size_t>(size));
            hookPts.push_back(pts);
        };
        bool opened = p.Open(source, 0, false);
        // The driver's name is needed only while Open starts the audio, so it is set back before
        // the first ASSERT can leave the test.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_TRUE(opened) << p.LastError();
        EXPECT_EQ(p.AudioDriverInUse(), "disk");
        ASSERT_TRUE(PumpUntil([&] { return r.Has(psEnd); }, 8000));
        PumpFor(300); // the device's own buffers
        p.Stop(true);
        unsetenv("SDL_DISKAUDIOFILE");

        {
            std::lock_guard<std::mutex> g(lock);
            EXPECT_EQ(hooked, pcm) << "the hook sees every sample, before volume and mute";
            ASSERT_FALSE(hookPts.empty());
            EXPECT_EQ(hookPts.front(), 0);
            EXPECT_TRUE(std::is_sorted(hookPts.begin(), hookPts.end()));
        }
        const std::string played = ReadAll(out);
        const auto* dev = reinterpret_cast<const std::int16_t*>(played.data());
        // Counts single 16-bit values of both channels, as samples does, so the indexes below can
        // be used on either buffer.
        const std::size_t devSamples = played.size() / 2;
        ASSERT_GT(devSamples, samples) << "the device played at least the whole file";
        // The device starts with silence until the first chunk is decoded: find it.
        std::size_t firstSrc = 0;
        // Both tones start at zero, so the first values are skipped here as they are in the
        // device's data. With 4096 values of silence in front, firstSrc 2 meets firstDev 4098, and
        // the offset is 4096.
        while (firstSrc < samples && src[firstSrc] == 0)
            ++firstSrc;
        std::size_t firstDev = 0;
        while (firstDev < devSamples && dev[firstDev] == 0)
            ++firstDev;
        // The first sample of the source that is not zero is about 1500, so half of it is still
        // not zero. A result of 0 therefore means volume 0 or mute, and the whole recording has to
        // be silent.
        if (c.expect(src[firstSrc]) == 0) {
            EXPECT_EQ(firstDev, devSamples) << "nothing but silence";
            continue;
        }
        ASSERT_GE(firstDev, firstSrc);
        const std::size_t offset = firstDev - firstSrc;
        // The two channels alternate, so an odd offset would compare left with right.
        ASSERT_EQ(offset % 2, 0u) << "whole sample frames";
        ASSERT_LE(offset + samples, devSamples);
        std::size_t mismatches = 0;
        // The lengths were checked above, so both indexes stay within their buffers. Counting the
        // differences gives one failure instead of one per sample.
        for (std::size_t i = 0; i < samples; ++i)
            mismatches += dev[offset + i] != c.expect(src[i]);
        EXPECT_EQ(mismatches, 0u);
    }
}

// Every decoded picture reaches the frame hook as it came from the decoder.
TEST_F(PlayerTest, FrameHookSeesThePicturesTheDecoderMakes) {
    // -bf 2 allows B-pictures, which are decoded in another order than they are shown, and -g 12
    // puts several key frames into the 30 pictures. The hook has to get them in the order of
    // display.
    const std::string file =
        MakeMedia("player_hash.mkv", "-f lavfi -i testsrc2=size=176x144:rate=25 -t 1.2 "
                                     "-c:v libx264 -preset veryfast -g 12 -bf 2 -pix_fmt yuv420p");
    const std::vector<std::string> expected = FrameMd5(file);
    ASSERT_EQ(expected.size(), 30u);
    std::mutex lock;
    std::vector<std::string> hashes;
    std::vector<std::int64_t> pts;
    player->FrameHook = true;
    player->OnFrameHook = [&](TCustomPlayer&, const TFrameHookData& f) {
        // In a hook this returns from the hook only. The missing hash then shows in the comparison
        // at the end.
        ASSERT_EQ(f.PixFmt, AV_PIX_FMT_YUV420P);
        // Alignment 1 packs the rows without padding, the layout that framemd5 hashes: 176 * 144 *
        // 3 / 2 = 38016 bytes. The decoder's own rows may be wider, so hashing its planes directly
        // would give other values.
        int size = ff::av_image_get_buffer_size(static_cast<AVPixelFormat>(f.PixFmt), f.Width, f.Height, 1);
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(size));
        ff::av_image_copy_to_buffer(packed.data(), size, f.Planes, f.LineSizes,
                                    static_cast<AVPixelFormat>(f.PixFmt), f.Width, f.Height, 1);
        std::lock_guard<std::mutex> g(lock);
        hashes.push_back(Md5Of(packed.data(), size));
        pts.push_back(f.PTS);
    };
    TStopOnExit stop{player.get()};
    ASSERT_TRUE(player->Open(file, 0, false)) << player->LastError();
    ASSERT_TRUE(WaitState(psEnd, 8000));
    std::lock_guard<std::mutex> g(lock);
    // Compares number, order and content at once: a dropped, doubled or altered picture makes the
    // lists differ.
    EXPECT_EQ(hashes, expected);
    ASSERT_EQ(pts.size(), 30u);
    EXPECT_EQ(pts[0], 0);
    // Picture 25 at 25 per second is due at exactly one second.
    EXPECT_EQ(pts[25], 1000000);
}

// Fifty previews in a row leave no thread, descriptor or memory behind.
TEST_F(PlayerTest, FiftyOpenSeekStopCyclesLeaveNothingBehind) {
    // Both the seek and the stop wait, so one playback is over before the next begins. The ASSERT
    // leaves only this lambda, so the loop below has to ask HasFatalFailure.
    auto cycle = [&] {
        ASSERT_TRUE(player->Open(AvClip(), 0, false)) << player->LastError();
        player->Seek(0, true, 1000000);
        player->Stop(true);
    };
    cycle(); // the first start of SDL's subsystems loads what stays loaded
    PumpFor(50);
    // The first two numbers in statm are the total and the resident size in pages; the second
    // times the page size gives bytes.
    auto rss = [] {
        long pages = 0, resident = 0;
        std::ifstream("/proc/self/statm") >> pages >> resident;
        return resident * sysconf(_SC_PAGESIZE);
    };
    // Taken after one whole cycle, so what SDL and the player's own event thread keep for good is
    // already counted.
    const int threads = ThreadCount(), fds = FdCount();
    const long memory = rss();
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        cycle();
        if (HasFatalFailure())
            return;
    }
    PumpFor(100);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(FdCount(), fds);
#if !defined(__SANITIZE_ADDRESS__)
    // 24 MiB over 50 cycles allows about half a MiB each, for the allocator's own variation.
    // AddressSanitizer holds freed memory back, so the figure would mean nothing there.
    EXPECT_LT(rss() - memory, 24L << 20) << "no playback state is kept";
#else
    (void)memory;
#endif
    // One stop from the first cycle and one from each of the 50 in the loop.
    EXPECT_EQ(rec.Count(psStop), 51);
}

} // namespace
