// The silent-wave writer: a hidden window with an encoder of its own that writes a
// near-silent stereo wave file, the audio track a source without audio is joined with.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <memory>

#include "ravel/FFEncode.h"
#include "ravel/WaveInput.h"

// Set while the writer's encoder runs; its end clears it. Main thread only.
extern bool WaveBusy;

class TForm_WAVEFILE : public QDialog {
    Q_OBJECT
public:
    explicit TForm_WAVEFILE(QWidget* parent = nullptr);
    ~TForm_WAVEFILE() override;

    // Starts writing seconds (number text) of silence to path; false with LastError() set
    // when the task cannot be set up. WaveBusy stays set until the file is complete.
    bool write(const QString& path, const QString& seconds);
    const QString& LastError() const { return FLastError; }

    ravel::TFFEncoder FFEncoder1;
    std::shared_ptr<ravel::TWaveInputAdapter> WIA;

private:
    // Runs on the writer encoder's worker thread; touches only the buffer it is given.
    static int WIAReadWaveData(std::uint8_t* data, ravel::PInputWaveInfo info);
    void FFEncoder1Terminate();

    QString FLastError;
};

// The program's one TForm_WAVEFILE, made on first use and kept until the program ends.
TForm_WAVEFILE& Form_WAVEFILE();
