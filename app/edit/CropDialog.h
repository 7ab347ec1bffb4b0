// The crop dialog: the user cuts a rectangle out of one task's picture with the frame on
// the source view or with the numbers of its edges, mirrors the picture and turns it in
// quarter turns. The result view shows the picture as the conversion will make it; OK
// stores the crop, the mirrors and the rotation into the task.
#pragma once

#include <functional>

#include "edit/PictureEditDialog.h"

class QSpinBox;

class TCropDialog : public TPictureEditDialog {
    Q_OBJECT
public:
    explicit TCropDialog(TAppHost& host, QWidget* parent = nullptr);

    // The crop edges in source pixels, as OK would store them.
    const TCropEdges& Edges() const { return edges_; }
    bool MirrorHorizontal() const { return mirrorH_; }
    bool MirrorVertical() const { return mirrorV_; }
    int Rotation() const { return rotation_; }

protected:
    void LoadValues(const TTask& task) override;
    QRect StoredSelection(const TTask& task) override;
    void Render() override;
    void StoreValues(TTask& task) override;
    void ResetValues() override;
    void SelectionMoved() override;

private:
    void EdgesFromSelection();
    void OnEdgeTyped();
    void ShowEdges();
    void Edit(const std::function<void()>& change);

    TGlimButton* flipHButton_;
    TGlimButton* flipVButton_;
    TGlimButton* rotateLeftButton_;
    TGlimButton* rotateRightButton_;
    QSpinBox* leftBox_;
    QSpinBox* topBox_;
    QSpinBox* widthBox_;
    QSpinBox* heightBox_;

    bool mirrorH_ = false;
    bool mirrorV_ = false;
    int rotation_ = 0; // degrees, any multiple of 90
    bool cropOn_ = false;
    TCropEdges edges_; // even edges within the picture
};
