// Reads a DVD title set to its end the way the engine does: through a memory adapter's
// event stream served by TDvdTitleReader, in the engine's 32 KiB requests. Prints the bytes
// read and the seconds it took.
//   ravel_dvdread_bench DISC TITLESET
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ravel/DvdRead.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ravel_dvdread_bench DISC TITLESET\n");
        return 2;
    }
    std::string error;
    if (!ravel::LoadDvdReadLibrary("", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    ravel::TMemoryAccessAdapter adapter;
    ravel::TDvdTitleReader reader(adapter);
    reader.SetTitle(argv[1], std::atoi(argv[2]), 0);
    auto start = std::chrono::steady_clock::now();
    ravel::TMemoryURLContext context{"memory:bench", 1, false};
    if (adapter.Stream().Open(&context, "bench", 1) != 0) {
        std::fprintf(stderr, "%s\n", reader.LastError().c_str());
        return 1;
    }
    std::vector<char> buffer(32768);
    long long total = 0;
    for (int n; (n = adapter.Stream().Read(buffer.data(), static_cast<int>(buffer.size()))) > 0;)
        total += n;
    adapter.Stream().Close();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld %.3f\n", total, seconds);
    return total > 0 ? 0 : 1;
}
