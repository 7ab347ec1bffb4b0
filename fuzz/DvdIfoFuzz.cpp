// libFuzzer target of the DVD information-file parser: any bytes, as a title set's file and
// as the video manager's.
#include <cstddef>
#include <cstdint>

#include "ravel/DvdTitles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ravel::ParseIfo(data, size, false);
    ravel::ParseIfo(data, size, true);
    return 0;
}
