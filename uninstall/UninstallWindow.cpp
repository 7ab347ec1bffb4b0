/*
 * Shows the uninstall window and drives the whole removal from it. The constructor builds the
 * controls and then calls FormCreate, which may ask the user, loads the list and sets ended_ if
 * the program should stop; the caller has to check that before showing the window. The first show
 * starts a one-second timer, and its timeout runs RemoveListed, which works through the list on
 * the GUI thread and pauses in nested event loops so the window keeps painting. While that runs,
 * running_ blocks closing; at the end it is cleared and the window closes itself.
 */
#include "uninstall/UninstallWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QUrl>
#include <cstdio>

#include "controls/GlimButton.h"
#include "controls/GlimImage.h"
#include "controls/GlimLabel.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "platform/IniFile.h"
#include "uninstall/UninstallList.h"

namespace {

// The confirmation question is asked only when the running executable has exactly this file name;
// under another name FormCreate goes straight to loading the list.
const QString ProgramName = QStringLiteral("Unin00000");

QLabel* AddLabel(QWidget* parent, const QString& text, const QFont& font, int x, int y, int w, int h) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::Text.name()));
    l->setGeometry(x, y, w, h);
    return l;
}

} // namespace

QMessageBox::StandardButton UninstallMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons) {
    // A value of only blanks counts as not set, and the box is shown as usual.
    const QByteArray answer = qgetenv("RAVEL_UNINSTALL_ANSWER").trimmed().toLower();
    if (!answer.isEmpty()) {
        std::printf("%s: %s\n", qPrintable(title), qPrintable(text));
        std::fflush(stdout);
        // Any answer other than "yes" counts as No, so a mistyped value does not confirm a
        // removal. Messages without a Yes button return Ok whatever the value is.
        if (buttons & QMessageBox::Yes)
            return answer == "yes" ? QMessageBox::Yes : QMessageBox::No;
        return QMessageBox::Ok;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

TUninstallWindow::TUninstallWindow(const QString& baseFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("uninstallWindow"));
    setWindowTitle(QStringLiteral("Ravelstone Uninstall"));
    setFixedSize(496, 360);

    base_ = baseFolder.isEmpty() ? QCoreApplication::applicationDirPath() : baseFolder;
    // File names such as "Uninstall.txt" are appended to base_ directly, so it has to end in a
    // slash.
    if (!base_.endsWith('/'))
        base_ += '/';

    background_ = SkinPicture(QStringLiteral("TForm_uninstall"));
    AddLabel(this, QStringLiteral("Uninstall Status"), theme::UiFont(14, true), 104, 30, 370, 22);
    AddLabel(this, QStringLiteral("Please wait while Ravelstone is removed from your computer."),
             theme::UiFont(12), 104, 58, 384, 20);
    AddLabel(this, QStringLiteral("Uninstall Ravelstone..."), theme::UiFont(12), 29, 130, 438, 20);
    pathLabel_ = new TGlimLabel(this);
    pathLabel_->setObjectName(QStringLiteral("pathLabel"));
    pathLabel_->setGeometry(29, 156, 438, 20);
    pathLabel_->setFontColor(theme::TextDim);
    // The folder being removed until the first file shows.
    pathLabel_->setText(QDir::toNativeSeparators(QFileInfo(base_).absolutePath()));
    progressBar_ = new QProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("progressBar"));
    progressBar_->setGeometry(43, 186, 410, 17);
    progressBar_->setTextVisible(false);
    progressBar_->setStyleSheet(SkinStyleSheet());
    auto* picture = new TGlimImage(this);
    picture->setGeometry(24, 24, 64, 64);
    picture->setPicture(SkinPicture(QStringLiteral("TForm_uninstall.Picture")));
    // The button has no action; it stays visible but disabled so it promises nothing.
    cancelButton_ = new TGlimButton(this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setPicture(SkinPicture(QStringLiteral("TForm_uninstall.Cancel")));
    // Without a skin picture the button has no size or caption of its own to show, so it gets both
    // here.
    if (cancelButton_->Picture().isNull()) {
        cancelButton_->resize(80, 23);
        cancelButton_->setMYText(QStringLiteral("Cancel"));
    }
    cancelButton_->move(392, 318);
    cancelButton_->setEnabled(false);

    startTimer_.setSingleShot(true);
    startTimer_.setInterval(1000);
    connect(&startTimer_, &QTimer::timeout, this, &TUninstallWindow::RemoveListed);

    // Comes last because it needs base_ and may open a message box, which waits for the user.
    FormCreate();
}

void TUninstallWindow::FormCreate() {
    // The name test comes first, so the box does not appear at all when it fails. On No, nothing
    // has been read or removed yet.
    if (QFileInfo(QCoreApplication::applicationFilePath()).fileName() == ProgramName &&
        UninstallMessage(nullptr, QMessageBox::Question, QStringLiteral("Tip"),
                         QStringLiteral("Are you sure you want to completely remove Ravelstone and all of "
                                        "it's components?"),
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        ended_ = true;
        return;
    }
    // A program folder that must never be emptied ("/", a home folder) counts as a foreign list.
    if (!LoadUninstallList(base_ + QStringLiteral("Uninstall.txt"), lines_) ||
        !TRemovalGuard(base_).BaseUsable()) {
        UninstallMessage(nullptr, QMessageBox::NoIcon, QCoreApplication::applicationName(),
                         QStringLiteral("Uninstall error!"), QMessageBox::Ok);
        ended_ = true;
        close();
        return;
    }
    // Read now: the settings file is usually one of the files the list removes.
    pageUrl_ = platform::IniReadString(base_ + QStringLiteral("Web.ini"), QStringLiteral("Links"),
                                       QStringLiteral("Uninstall"))
                   .trimmed();
}

void TUninstallWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!background_.isNull()) {
        // The picture is stretched to the whole window. Without one, the upper 300 of the 360 rows
        // get the surface colour and a 60-row strip at the bottom keeps the window colour.
        p.drawPixmap(rect(), background_);
    } else {
        p.fillRect(rect(), theme::Window);
        p.fillRect(QRect(0, 0, width(), 300), theme::Surface);
    }
}

void TUninstallWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Show events can come more than once, and RemoveListed calls show() itself; started_ keeps a
    // later one from starting the timer again.
    if (!started_ && !ended_) {
        started_ = true;
        startTimer_.start();
    }
}

void TUninstallWindow::closeEvent(QCloseEvent* event) {
    // Half a removal helps nobody: the window stays until the list is done.
    if (running_) {
        event->ignore();
        return;
    }
    startTimer_.stop(); // closed before the removal began: nothing is removed
    QWidget::closeEvent(event);
}

// Waits in a local event loop instead of sleeping, so painting and input go on. Other handlers,
// closeEvent among them, can therefore run in the middle of RemoveListed.
void TUninstallWindow::Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs once, from the timer, and takes the entries strictly in list order. A folder goes only if
// it is empty when its line is reached, so the list has to name the contents before their folder.
void TUninstallWindow::RemoveListed() {
    startTimer_.stop();
    // Set before the first pause, because a close request handled there would otherwise be
    // accepted in the middle of the removal.
    running_ = true;
    // Built while the program folder still exists, since its path cannot be resolved once it is
    // gone. The same guard serves the whole run.
    const TRemovalGuard guard(base_);
    progressBar_->setRange(1, qMax(1, int(lines_.size()) - 1));
    progressBar_->reset();
    show();
    QCoreApplication::processEvents();
    Pause(200);

    RemoveDesktopEntry();
    for (int i = 1; i < lines_.size(); ++i) {
        const TUninstallEntry entry = ClassifyLine(lines_[i]);
        switch (entry.Kind) {
        case TEntryKind::SDir:
            Pause(1000);
            // The test here only decides about the log line. RemoveFolderAndEmptyParents asks the
            // guard again and does nothing when it refuses.
            if (!guard.MayRemoveFolder(entry.Path))
                qWarning("Refused to remove a folder outside the program folder: %s", qPrintable(entry.Path));
            RemoveFolderAndEmptyParents(guard, entry.Path);
            progressBar_->setValue(i);
            break;
        case TEntryKind::File:
            pathLabel_->setText(entry.Path);
            // A blank line arrives here as a file with an empty path: it is not logged, the guard
            // refuses it and the bar moves on. A refused path that does not exist is not logged
            // either.
            if (!entry.Path.isEmpty() && !guard.MayRemoveFile(entry.Path) && QFileInfo::exists(entry.Path))
                qWarning("Refused to remove a file outside the program folder: %s", qPrintable(entry.Path));
            RemoveListedFile(guard, entry.Path);
            progressBar_->setValue(i);
            // The short pause gives the label and the bar time to repaint between files.
            Pause(10);
            break;
        case TEntryKind::Dir:
            if (!guard.MayRemoveFolder(entry.Path))
                qWarning("Refused to remove a folder outside the program folder: %s", qPrintable(entry.Path));
            // Tries this one folder only and leaves its parents alone, unlike an "<SDIR>" entry.
            RemoveEmptyFolder(guard, entry.Path);
            progressBar_->setValue(i);
            break;
        }
    }

    // running_ is still set while this message is open, so the window behind it cannot be closed.
    UninstallMessage(this, QMessageBox::Question, QStringLiteral("Tip"),
                     QStringLiteral("Ravelstone was successfully removed from your computer."),
                     QMessageBox::Ok);
    // Uses the address FormCreate read before the removal; when it is empty, no page is opened.
    if (!pageUrl_.isEmpty())
        QDesktopServices::openUrl(QUrl(pageUrl_, QUrl::TolerantMode));
    QCoreApplication::processEvents();
    // Has to be cleared before close(), or closeEvent would ignore the request and the window
    // would stay open.
    running_ = false;
    finished_ = true;
    close();
}
