// The effects dialog: the user gives one task a picture effect (one of eleven presets, or
// none) and the area of the picture it covers. The result view previews it on the task's
// frames with the renderer the conversion uses; OK stores the values into the task.
#pragma once

#include <array>
#include <memory>

#include "edit/EffectRender.h"
#include "edit/PictureEditDialog.h"

class QLabel;
class TFilmClip;
class TGlimButton_trun;

class TEffectsDialog : public TPictureEditDialog {
    Q_OBJECT
public:
    // The presets in button order, "None" first.
    enum TPreset {
        None,
        Highlight,
        Darken,
        Grayscale,
        Bright,
        Pencil,
        Blur,
        Sharpen,
        Emboss,
        Noise,
        Mosaic,
        OldFilm
    };
    static constexpr int kPresets = 12;

    // film: the old-film clip, shared with the conversion (null or unreadable: that effect is off).
    TEffectsDialog(TAppHost& host, std::shared_ptr<const TFilmClip> film, QWidget* parent = nullptr);

    const TEffectValues& Values() const { return values_; }
    // The values a preset's button sets.
    static TEffectValues PresetValues(TPreset preset);
    // The preset whose button shows pressed for these values (None when no other).
    static std::array<bool, kPresets> PressedFor(const TEffectValues& v);

protected:
    void LoadValues(const TTask& task) override;
    QRect StoredSelection(const TTask& task) override;
    void Render() override;
    void StoreValues(TTask& task) override;
    void ResetValues() override;

private:
    void OnPreset(int preset);
    void ShowPressed();
    QPixmap PresetPicture(int preset) const;

    std::shared_ptr<const TFilmClip> film_;
    std::array<TGlimButton_trun*, kPresets> presetButtons_{};
    QLabel* filmNote_;
    TEffectValues values_;
    int rotation_ = 0; // the task's, previewed as the conversion turns it
};
