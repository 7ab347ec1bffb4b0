#include "player/PreviewWindow.h"

TPreviewWindow::TPreviewWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("previewWindow"));
}
