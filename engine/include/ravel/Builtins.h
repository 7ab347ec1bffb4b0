// What the engine adds to the libraries once they are loaded: the "memory:" protocol, the
// "waveinput" input format and the native picture filters.
#pragma once

namespace ravel {

// Registers all of them (each once per process). Throws EngineError with the reason when
// one cannot be registered (the engine functions it needs are not bound).
void RegisterBuiltins();

} // namespace ravel
