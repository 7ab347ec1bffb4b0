// The "memory" URL protocol: "memory:" + a published stream's identity in decimal +
// optionally ":" + private data. Opening it reads and writes that stream; an event stream
// gets its open and close events.
#pragma once

#include <memory>
#include <string>

#include "ravel/MemoryAccess.h"

namespace ravel {

// Puts "memory" into the engine's protocol table (once). When that fails: false, and
// unless quiet an EngineError "Failed to register memory protocol. …".
bool RegisterMemoryProtocol(bool quiet);

// Hands out the identity a "memory:" URL names. Only published streams can be opened;
// a withdrawn identity, or one whose stream is gone, opens nothing.
int PublishStream(std::shared_ptr<TStream> stream);
void WithdrawStream(int identity);
std::shared_ptr<TStream> FindPublishedStream(int identity);

// Splits a trimmed "memory:ID[:PRIVATE]" URL. False when ID is not a decimal number.
bool ParseMemoryUrl(const std::string& url, std::int64_t& identity, std::string& privateData);

} // namespace ravel
