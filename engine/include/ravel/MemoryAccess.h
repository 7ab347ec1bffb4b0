// Streams the engine reads and writes through "memory:" URLs: a plain stream interface, an
// in-memory buffer, and an event stream whose operations are handlers of the program (the
// DVD title readers hand their data to the player and the encoder this way).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ravel/FFBaseComponent.h"

namespace ravel {

enum TSeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

// The platform's stream: Read/Write return bytes moved (0 at the end, negative on error),
// Seek the new position or a negative number.
class TStream {
public:
    virtual ~TStream() = default;
    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    virtual std::int64_t Seek(std::int64_t offset, int origin) = 0;
    // Three seeks: where am I, where is the end, back again.
    virtual std::int64_t Size();
};

// A growable byte buffer; opens through the memory protocol without any event.
// One user at a time.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> data) : data_(std::move(data)) {}
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    const std::vector<std::uint8_t>& Data() const { return data_; }

private:
    std::vector<std::uint8_t> data_;
    std::int64_t position_ = 0;
};

// The URL context of one open of a "memory:" URL, handed to OnOpen. A handler that cannot
// seek sets IsStreamed: the engine then treats the input as a pipe and every seek fails.
struct TMemoryURLContext {
    std::string Url;
    int Flags = 0; // 1 read, 2 write, 3 both
    bool IsStreamed = false;
};

class TCustomEventStream;
using TStreamOpenEvent = std::function<bool(TCustomEventStream& sender, TMemoryURLContext* context,
                                            const std::string& privateData, int openFlags)>;
using TStreamNotifyEvent = std::function<void(TCustomEventStream& sender)>;
using TStreamReadEvent = std::function<int(TCustomEventStream& sender, void* buffer, int count)>;
using TStreamWriteEvent = std::function<int(TCustomEventStream& sender, const void* buffer, int count)>;
using TStreamSeekEvent =
    std::function<std::int64_t(TCustomEventStream& sender, std::int64_t offset, int origin)>;

// A stream whose operations are events. With TriggerEventInMainThread (the default) an
// event raised on another thread runs on the main thread through Synchronize while the
// calling thread waits, so a handler must never wait for the engine thread that is
// waiting for it. Operations are serialised: one at a time per stream, and a handler must
// not call this stream's operations from another thread while one is pending.
// Assign the handlers before the stream is used; they are not guarded.
class TCustomEventStream : public TStream {
public:
    TCustomEventStream() = default;
    TCustomEventStream(const TCustomEventStream&) = delete;
    TCustomEventStream& operator=(const TCustomEventStream&) = delete;

    // Raised by the memory protocol: 0 when OnOpen is absent or returned true, else -1.
    int Open(TMemoryURLContext* context, const std::string& privateData, int openFlags);
    void Close();

    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    std::int64_t Seek(std::int64_t offset, int origin) override;
    std::int64_t Size() override;

    // The state of the current open; read them from the handlers.
    bool Opened() const { return opened_; }
    TMemoryURLContext* URLContext() const { return context_; }
    const std::string& PrivateData() const { return privateData_; }
    int OpenFlags() const { return openFlags_; }

    std::atomic<bool> TriggerEventInMainThread{true};
    TStreamOpenEvent OnOpen;
    TStreamNotifyEvent OnClose;
    TStreamReadEvent OnRead;
    TStreamWriteEvent OnWrite;
    TStreamSeekEvent OnSeek;

private:
    void Raise(const std::function<void()>& event);
    std::int64_t SeekUnlocked(std::int64_t offset, int origin);

    std::mutex operation_;
    bool opened_ = false;
    TMemoryURLContext* context_ = nullptr;
    std::string privateData_;
    int openFlags_ = 0;
};

// Owns one event stream and publishes it: Identity() is the number a "memory:" URL names
// ("memory:%d:%s"). The identity is withdrawn when the adapter goes; an input still open
// on it keeps the stream object alive until it closes.
class TMemoryAccessAdapter : public TFFBaseComponent {
public:
    TMemoryAccessAdapter();
    ~TMemoryAccessAdapter() override;
    TMemoryAccessAdapter(const TMemoryAccessAdapter&) = delete;
    TMemoryAccessAdapter& operator=(const TMemoryAccessAdapter&) = delete;

    int Identity() const { return identity_; }
    TCustomEventStream& Stream() { return *stream_; }

    // The stream's properties, read and written through the adapter.
    bool TriggerEventInMainThread() const { return stream_->TriggerEventInMainThread; }
    void SetTriggerEventInMainThread(bool value) { stream_->TriggerEventInMainThread = value; }
    TStreamOpenEvent& OnOpen() { return stream_->OnOpen; }
    TStreamNotifyEvent& OnClose() { return stream_->OnClose; }
    TStreamReadEvent& OnRead() { return stream_->OnRead; }
    TStreamWriteEvent& OnWrite() { return stream_->OnWrite; }
    TStreamSeekEvent& OnSeek() { return stream_->OnSeek; }

private:
    std::shared_ptr<TCustomEventStream> stream_;
    int identity_ = 0;
};

} // namespace ravel
