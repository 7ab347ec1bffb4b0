/*
 * Follows log lines from FFmpeg's av_log and the logger's own Log and LogFmt to a handler, a file
 * or the main thread, checking how fragments are joined, repeats folded and levels filtered. The
 * fixture loads the libraries once and installs a handler that stores each line under a lock.
 * Texts and Take hand out the stored lines and empty the list, so each check sees only what
 * arrived since the last one. The logger is shared by the tests, so changed settings are put back
 * by the fixture or by the test itself.
 */
#include "ravel/FFLog.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AVFormatStubs.h"
#include "AVUtilStubs.h"
#include "TestMedia.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"
#include "ravel/Synchronize.h"
#include <unistd.h>

using namespace ravel;

namespace {

// One call of the handler: its arguments, and whether it ran on the main thread.
struct Received {
    TFFBaseComponent* sender;
    std::uint32_t threadId;
    TLogLevel level;
    std::string text;
    bool onMainThread;
};

// FFmpeg's output reaches the logger through the real av_log and the installed callback.
class FFLogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(FFLoader().LoadLibs(AllLibs)) << FFLoader().LastErrorMessage();
    }

    void SetUp() override {
        TFFLogger& logger = DefaultLogger();
        // Lines are delivered on the thread that logs them. Otherwise a worker would wait for the
        // main thread while the main thread waits for the worker in join.
        logger.SetTriggerEventInMainThread(false);
        logger.SetLogLevel(llInfo);
        logger.SetOnLog(
            [this](TFFBaseComponent* sender, std::uint32_t tid, TLogLevel level, const std::string& text) {
                // The handler can run on several threads at once, as in the test with two workers.
                std::lock_guard<std::mutex> g(lock_);
                got_.push_back({sender, tid, level, text, IsMainThread()});
            });
        // A line no test logs: the repeat detection starts afresh.
        ff::av_log(nullptr, AV_LOG_INFO, "start of %s\n",
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Throws away the marker line just logged, so tests start with an empty list.
        Texts();
    }
    void TearDown() override {
        // The handler captures this, so it has to go before the fixture object is destroyed.
        DefaultLogger().SetOnLog(nullptr);
        DefaultLogger().SetTriggerEventInMainThread(true);
        DefaultLogger().SetLogToFile(false);
        DefaultLogger().SetLogFile("");
    }

    // What was delivered since the last call.
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> g(lock_);
        std::vector<std::string> out;
        for (const Received& r : got_)
            out.push_back(r.text);
        got_.clear();
        return out;
    }
    std::vector<Received> Take() {
        std::lock_guard<std::mutex> g(lock_);
        return std::exchange(got_, {});
    }

    std::mutex lock_;
    std::vector<Received> got_;
};

// A logging context of our own, with an optional parent, as FFmpeg's objects carry them.
struct LogObject {
    // Must stay the first member: av_log takes a context as a pointer to a struct that begins with
    // an AVClass pointer.
    const AVClass* cls;
    void* parent;
};
// The prefix shows what item_name returns, here P, and not the class name.
const AVClass kParentClass = {.class_name = "parent",
                              .item_name = [](void*) { return "P"; },
                              .option = nullptr,
                              .version = LIBAVUTIL_VERSION_INT};
// The last field tells av_log where in the object the parent's pointer lies. A null pointer there
// means no parent, which the orphan object below uses.
const AVClass kChildClass = {.class_name = "child",
                             .item_name = [](void*) { return "C"; },
                             .option = nullptr,
                             .version = LIBAVUTIL_VERSION_INT,
                             .log_level_offset_offset = 0,
                             .parent_log_context_offset = offsetof(LogObject, parent)};

std::string ReadFile(const std::string& path) {
    // Binary mode keeps the \r\n line ends that the log file test compares.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST_F(FFLogTest, ContextPrefixOnlyAtTheStartOfALine) {
    LogObject parent{&kParentClass, nullptr};
    LogObject child{&kChildClass, &parent};
    LogObject orphan{&kChildClass, nullptr};
    struct Fragment {
        void* context;
        const char* text;
    };
    struct Case {
        const char* what;
        std::vector<Fragment> fragments;
        std::string expected;
    };
    // In the first row "a " opens the line and gets both prefixes, parent first; "b\n" continues
    // it and gets none. In the mid-line row the line was opened without a context, so the child's
    // prefix never appears.
    const Case cases[] = {
        {"child with parent",
         {{&child, "a "}, {&child, "b\n"}},
         Format("[P @ %p] [C @ %p]a b", static_cast<void*>(&parent), static_cast<void*>(&child))},
        {"no parent",
         {{&orphan, "a "}, {&orphan, "b\n"}},
         Format("[C @ %p]a b", static_cast<void*>(&orphan))},
        {"context mid-line", {{nullptr, "a "}, {&child, "b\n"}}, "a b"},
        {"no context", {{nullptr, "plain\n"}}, "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Fragment& f : c.fragments)
            ff::av_log(f.context, AV_LOG_WARNING, "%s", f.text);
        // Comparing the whole list also proves that the fragments gave one line, delivered without
        // its line break.
        EXPECT_EQ(Texts(), std::vector<std::string>{c.expected});
    }
}

TEST_F(FFLogTest, FragmentsAndLineBreaks) {
    std::string longText(5000, 'x');
    ff::av_log(nullptr, AV_LOG_INFO, "pending ");
    // Text without a line break is held back until its line ends.
    EXPECT_TRUE(Texts().empty());
    // One call can end several lines: "one" completes the pending text, "two" is a line of its
    // own, and "rest " waits for the next call.
    ff::av_log(nullptr, AV_LOG_INFO, "one\ntwo\nrest ");
    EXPECT_EQ(Texts(), (std::vector<std::string>{"pending one", "two"}));
    ff::av_log(nullptr, AV_LOG_INFO, "%s\n", longText.c_str()); // longer than any fixed buffer
    EXPECT_EQ(Texts(), std::vector<std::string>{"rest " + longText});
}

TEST_F(FFLogTest, RepeatedLines) {
    struct Case {
        const char* what;
        std::vector<const char*> logged;
        std::vector<std::string> delivered;
    };
    // The first of three equal lines is delivered at once and the other two are only counted; the
    // count comes out just before the next different line. A single repeat, as in the second row,
    // is dropped without a note. Only whole lines are compared, so equal fragments are joined as
    // usual.
    const Case cases[] = {
        {"three times",
         {"same\n", "same\n", "same\n", "other\n"},
         {"same", "    Last message repeated 2 times", "other"}},
        {"twice", {"twice\n", "twice\n", "next\n"}, {"twice", "next"}},
        {"fragments are never repeats", {"frag", "frag", "\n"}, {"fragfrag"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* text : c.logged)
            ff::av_log(nullptr, AV_LOG_ERROR, "%s", text);
        EXPECT_EQ(Texts(), c.delivered);
    }
    // Another thread's identical line in between: this thread's pending line still ends.
    ff::av_log(nullptr, AV_LOG_ERROR, "a ");
    // Joined at once, so the worker's line is surely logged between the two halves of this
    // thread's line.
    std::thread([] { ff::av_log(nullptr, AV_LOG_ERROR, "end\n"); }).join();
    ff::av_log(nullptr, AV_LOG_ERROR, "end\n");
    ff::av_log(nullptr, AV_LOG_ERROR, "b\n");
    // The worker delivers "end" and not "a end", so pending text is kept per thread. This thread's
    // second half is not taken for a repeat of the worker's line either, or "a end" would be
    // missing.
    EXPECT_EQ(Texts(), (std::vector<std::string>{"end", "a end", "b"}));
}

// The same fragments end lines on two threads at once: every line stays whole.
TEST_F(FFLogTest, TwoThreadsNeverMixTheirLines) {
    constexpr int kLines = 300;
    auto worker = [](int id) {
        // Three calls make one line, which gives the other thread two chances per line to cut in.
        for (int i = 0; i < kLines; ++i) {
            ff::av_log(nullptr, AV_LOG_INFO, "thread %d ", id);
            ff::av_log(nullptr, AV_LOG_INFO, "line %d ", i);
            ff::av_log(nullptr, AV_LOG_INFO, "end\n");
        }
    };
    std::thread a(worker, 1), b(worker, 2);
    a.join();
    b.join();
    std::vector<Received> got = Take();
    std::map<std::uint32_t, int> next; // thread id -> next line number
    std::map<std::uint32_t, int> ids;
    for (const Received& r : got) {
        int id = 0, line = 0;
        char tail[8] = {};
        // The width 7 leaves room for the terminating zero in tail.
        ASSERT_EQ(std::sscanf(r.text.c_str(), "thread %d line %d %7s", &id, &line, tail), 3) << r.text;
        // sscanf ignores what follows the third field, so the line is rebuilt and compared as a
        // whole.
        EXPECT_EQ(r.text, Format("thread %d line %d end", id, line));
        if (ids.count(r.threadId)) {
            EXPECT_EQ(ids[r.threadId], id) << "lines of two threads under one id";
        }
        ids[r.threadId] = id;
        // A missing map entry starts at 0, so each thread's numbers must run 0, 1, 2 and so on,
        // with no gap, repeat or change of order.
        EXPECT_EQ(line, next[r.threadId]++) << r.text;
    }
    EXPECT_EQ(got.size(), 2u * kLines);
}

TEST_F(FFLogTest, LevelsAndThreshold) {
    struct Mapping {
        int ff;
        TLogLevel level;
    };
    // The values -16 and 56 lie outside the range and are clamped to the nearest level.
    for (Mapping m : {Mapping{-16, llQuiet}, Mapping{-8, llQuiet}, Mapping{0, llPanic}, Mapping{8, llFatal},
                      Mapping{16, llError}, Mapping{24, llWarning}, Mapping{32, llInfo},
                      Mapping{40, llVerbose}, Mapping{48, llDebug}, Mapping{56, llDebug}}) {
        EXPECT_EQ(LogLevelFromFF(m.ff), m.level) << m.ff;
        // Clamped values can't be mapped back: -16 becomes llQuiet, which gives -8.
        if (m.ff >= -8 && m.ff <= 48) {
            EXPECT_EQ(FFLogLevel(m.level), m.ff);
        }
    }

    // SetUp chose llInfo, and verbose is more detailed, so the line is dropped.
    ff::av_log(nullptr, AV_LOG_VERBOSE, "hidden\n");
    EXPECT_TRUE(Texts().empty());
    DefaultLogger().SetLogLevel(llDebug);
    // The logger's level is passed on to FFmpeg as well.
    EXPECT_EQ(ff::av_log_get_level(), AV_LOG_DEBUG);
    ff::av_log(nullptr, AV_LOG_VERBOSE, "shown\n");
    DefaultLogger().Log(nullptr, llDebug, "own debug");
    std::vector<Received> got = Take();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].level, llVerbose);
    // Lines from av_log carry the logger as their sender, while Log passes on the sender it was
    // given, here null.
    EXPECT_EQ(got[0].sender, &DefaultLogger());
    EXPECT_EQ(got[1].level, llDebug);
    EXPECT_EQ(got[1].sender, nullptr);
    EXPECT_EQ(got[1].threadId, CurrentThreadId());

    DefaultLogger().SetLogLevel(llWarning);
    // The threshold holds for the logger's own lines just as for FFmpeg's.
    DefaultLogger().LogFmt(nullptr, llInfo, "%s", "too detailed");
    ff::av_log(nullptr, AV_LOG_INFO, "too detailed\n");
    EXPECT_TRUE(Texts().empty());
}

TEST_F(FFLogTest, QuietRule) {
    TFFLogger& logger = DefaultLogger();
    std::string file = test::FreshDir("fflog-quiet") + "log.txt";
    auto handler = [](TFFBaseComponent*, std::uint32_t, TLogLevel, const std::string&) {};
    struct Case {
        bool active, onLog, toFile;
        std::string file;
        bool quiet;
    };
    // The logger is quiet unless it is active and has somewhere to write: a handler, or a file
    // with both the switch on and a name set. The third and fourth rows each lack one half of the
    // file condition; the fifth has every output but is inactive.
    for (const Case& c : {Case{true, true, false, "", false}, Case{true, false, true, file, false},
                          Case{true, false, true, "", true}, Case{true, false, false, file, true},
                          Case{false, true, true, file, true}, Case{true, false, false, "", true}}) {
        logger.SetActive(c.active);
        // The explicit TLogEvent gives both branches a common type; a lambda and nullptr have
        // none.
        logger.SetOnLog(c.onLog ? TLogEvent(handler) : nullptr);
        logger.SetLogToFile(c.toFile);
        logger.SetLogFile(c.file);
        EXPECT_EQ(logger.Quiet(), c.quiet) << c.active << c.onLog << c.toFile << c.file;
    }
    // TearDown does not touch the active flag, so it is set here, whatever the last row left.
    logger.SetActive(true);
}

TEST_F(FFLogTest, LogFileLines) {
    TFFLogger& logger = DefaultLogger();
    logger.SetOnLog(nullptr);
    std::string dir = test::FreshDir("fflog-file");
    std::string first = dir + "first.log", second = dir + "second.log";
    // Text that is already there must survive, which shows that the logger appends.
    std::ofstream(first, std::ios::binary) << "earlier\r\n";
    logger.SetLogFile(first);
    logger.SetLogToFile(true);

    logger.Log(nullptr, llWarning, "hello");
    // Joined before the file name changes, so this line belongs to the first file.
    std::thread([] { ff::av_log(nullptr, AV_LOG_ERROR, "from %s\n", "ffmpeg"); }).join();
    logger.SetLogFile(second);
    logger.Log(nullptr, llInfo, "next file");
    logger.SetActive(false);
    logger.Log(nullptr, llInfo, "inactive");
    logger.SetActive(true);
    // Read before the removal below; afterwards the content can't be reached by name.
    std::string secondText = ReadFile(second);
    // Kept open: a line after the file was removed goes to the open file, none is created.
    std::filesystem::remove(second);
    logger.Log(nullptr, llInfo, "still open");
    EXPECT_FALSE(std::filesystem::exists(second));

    const std::string time = R"(\d\d:\d\d:\d\d \d\d\d)";
    std::string hello = Format(" [%.8x] Warning: hello\r\n", CurrentThreadId());
    // The brackets around the thread id would form a character class in a regex, so each gets a
    // backslash: "[0000abcd]" becomes "\[0000abcd\]". The worker's id is not known here, so eight
    // hex digits stand for it.
    std::regex firstFile("earlier\r\n" + time + std::regex_replace(hello, std::regex(R"([\[\]])"), R"(\$&)") +
                         time + R"( \[[0-9a-f]{8}\] Error: from ffmpeg\r\n)");
    EXPECT_TRUE(std::regex_match(ReadFile(first), firstFile)) << ReadFile(first);
    // regex_match has to cover the whole text, so the line logged while inactive would make this
    // fail.
    EXPECT_TRUE(std::regex_match(secondText, std::regex(time + R"( \[[0-9a-f]{8}\] Info: next file\r\n)")))
        << secondText;
}

// A worker's line runs the handler on the main thread, and the worker waits for it.
TEST_F(FFLogTest, DeliveryOnTheMainThread) {
    DefaultLogger().SetTriggerEventInMainThread(true);
    std::atomic<bool> workerDone{false};
    std::atomic<bool> doneSeenByHandler{false};
    DefaultLogger().SetOnLog([&](TFFBaseComponent*, std::uint32_t, TLogLevel, const std::string& text) {
        {
            // The lock ends with this block because the nested av_log below runs the handler again
            // on the same thread, and a std::mutex can't be locked twice.
            std::lock_guard<std::mutex> g(lock_);
            got_.push_back({nullptr, 0, llInfo, text, IsMainThread()});
        }
        // Stays true once set. It would catch a worker that ran on to its end while one of its
        // lines was still waiting for the handler.
        doneSeenByHandler = doneSeenByHandler || workerDone;
        if (text == "engine line") // the main thread logs while the worker waits for it
            ff::av_log(nullptr, AV_LOG_INFO, "nested\n");
    });
    std::thread worker([&] {
        ff::av_log(nullptr, AV_LOG_INFO, "engine line\n");
        DefaultLogger().Log(nullptr, llInfo, "own line");
        workerDone = true;
    });
    // The worker's lines run inside CheckSynchronize. Joining straight away would block both
    // threads, each waiting for the other.
    while (!workerDone)
        CheckSynchronize(20);
    worker.join();
    std::vector<Received> got = Take();
    // The nested line comes second because the worker is still held in its first call until the
    // handler returns.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text, "engine line");
    EXPECT_EQ(got[1].text, "nested");
    EXPECT_EQ(got[2].text, "own line");
    for (const Received& r : got)
        EXPECT_TRUE(r.onMainThread) << r.text;
    EXPECT_FALSE(doneSeenByHandler);

    // On the main thread the line arrives within the call, with no CheckSynchronize needed.
    DefaultLogger().Log(nullptr, llInfo, "main thread, directly");
    EXPECT_EQ(Texts(), std::vector<std::string>{"main thread, directly"});
}

TEST(FFLoggerInstance, OnlyOneInstance) {
    DefaultLogger();
    {
        TFFLogger own; // replaces the one made on demand
        EXPECT_EQ(&DefaultLogger(), &own);
        try {
            TFFLogger second;
            ADD_FAILURE() << "second logger created";
        } catch (const EngineError& e) {
            EXPECT_STREQ(e.what(), "Allow creating only one instance of TFFLogger.");
        }
        // The failed constructor must not have displaced or cleared the registered instance.
        EXPECT_EQ(&DefaultLogger(), &own);
    }
    TFFLogger& again = DefaultLogger(); // made on demand once more
    // The new instance starts without a handler or file, so it has no output.
    EXPECT_TRUE(again.Quiet());
    EXPECT_EQ(again.Version, "5.1c");
}
