/*
 * Shows a small fixed window that removes an installed program by working through a list read from
 * its folder, then reports, opens a web page if one was configured, and closes. The constructor
 * ends in FormCreate, which may ask for consent and loads the list, or sets FEnded to call
 * everything off. The first show starts a one-second timer, and its handler does the whole removal
 * on the GUI thread, with short nested event loops to keep the window painted. FStarted, FEnded
 * and FRunning tie these steps together and decide when the window may close.
 */
#include "Form1.h"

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

#include "GlimButton.h"
#include "GlimImage.h"
#include "GlimLabel.h"
#include "IniFile.h"
#include "Skin.h"
#include "Theme.h"
#include "UninstallList.h"

namespace {

// Compared with the running executable's file name, case included. FormCreate asks for consent
// only when the two match.
const QString ProgramName = QStringLiteral("Unin00000");

// The parent owns the label and deletes it, so callers must not.
QLabel* AddLabel(QWidget* parent, const QString& text, const QFont& font, int x, int y, int w, int h) {
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(theme::Text.name()));
    l->setGeometry(x, y, w, h);
    return l;
}

} // namespace

// Asks or tells the user something. When the environment variable is set and not blank, no dialog
// opens: the text goes to stdout and the variable answers. "yes" in any case, with spaces around
// it or not, means Yes; any other value means No. A message without a Yes button returns Ok.
QMessageBox::StandardButton UninstallMessage(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                             const QString& text, QMessageBox::StandardButtons buttons) {
    const QByteArray answer = qgetenv("RAVEL_UNINSTALL_ANSWER").trimmed().toLower();
    if (!answer.isEmpty()) {
        std::printf("%s: %s\n", qPrintable(title), qPrintable(text));
        // Output to a pipe is buffered, so without this the line could show up late.
        std::fflush(stdout);
        if (buttons & QMessageBox::Yes)
            return answer == "yes" ? QMessageBox::Yes : QMessageBox::No;
        return QMessageBox::Ok;
    }
    QMessageBox box(icon, title, text, buttons, parent);
    return QMessageBox::StandardButton(box.exec());
}

TForm1::TForm1(const QString& baseFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Ravelstone Uninstall"));
    setFixedSize(496, 360);

    FBase = baseFolder.isEmpty() ? QCoreApplication::applicationDirPath() : baseFolder;
    // The slash is needed because file names are appended to FBase directly.
    if (!FBase.endsWith('/'))
        FBase += '/';

    FBackground = SkinPicture(QStringLiteral("TForm_uninstall"));
    Label1 = AddLabel(this, QStringLiteral("Uninstall Status"), theme::UiFont(14, true), 104, 30, 370, 22);
    Label2 = AddLabel(this, QStringLiteral("Please wait while Ravelstone is removed from your computer."),
                      theme::UiFont(12), 104, 58, 384, 20);
    Label3 = AddLabel(this, QStringLiteral("Uninstall Ravelstone..."), theme::UiFont(12), 29, 130, 438, 20);
    PathLabel = new TGlimLabel(this);
    PathLabel->setObjectName(QStringLiteral("PathLabel"));
    PathLabel->setGeometry(29, 156, 438, 20);
    PathLabel->setFontColor(theme::TextDim);
    // The folder being removed until the first file shows.
    PathLabel->setText(QDir::toNativeSeparators(QFileInfo(FBase).absolutePath()));
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(43, 186, 410, 17);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setStyleSheet(SkinStyleSheet());
    Image1 = new TGlimImage(this);
    Image1->setGeometry(24, 24, 64, 64);
    Image1->setPicture(SkinPicture(QStringLiteral("TForm_uninstall.Picture")));
    // The button has no action; it stays visible but disabled so it promises nothing.
    CancelButton = new TGlimButton(this);
    CancelButton->setObjectName(QStringLiteral("CancelButton"));
    CancelButton->setPicture(SkinPicture(QStringLiteral("TForm_uninstall.Cancel")));
    // Without a skin picture the button gets a size and a caption of its own.
    if (CancelButton->Picture().isNull()) {
        CancelButton->resize(80, 23);
        CancelButton->setMYText(QStringLiteral("Cancel"));
    }
    CancelButton->move(392, 318);
    CancelButton->setEnabled(false);

    Timer1.setSingleShot(true);
    Timer1.setInterval(1000);
    connect(&Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

    // Comes last, because it needs FBase and may already close the window.
    FormCreate();
}

void TForm1::FormCreate() {
    if (QFileInfo(QCoreApplication::applicationFilePath()).fileName() == ProgramName &&
        UninstallMessage(nullptr, QMessageBox::Question, QStringLiteral("Tip"),
                         QStringLiteral("Are you sure you want to completely remove Ravelstone and all of "
                                        "it's components?"),
                         QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        // FEnded keeps showEvent from starting the timer, so nothing is removed after a refusal.
        FEnded = true;
        return;
    }
    // A program folder that must never be emptied ("/", a home folder) counts as a foreign list.
    if (!LoadUninstallList(FBase + QStringLiteral("Uninstall.txt"), FLines) ||
        !TRemovalGuard(FBase).BaseUsable()) {
        // A list that cannot be loaded and a base folder the guard rejects end the same way: one
        // message, no timer, no removal.
        UninstallMessage(nullptr, QMessageBox::NoIcon, QCoreApplication::applicationName(),
                         QStringLiteral("Uninstall error!"), QMessageBox::Ok);
        FEnded = true;
        close();
        return;
    }
    // Read now: the settings file is usually one of the files the list removes.
    FPageUrl = platform::IniReadString(FBase + QStringLiteral("Web.ini"), QStringLiteral("Links"),
                                       QStringLiteral("Uninstall"))
                   .trimmed();
}

void TForm1::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!FBackground.isNull()) {
        p.drawPixmap(rect(), FBackground);
    } else {
        p.fillRect(rect(), theme::Window);
        p.fillRect(QRect(0, 0, width(), 300), theme::Surface);
    }
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can get several show events, and Timer1Timer calls show() itself. FStarted lets
    // only the first one start the timer.
    if (!FStarted && !FEnded) {
        FStarted = true;
        Timer1.start();
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Half a removal helps nobody: the window stays until the list is done.
    if (FRunning) {
        event->ignore();
        return;
    }
    Timer1.stop(); // closed before the removal began: nothing is removed
    QWidget::closeEvent(event);
}

// Waits without freezing the window: the nested loop goes on handling paint and close events. That
// is why closeEvent has to check FRunning.
void TForm1::Pause(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void TForm1::Timer1Timer() {
    Timer1.stop();
    // Set before the first event processing below; otherwise a close request could get through in
    // the middle of the removal.
    FRunning = true;
    const TRemovalGuard guard(FBase);
    // Entries start at index 1, so a list of 10 lines gives the range 1 to 9. qMax keeps the range
    // valid for a list of one line or none.
    ProgressBar1->setRange(1, qMax(1, int(FLines.size()) - 1));
    ProgressBar1->reset();
    show();
    QCoreApplication::processEvents();
    Pause(200);

    RemoveDesktopEntry();
    for (int i = 1; i < FLines.size(); ++i) {
        const TUninstallEntry entry = ClassifyLine(FLines[i]);
        switch (entry.Kind) {
        case TEntryKind::SDir:
            Pause(1000);
            // This test only logs. The guard is passed on to the removing function as well, and a
            // refusal has to take effect there; the other two cases work the same way.
            if (!guard.MayRemoveFolder(entry.Path))
                qWarning("Refused to remove a folder outside the program folder: %s", qPrintable(entry.Path));
            RemoveFolderAndEmptyParents(guard, entry.Path);
            ProgressBar1->setValue(i);
            break;
        case TEntryKind::File:
            PathLabel->setText(entry.Path);
            // Warns only about paths that exist, so files that are already gone cause no messages.
            if (!entry.Path.isEmpty() && !guard.MayRemoveFile(entry.Path) && QFileInfo::exists(entry.Path))
                qWarning("Refused to remove a file outside the program folder: %s", qPrintable(entry.Path));
            RemoveListedFile(guard, entry.Path);
            ProgressBar1->setValue(i);
            Pause(10);
            break;
        case TEntryKind::Dir:
            if (!guard.MayRemoveFolder(entry.Path))
                qWarning("Refused to remove a folder outside the program folder: %s", qPrintable(entry.Path));
            RemoveEmptyFolder(guard, entry.Path);
            ProgressBar1->setValue(i);
            break;
        }
    }

    // FRunning is still true here, so the main window cannot be closed behind this message.
    UninstallMessage(this, QMessageBox::Question, QStringLiteral("Tip"),
                     QStringLiteral("Ravelstone was successfully removed from your computer."),
                     QMessageBox::Ok);
    if (!FPageUrl.isEmpty())
        QDesktopServices::openUrl(QUrl(FPageUrl, QUrl::TolerantMode));
    QCoreApplication::processEvents();
    // Must be cleared before close(), or closeEvent would ignore the request and the window would
    // stay open.
    FRunning = false;
    FFinished = true;
    close();
}
