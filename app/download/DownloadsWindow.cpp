#include "download/DownloadsWindow.h"

TDownloadsWindow::TDownloadsWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("downloadsWindow"));
}
