/*
 * Registers the engine's memory protocol, wave input and eq and hue filters in one call.
 */
#include "ravel/Builtins.h"

#include "MemoryProtocol.h"
#include "ravel/WaveInput.h"
#include "vf_eq.h"
#include "vf_hue.h"

namespace ravel {

void RegisterBuiltins() {
    RegisterMemoryProtocol(false);
    RegisterWaveInput();
    RegisterEqFilter(false);
    RegisterHueFilter(false);
}

} // namespace ravel
