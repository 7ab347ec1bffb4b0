/*
 * Produces the silent track by feeding an encoder from a callback instead of a source file. The
 * constructor loads the libraries, registers the wave input and attaches the callback and the
 * terminate handler. Write sets up a single task and starts it, and the callback then fills one
 * packet after another. The busy flag links the two ends: Write raises it and the terminate
 * handler drops it.
 */
#include "convert/SilentWaveWriter.h"

#include <cstring>

#include "platform/AppPaths.h"

namespace {
// Packets delivered before the input reports its end; "-t" ends the file long before.
constexpr int kMaxPackets = 550000;
} // namespace

TSilentWaveWriter::TSilentWaveWriter() {
    // When loading fails, input_ stays null, and Write turns that into its "Library not loaded."
    // error.
    if (!encoder_.LibrariesLoaded() &&
        !encoder_.LoadLibraries((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString()))
        return;
    ravel::RegisterWaveInput();
    input_ = ravel::TWaveInputAdapter::Create();
    input_->OnReadWaveData = [](ravel::TWaveInputAdapter&, std::uint8_t* data, ravel::PInputWaveInfo info) {
        return FillSilence(data, info);
    };
    encoder_.OnTerminate = [this](ravel::TCustomEncoder&, const ravel::TTerminateInfo&) { busy_ = false; };
}

TSilentWaveWriter::~TSilentWaveWriter() {
    // The handler captures this, so it stays attached through the stop and is detached before the
    // members go away.
    encoder_.Stop(true);
    encoder_.OnTerminate = nullptr;
}

bool TSilentWaveWriter::Write(const QString& path, const QString& seconds) {
    lastError_.clear();
    if (!input_) {
        lastError_ = QStringLiteral("Library not loaded.");
        return false;
    }
    encoder_.ClearTasks();
    ravel::TInputOptions in;
    in.Options = "-f waveinput -ar 44100 -ac 2 -sample_fmt s16";
    const int task = encoder_.AddTask(std::to_string(input_->Identity()), &in);
    if (task < 0) {
        lastError_ = QString::fromStdString(encoder_.LastErrorMessage());
        return false;
    }
    ravel::TOutputOptions out;
    out.Options = ("-t " + seconds).toStdString();
    if (encoder_.SetOutput(task, path.toStdString(), &out) < 0) {
        lastError_ = QString::fromStdString(encoder_.LastErrorMessage());
        encoder_.RemoveTask(task);
        return false;
    }
    // Raised before the start, so that a run ending at once cannot have its cleared flag set
    // again.
    busy_ = true;
    encoder_.StartTask(1);
    return true;
}

int TSilentWaveWriter::FillSilence(std::uint8_t* data, ravel::PInputWaveInfo info) {
    if (info->PacketCount > kMaxPackets)
        return -1;
    const int channels = info->Channels > 0 ? info->Channels : 2;
    // PacketSize counts bytes: 4096 bytes at 2 channels make 1024 frames, or 2048 samples.
    const int frames = info->PacketSize / 2 / channels;
    // Every 16-bit sample is 1: silence that no encoder mistakes for an empty stream.
    const std::int16_t one = 1;
    for (int i = 0; i < frames * channels; ++i)
        std::memcpy(data + 2 * i, &one, 2);
    return info->PacketSize;
}
