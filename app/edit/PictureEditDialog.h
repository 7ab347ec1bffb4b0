// What the crop and effects dialogs share: the source view with its selection frame, the
// result view, silent playing of the task's source, the frame's place in source pixels,
// and the rules of OK, Cancel and Reset. The dialog works on the host's current task (the
// first one when none is current) and writes it only on OK.
#pragma once

#include <QRect>
#include <QSize>

#include "controls/SkinForm.h"
#include "core/Task.h"
#include "edit/EditPlayback.h"
#include "edit/FastBitmap.h"

class TAppHost;
class TGlimButton;
class TPictureView;

class TPictureEditDialog : public TSkinForm {
    Q_OBJECT
public:
    // The source has been opened and its first picture drawn.
    bool Loaded() const { return loaded_; }
    bool Changed() const { return changed_; }
    TEditPlayback& Playback() { return *playback_; }

    void reject() override; // Cancel: asks first when something changed
    void done(int result) override;

protected:
    TPictureEditDialog(TAppHost& host, const QString& skin, const TPlaybackPlaces& places, QWidget* parent);

    // From the task, before its first picture.
    virtual void LoadValues(const TTask& task) = 0;
    // Once the first picture shows: where the frame goes (a null rectangle: the whole picture).
    virtual QRect StoredSelection(const TTask& task) = 0;
    // Draws the result view from SourcePicture().
    virtual void Render() = 0;
    virtual void StoreValues(TTask& task) = 0;
    virtual void ResetValues() = 0;
    // The frame moved or was resized by the user.
    virtual void SelectionMoved() {}

    // The last picture of the source.
    const TFastBitmap& SourcePicture() const;
    qint64 PictureTimeUs() const;
    // Scale factors: source pixels per view pixel.
    double ScaleX() const;
    double ScaleY() const;
    // The frame as left, top, right, bottom in source pixels, clipped to the picture.
    TEdgeRect SelectionInSource() const;
    // A rectangle of source pixels in view pixels.
    QRect SourceToView(const TEdgeRect& r) const;
    // The frame over the whole picture.
    void SelectWholePicture();
    // The source's pictures are shown turned by the task's SrcRotation, upright as the
    // conversion makes them; the task keeps rectangles of the picture as stored.
    int SourceTurn() const;
    QSize StoredSize() const; // of the source's pictures as stored
    TEdgeRect ShownFromStored(const TEdgeRect& r) const;
    TEdgeRect StoredFromShown(const TEdgeRect& r) const;
    void MarkChanged();
    // Shows result in the result view.
    void ShowResult(const TFastBitmap& result);

    TAppHost& host_;
    TTask* task_ = nullptr;
    qint64 durationUs_ = 0;
    TPictureView* sourceView_;
    TPictureView* resultView_;
    TEditPlayback* playback_;
    TGlimButton* resetButton_;
    TGlimButton* okButton_;
    TGlimButton* cancelButton_;

    void showEvent(QShowEvent* event) override;

private:
    void Activate();
    void OnOk();
    void OnReset();
    void OnPicture();

    bool active_ = false; // once per showing
    bool loaded_ = false;
    bool changed_ = false;
};
