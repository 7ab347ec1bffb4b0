/*
 * Produces a sound file by feeding generated samples to an encoder. The constructor loads the
 * encoder libraries and ties the adapter's read callback to WIAReadWaveData; write() then sets up
 * one task and starts it. WaveBusy spans the run, from just before the start until the terminate
 * handler.
 */
#include "Form_WAVEFILE.h"

#include <QCoreApplication>
#include <cstring>

#include "AppPaths.h"
#include "Form_Tips.h"

bool WaveBusy = false;

namespace {
// Packets delivered before the input reports its end; "-t" ends the file long before.
constexpr int kMaxPackets = 550000;
} // namespace

TForm_WAVEFILE::TForm_WAVEFILE(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Form_WAVEFILE"));
    if (!FFEncoder1.LibrariesLoaded() &&
        !FFEncoder1.LoadLibraries((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString())) {
        ShowTips(QStringLiteral("Initialization failed, please reinstall! Code=001"), 0);
        QCoreApplication::exit(1);
        // Leaving here keeps WIA null, which write() checks before it touches the encoder.
        return;
    }
    ravel::RegisterWaveInput();
    WIA = ravel::TWaveInputAdapter::Create();
    WIA->OnReadWaveData = [](ravel::TWaveInputAdapter&, std::uint8_t* data, ravel::PInputWaveInfo info) {
        return WIAReadWaveData(data, info);
    };
    FFEncoder1.OnTerminate = [this](ravel::TCustomEncoder&, const ravel::TTerminateInfo&) {
        FFEncoder1Terminate();
    };
}

TForm_WAVEFILE::~TForm_WAVEFILE() {
    // The handler captures this object, so the encoder is stopped before the handler is dropped.
    FFEncoder1.Stop(true);
    FFEncoder1.OnTerminate = nullptr;
}

bool TForm_WAVEFILE::write(const QString& path, const QString& seconds) {
    FLastError.clear();
    if (!WIA) {
        FLastError = QStringLiteral("Library not loaded.");
        return false;
    }
    FFEncoder1.ClearTasks();
    ravel::TInputOptions in;
    // Describes the raw samples the callback supplies: 44100 Hz, two channels, signed 16-bit. It
    // must agree with what WIAReadWaveData writes.
    in.Options = "-f waveinput -ar 44100 -ac 2 -sample_fmt s16";
    const int task = FFEncoder1.AddTask(std::to_string(WIA->Identity()), &in);
    if (task < 0) {
        FLastError = QString::fromStdString(FFEncoder1.LastErrorMessage());
        return false;
    }
    ravel::TOutputOptions out;
    out.Options = ("-t " + seconds).toStdString();
    if (FFEncoder1.SetOutput(task, path.toStdString(), &out) < 0) {
        FLastError = QString::fromStdString(FFEncoder1.LastErrorMessage());
        FFEncoder1.RemoveTask(task);
        return false;
    }
    // Set before the start, so that an early end cannot clear the flag first and leave it stuck.
    WaveBusy = true;
    FFEncoder1.StartTask(1);
    return true;
}

int TForm_WAVEFILE::WIAReadWaveData(std::uint8_t* data, ravel::PInputWaveInfo info) {
    if (info->PacketCount > kMaxPackets)
        return -1;
    const int channels = info->Channels > 0 ? info->Channels : 2;
    // For a 4096-byte packet in stereo, 4096 / 2 / 2 gives 1024 frames, so the loop writes 2048
    // samples.
    const int frames = info->PacketSize / 2 / channels;
    // Every 16-bit sample is 1: silence that no encoder mistakes for an empty stream.
    const std::int16_t one = 1;
    for (int i = 0; i < frames * channels; ++i)
        std::memcpy(data + 2 * i, &one, 2);
    return info->PacketSize;
}

void TForm_WAVEFILE::FFEncoder1Terminate() {
    WaveBusy = false;
}

TForm_WAVEFILE& Form_WAVEFILE() {
    static TForm_WAVEFILE* form = new TForm_WAVEFILE;
    return *form;
}
