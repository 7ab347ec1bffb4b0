#include "SkinForm.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "GlimButton.h"
#include "Skin.h"
#include "Theme.h"

namespace {
QPointer<QWidget> g_mainForm;
}

void SetMainForm(QWidget* form) {
    g_mainForm = form;
}

QWidget* MainForm() {
    if (g_mainForm)
        return g_mainForm;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("TOstrelin"))
            return w;
    return nullptr;
}

TSkinForm::TSkinForm(QWidget* parent, const QString& skinName, int width, int height, int ellipse,
                     bool stayOnTop)
    : QDialog(parent), FEllipse(ellipse) {
    Qt::WindowFlags flags = Qt::Dialog | Qt::FramelessWindowHint;
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFixedSize(width, height);
    setBackground(SkinPicture(skinName));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme::Window);
    pal.setColor(QPalette::WindowText, theme::Text);
    pal.setColor(QPalette::Text, theme::Text);
    pal.setColor(QPalette::Base, theme::Surface);
    pal.setColor(QPalette::Button, theme::Raised);
    pal.setColor(QPalette::ButtonText, theme::Text);
    pal.setColor(QPalette::Highlight, theme::Accent);
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);
    setFont(theme::UiFont(12));
    setStyleSheet(SkinStyleSheet());
}

void TSkinForm::setBackground(const QPixmap& background) {
    FBackground = background;
    update();
}

void TSkinForm::CentreOn(const QWidget* other) {
    QRect area;
    if (other && other->isVisible())
        area = other->frameGeometry();
    else if (QScreen* screen = (other ? other->screen() : QGuiApplication::primaryScreen()))
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
}

void TSkinForm::CentreOnMainForm() {
    QWidget* main = MainForm();
    CentreOn(main && main != this ? main : nullptr);
}

TGlimButton* TSkinForm::AddCloseButton(const QString& picture, int x, int y) {
    auto* b = new TGlimButton(this);
    b->setGeometry(x, y, 24, 24);
    b->setPicture(SkinPicture(picture));
    if (b->Picture().isNull())
        b->setMYText(QString(QChar(0x00d7)));
    b->setToolTip("Close");
    connect(b, &TGlimButton::OnClick, this, &QDialog::reject);
    return b;
}

void TSkinForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!FBackground.isNull()) {
        p.drawPixmap(0, 0, FBackground);
        return;
    }
    // No picture: a plain face in the same colours, so the window stays usable.
    p.fillRect(rect(), theme::Window);
    p.setPen(theme::Border);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TSkinForm::resizeEvent(QResizeEvent* event) {
    setMask(RoundedRegion(width(), height(), FEllipse));
    QDialog::resizeEvent(event);
}

void TSkinForm::showEvent(QShowEvent* event) {
    if (FCentreOnShow && !event->spontaneous())
        CentreOnMainForm();
    QDialog::showEvent(event);
}

void TSkinForm::mousePressEvent(QMouseEvent* event) {
    const bool inBand = FDragBand <= 0 || event->position().y() < FDragBand;
    if (event->button() != Qt::RightButton && inBand) {
        // The window manager moves the window when it can; otherwise follow the mouse here.
        FManualDrag = !(windowHandle() && windowHandle()->startSystemMove());
        FDragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void TSkinForm::mouseMoveEvent(QMouseEvent* event) {
    if (FManualDrag && (event->buttons() & ~Qt::RightButton)) {
        move(event->globalPosition().toPoint() - FDragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void TSkinForm::mouseReleaseEvent(QMouseEvent* event) {
    FManualDrag = false;
    QDialog::mouseReleaseEvent(event);
}
