/*
 * Checks the lookup from an error code to its text and the message built around that text. The
 * first test runs a table of codes through FormatError, once with an empty prefix and once with a
 * file name, and needs no library loaded. The second loads the decoder libraries and compares the
 * texts for FFmpeg's own tags with what av_strerror writes.
 */
#include "ravel/ErrorText.h"

#include <string>

#include <gtest/gtest.h>

#include "AVUtilStubs.h"
#include "ravel/FFLoad.h"

using namespace ravel;

struct ErrorCase {
    int code;
    const char* expected;
};

TEST(ErrorText, TextsForSystemSocketAndUnknownCodes) {
    // A socket code shares the text of its ordinary counterpart where it has one: -10022 reads the
    // same as -22. Those without one, such as -10035, show their symbolic name.
    const ErrorCase cases[] = {
        {AVERROR_EOF, "End of file"},
        {AVERROR_OPTION_NOT_FOUND, "Option not found"},
        {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
        {AVERROR_EXPERIMENTAL, "Requested feature is flagged experimental. Set strict_std_compliance if you "
                               "really want to use it."},
        {-2, "No such file or directory"},
        {-11, "Resource temporarily unavailable / Try again"},
        {-22, "Invalid argument / Invalid data found when processing input"},
        {-59, "Bad font file format"},
        {-125, "Operation Canceled"},
        {-131, "State not recoverable"},
        // socket codes take their twin's text
        {-10004, "Interrupted system call"},
        {-10022, "Invalid argument / Invalid data found when processing input"},
        {-10038, "Socket operation on non-socket"},
        {-10061, "Connection refused"},
        {-10069, "Quota exceeded"},
        {-10035, "WSAEWOULDBLOCK"},
        {-11004, "WSANO_DATA"},
        {-10112, "WSAEREFUSED"},
        // no row
        {-1, "Error number -1 occurred"},
        {-41, "Error number -41 occurred"},
        {-42, "Error number -42 occurred"},
        {-58, "Error number -58 occurred"},
        {-132, "Error number -132 occurred"},
        {0, "Error number 0 occurred"},
        {5, "Error number 5 occurred"},
    };
    for (const ErrorCase& c : cases) {
        // With an empty prefix the colon goes too: -2 gives "No such file or directory", not ": No
        // such file or directory".
        EXPECT_EQ(FormatError("", c.code), c.expected) << c.code;
        EXPECT_EQ(FormatError("in.mp4", c.code), std::string("in.mp4: ") + c.expected) << c.code;
    }
    // The "Error number" fallback belongs to FormatError; ErrorText itself answers null for a code
    // without a row, so its callers must test for that.
    EXPECT_EQ(ErrorText(-1), nullptr);
}

// The tags' texts are libavutil's own: the loaded library must agree with the table. The
// experimental tag keeps its longer, older wording, which tells the user what to do.
TEST(ErrorText, FFmpegTagsMatchLibavutil) {
    ASSERT_TRUE(FFLoader().LoadLibs(DecoderLibs)) << FFLoader().LastErrorMessage();
    // AVERROR_EXPERIMENTAL is left out because its wording differs on purpose.
    const int tags[] = {AVERROR_BSF_NOT_FOUND,
                        AVERROR_BUG,
                        AVERROR_BUG2,
                        AVERROR_BUFFER_TOO_SMALL,
                        AVERROR_DECODER_NOT_FOUND,
                        AVERROR_DEMUXER_NOT_FOUND,
                        AVERROR_ENCODER_NOT_FOUND,
                        AVERROR_EOF,
                        AVERROR_EXIT,
                        AVERROR_EXTERNAL,
                        AVERROR_FILTER_NOT_FOUND,
                        AVERROR_INVALIDDATA,
                        AVERROR_MUXER_NOT_FOUND,
                        AVERROR_OPTION_NOT_FOUND,
                        AVERROR_PATCHWELCOME,
                        AVERROR_PROTOCOL_NOT_FOUND,
                        AVERROR_STREAM_NOT_FOUND,
                        AVERROR_UNKNOWN};
    for (int tag : tags) {
        char buf[256] = {};
        // av_strerror fills the buffer with a generic message even when it fails, so the zero
        // result is what proves a real description is being compared.
        ASSERT_EQ(ff::av_strerror(tag, buf, sizeof buf), 0) << tag;
        ASSERT_NE(ErrorText(tag), nullptr) << tag;
        EXPECT_STREQ(ErrorText(tag), buf) << tag;
    }
}
