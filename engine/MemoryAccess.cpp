/*
 * Implements a stream over a growing byte buffer and one that passes its operations to callbacks
 * set by the host. The callback stream holds a lock for the length of an operation and may run the
 * callback in the main thread. An adapter owns one such stream and keeps it published under a
 * number while the adapter lives.
 */
#include "ravel/MemoryAccess.h"

#include <algorithm>
#include <cstring>

#include "MemoryProtocol.h"
#include "ravel/Synchronize.h"

namespace ravel {

// Measures by seeking to the end and back; a failed seek to the end is returned as the size.
std::int64_t TStream::Size() {
    std::int64_t position = Seek(0, soCurrent);
    std::int64_t size = Seek(0, soEnd);
    Seek(position, soBeginning);
    return size;
}

int TMemoryStream::Read(void* buffer, int count) {
    if (count < 0)
        return -1;
    std::int64_t available = static_cast<std::int64_t>(data_.size()) - position_;
    // Past the end, available is negative and the clamp makes it 0 bytes. With 10 bytes, position
    // 8 and count 5, n is 2.
    int n = static_cast<int>(std::clamp<std::int64_t>(available, 0, count));
    if (n > 0)
        std::memcpy(buffer, data_.data() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

int TMemoryStream::Write(const void* buffer, int count) {
    if (count < 0)
        return -1;
    // A gap left by seeking past the end is filled with zeros: size 4, position 6 and count 3 give
    // end 9, with bytes 4 and 5 zero.
    std::size_t end = static_cast<std::size_t>(position_) + static_cast<std::size_t>(count);
    if (end > data_.size())
        data_.resize(end);
    if (count > 0)
        std::memcpy(data_.data() + position_, buffer, static_cast<std::size_t>(count));
    position_ = static_cast<std::int64_t>(end);
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, int origin) {
    std::int64_t base = origin == soBeginning ? 0
                        : origin == soCurrent ? position_
                        : origin == soEnd     ? static_cast<std::int64_t>(data_.size())
                                              : -1;
    // An unknown origin arrives here as base -1; a target past the end is accepted.
    if (base < 0 || base + offset < 0)
        return -1;
    position_ = base + offset;
    return position_;
}

// The event has to be finished on return: callers capture locals by reference and read the result
// right afterwards.
void TCustomEventStream::Raise(const std::function<void()>& event) {
    if (TriggerEventInMainThread)
        Synchronize(event);
    else
        event();
}

int TCustomEventStream::Open(TMemoryURLContext* context, const std::string& privateData, int openFlags) {
    std::lock_guard<std::mutex> g(operation_);
    context_ = context;
    privateData_ = privateData;
    openFlags_ = openFlags;
    bool ok = true;
    try {
        if (OnOpen)
            Raise([&] { ok = OnOpen(*this, context, privateData, openFlags); });
    } catch (...) {
        ok = false; // the context goes with the failed open: never leave it behind
    }
    opened_ = ok;
    if (!ok)
        context_ = nullptr;
    return ok ? 0 : -1;
}

void TCustomEventStream::Close() {
    std::lock_guard<std::mutex> g(operation_);
    if (OnClose)
        Raise([&] { OnClose(*this); });
    opened_ = false;
    context_ = nullptr;
}

int TCustomEventStream::Read(void* buffer, int count) {
    std::lock_guard<std::mutex> g(operation_);
    if (!OnRead)
        return -1;
    int result = -1;
    Raise([&] { result = OnRead(*this, buffer, count); });
    return result;
}

int TCustomEventStream::Write(const void* buffer, int count) {
    std::lock_guard<std::mutex> g(operation_);
    if (!OnWrite)
        return -1;
    int result = -1;
    Raise([&] { result = OnWrite(*this, buffer, count); });
    return result;
}

// For callers already holding operation_; Size needs its three seeks under one lock so no other
// operation moves the position between them.
std::int64_t TCustomEventStream::SeekUnlocked(std::int64_t offset, int origin) {
    if (!OnSeek)
        return -1;
    std::int64_t result = -1;
    Raise([&] { result = OnSeek(*this, offset, origin); });
    return result;
}

std::int64_t TCustomEventStream::Seek(std::int64_t offset, int origin) {
    std::lock_guard<std::mutex> g(operation_);
    return SeekUnlocked(offset, origin);
}

std::int64_t TCustomEventStream::Size() {
    std::lock_guard<std::mutex> g(operation_);
    std::int64_t position = SeekUnlocked(0, soCurrent);
    std::int64_t size = SeekUnlocked(0, soEnd);
    SeekUnlocked(position, soBeginning);
    return size;
}

TMemoryAccessAdapter::TMemoryAccessAdapter()
    : stream_(std::make_shared<TCustomEventStream>()), identity_(PublishStream(stream_)) {}

TMemoryAccessAdapter::~TMemoryAccessAdapter() {
    WithdrawStream(identity_);
}

} // namespace ravel
