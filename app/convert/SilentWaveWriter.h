// The silent-wave writer: an encoder of its own that writes a near-silent stereo wave file,
// the audio track a source without audio is joined with.
#pragma once

#include <QString>
#include <cstdint>
#include <memory>

#include "ravel/FFEncode.h"
#include "ravel/WaveInput.h"

class TSilentWaveWriter {
public:
    TSilentWaveWriter();
    ~TSilentWaveWriter();
    TSilentWaveWriter(const TSilentWaveWriter&) = delete;
    TSilentWaveWriter& operator=(const TSilentWaveWriter&) = delete;

    // Starts writing seconds (number text) of silence to path; false with LastError() set
    // when the task cannot be set up. Busy() stays true until the file is complete.
    bool Write(const QString& path, const QString& seconds);
    bool Busy() const { return busy_; }
    // The run's own encoder saw the writer's end first (both end through the same queue).
    void ClearBusy() { busy_ = false; }
    const QString& LastError() const { return lastError_; }

private:
    // Runs on the writer encoder's worker thread; touches only the buffer it is given.
    static int FillSilence(std::uint8_t* data, ravel::PInputWaveInfo info);

    ravel::TFFEncoder encoder_;
    std::shared_ptr<ravel::TWaveInputAdapter> input_;
    bool busy_ = false; // main thread
    QString lastError_;
};
