#include "edit/RowBands.h"

#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

// Small bands, taken one at a time: a helper the system stops for a while (the encoder's own
// threads fill the machine) holds up only the band it has, not an eighth of the picture.
constexpr long kPixelsPerBand = 100000;
constexpr int kBandsPerThread = 4;
constexpr int kMaxThreads = 8;

// What the caller and its helpers share. A helper the pool starts late finds every band
// taken and leaves without touching the work, which may be gone by then.
struct TBands {
    const std::function<void(int, int)>* work = nullptr;
    int count = 0, rows = 0, step = 0;
    std::atomic<int> next{0};
    std::mutex lock;
    std::condition_variable idle;
    int busy = 0; // helpers inside a band (under lock)

    bool RunOne() {
        const int k = next.fetch_add(1);
        if (k >= count)
            return false;
        (*work)(k * step, std::min(rows, (k + 1) * step));
        return true;
    }
};

} // namespace

void ForEachRowBand(int rows, int width, const std::function<void(int top, int bottom)>& work) {
    if (rows <= 0)
        return;
    const long pixels = long(rows) * std::max(width, 1);
    const int threads = int(std::clamp<long>(
        pixels / kPixelsPerBand, 1, std::min(kMaxThreads, std::max(1, QThread::idealThreadCount()))));
    if (threads <= 1) {
        work(0, rows);
        return;
    }
    const int count = std::min(rows, threads * kBandsPerThread);
    auto bands = std::make_shared<TBands>();
    bands->work = &work;
    bands->rows = rows;
    bands->step = (rows + count - 1) / count;
    bands->count = (rows + bands->step - 1) / bands->step;
    for (int h = 1; h < threads; ++h) {
        const bool started = QThreadPool::globalInstance()->tryStart([bands] {
            {
                std::lock_guard<std::mutex> g(bands->lock);
                ++bands->busy;
            }
            while (bands->RunOne()) {
            }
            std::lock_guard<std::mutex> g(bands->lock);
            if (--bands->busy == 0)
                bands->idle.notify_all();
        });
        if (!started)
            break; // the pool is full: the caller does the rest
    }
    // The caller takes bands too and never waits for a helper that has not begun one.
    while (bands->RunOne()) {
    }
    std::unique_lock<std::mutex> g(bands->lock);
    bands->idle.wait(g, [&] { return bands->busy == 0; });
}
