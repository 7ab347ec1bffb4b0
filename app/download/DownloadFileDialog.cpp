#include "download/DownloadFileDialog.h"

TDownloadFileDialog::TDownloadFileDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("downloadFileDialog"));
}
