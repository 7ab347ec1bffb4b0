/*
 * Paints the path shortened while the box lacks the focus and leaves painting to QLineEdit while
 * it has it. The stored text is never shortened, so text() gives the full path.
 */
#include "mainwindow/FolderEdit.h"

#include <QPainter>

#include "controls/Theme.h"

TFolderEdit::TFolderEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
}

QString TFolderEdit::ShownText() const {
    if (hasFocus())
        return text();
    // The 4 pixels are the 2-pixel insets paintEvent leaves on both sides: 370 pixels leave 366.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width() - 4);
}

void TFolderEdit::paintEvent(QPaintEvent* event) {
    if (hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    p.fillRect(rect(), theme::Surface);
    p.setPen(isEnabled() ? theme::Text : theme::TextDisabled);
    p.setFont(font());
    p.drawText(contentsRect().adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, ShownText());
}
