/*
 * Runs video filters steered by two numbers, fixed in the argument text or followed live through
 * the address of a host int. Init parses the text and accepts only addresses found in a
 * process-wide set, so the host has to publish them first. Process then reads the current pair for
 * a frame, clamps it and leaves the pixel work to the derived class's Apply, which is reached only
 * for a supported format and a pair other than 0, 0.
 */
#include "NativeFilter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "AVUtilStubs.h"
#include "IdentityRegistry.h"
#include "ravel/EngineError.h"

namespace ravel {
namespace {

std::mutex gValuesLock;
// A set, not a count: an address published twice is gone after one withdrawal.
std::set<const int*> gValues; // guarded by gValuesLock

bool IsPublished(const int* value) {
    std::lock_guard<std::mutex> g(gValuesLock);
    return gValues.count(value) != 0;
}

// Empty fields are kept, so positions stay fixed: "5::7" gives "5", "" and "7". Empty text gives
// no fields.
std::vector<std::string> SplitFields(const std::string& args) {
    std::vector<std::string> fields;
    if (args.empty())
        return fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = args.find(':', start);
        fields.push_back(args.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos)
            return fields;
        start = colon + 1;
    }
}

// The wording of the platform's failed text-to-integer conversion.
std::string NotAnInteger(const std::string& text) {
    return "'" + text + "' is not a valid integer value";
}

// The host writes these ints from its own thread while frames run: read them atomically.
int ReadLive(const int* value) {
    // Relaxed order is enough because the int stands alone and no other data is handed over with
    // it. The const_cast serves atomic_ref only; nothing is written.
    return std::atomic_ref<int>(*const_cast<int*>(value)).load(std::memory_order_relaxed);
}

} // namespace

void PublishFilterValue(const int* value) {
    std::lock_guard<std::mutex> g(gValuesLock);
    gValues.insert(value);
}

void WithdrawFilterValue(const int* value) {
    std::lock_guard<std::mutex> g(gValuesLock);
    gValues.erase(value);
}

const std::vector<AVPixelFormat>& NativeFilterPixelFormats() {
    static const std::vector<AVPixelFormat> formats = {
        AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUV422P, AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV411P,
        AV_PIX_FMT_YUV410P, AV_PIX_FMT_YUV440P, AV_PIX_FMT_YUVA420P};
    return formats;
}

bool NativeFilterSupportsFormat(int pixelFormat) {
    const auto& formats = NativeFilterPixelFormats();
    return std::find(formats.begin(), formats.end(), pixelFormat) != formats.end();
}

TValuePairFilter::TValuePairFilter(const char* firstName, const char* secondName)
    : firstName_(firstName), secondName_(secondName) {}

// Out-of-range values are corrected and logged, not refused: 150 becomes 100.
int TValuePairFilter::Clamped(int value, const char* name) const {
    int clamped = std::clamp(value, -100, 100);
    if (clamped != value)
        ff::av_log(nullptr, AV_LOG_ERROR, "Invalid %s value %d, force to %d\n", name, value, clamped);
    return clamped;
}

// Missing fields count as 0, but a field that is present and empty is an error. "150:-20" starts
// with 100 and -20. The members change only after every check has passed, so a failed Init leaves
// them as they were.
bool TValuePairFilter::Init(const std::string& args, std::string& error) {
    std::vector<std::string> fields = SplitFields(args);
    std::int64_t numbers[4] = {0, 0, 0, 0};
    error.clear();
    if (fields.size() > 4)
        error = "too many fields in '" + args + "'";
    for (std::size_t i = 0; i < fields.size() && i < 4 && error.empty(); ++i) {
        // Only the two values must fit an int; the address fields may use the full 64 bits.
        bool isValue = i < 2;
        if (!ParseDecimal(fields[i], numbers[i]) ||
            (isValue && (numbers[i] < INT32_MIN || numbers[i] > INT32_MAX)))
            error = NotAnInteger(fields[i]);
    }
    // Address 0 means no live value. fields[i] exists whenever the address is not 0, since numbers
    // starts as zeros.
    for (int i = 2; i < 4 && error.empty(); ++i) {
        auto* address = reinterpret_cast<const int*>(static_cast<std::intptr_t>(numbers[i]));
        if (address && !IsPublished(address))
            error = "'" + fields[static_cast<std::size_t>(i)] + "' is not the address of a published value";
    }
    if (!error.empty()) {
        ff::av_log(nullptr, AV_LOG_ERROR, "failed to parsing parameters: %s\n", error.c_str());
        return false;
    }
    firstValue_ = Clamped(static_cast<int>(numbers[0]), firstName_);
    secondValue_ = Clamped(static_cast<int>(numbers[1]), secondName_);
    // Without an address the pointer keeps aiming at this object's own value, so Process needs no
    // second case.
    if (numbers[2])
        first_ = reinterpret_cast<const int*>(static_cast<std::intptr_t>(numbers[2]));
    if (numbers[3])
        second_ = reinterpret_cast<const int*>(static_cast<std::intptr_t>(numbers[3]));
    // Starting from the values logged just below keeps the first frame from logging them again.
    loggedFirst_ = firstValue_;
    loggedSecond_ = secondValue_;
    ff::av_log(nullptr, AV_LOG_DEBUG, "%s:%d, %s:%d\n", firstName_, firstValue_, secondName_, secondValue_);
    return true;
}

void TValuePairFilter::Process(AVFrame* frame) {
    // Read once into locals, so a change by the host during the frame cannot mix two settings in
    // one picture.
    int first = Clamped(ReadLive(first_), firstName_);
    int second = Clamped(ReadLive(second_), secondName_);
    if (first != loggedFirst_ || second != loggedSecond_) {
        ff::av_log(nullptr, AV_LOG_DEBUG, "%s:%d, %s:%d\n", firstName_, first, secondName_, second);
        loggedFirst_ = first;
        loggedSecond_ = second;
    }
    if (first == 0 && second == 0)
        return; // the identity: the frame stays as it is
    if (!NativeFilterSupportsFormat(frame->format)) {
        if (!warnedFormat_) {
            const char* name = ff::av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
            ff::av_log(nullptr, AV_LOG_ERROR,
                       "%s:%s filter: pixel format %s is not planar YUV, frames pass unchanged\n", firstName_,
                       secondName_, name ? name : "none");
            warnedFormat_ = true;
        }
        return;
    }
    // Done only now because it may copy the picture, which unchanged frames need not pay for.
    if (ff::av_frame_make_writable(frame) < 0) {
        ff::av_log(nullptr, AV_LOG_ERROR, "Out of memory\n");
        return;
    }
    int shiftW = 0, shiftH = 0;
    ff::av_pix_fmt_get_chroma_sub_sample(static_cast<AVPixelFormat>(frame->format), &shiftW, &shiftH);
    // Rounds up so that odd sizes keep their last chroma column and row: at 4:2:0, width 641 gives
    // 321.
    Apply(frame, first, second, AV_CEIL_RSHIFT(frame->width, shiftW), AV_CEIL_RSHIFT(frame->height, shiftH));
}

bool RegisterValuePairFilter(const std::string& name, TNativeVideoFilterFactory factory, bool quiet) {
    // Checked before registering, because Init and Process call these pointers without testing
    // them.
    bool bound = ff::av_log && ff::av_frame_make_writable && ff::av_pix_fmt_get_chroma_sub_sample &&
                 ff::av_get_pix_fmt_name;
    if (!bound) {
        if (!quiet)
            throw EngineError(
                "Failed to register video filter. It requires several private APIs of ffmpeg libraries.");
        return false;
    }
    RegisterNativeVideoFilter(name, std::move(factory));
    return true;
}

} // namespace ravel
