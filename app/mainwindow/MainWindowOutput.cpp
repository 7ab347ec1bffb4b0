// The output folder under the list: the box (a full path; "~" stands for the home folder),
// the browse button, which takes only a folder that can be written, and the open button,
// which makes a missing folder first. The folder is stored as OutputDIR when it changes.
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QTemporaryFile>

#include "controls/GlimButton.h"
#include "convert/ConversionRun.h"
#include "core/Settings.h"
#include "dialogs/MessageDialog.h"
#include "mainwindow/FolderEdit.h"
#include "mainwindow/MainWindow.h"

namespace {

const QString kNoFolder = QStringLiteral("Please enter the folder the converted files go to.");

// The folder a text names: "~" expanded, "/" at the end; empty when it is no full path.
QString FullFolder(const QString& text) {
    QString folder = text.trimmed();
    // Only a lone "~" or a leading "~/" is expanded. With the home folder /home/me, "~/Videos"
    // loses its first character and becomes "/home/me/Videos"; "~bob" stays as it is and is
    // refused below as not absolute.
    if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
        folder = QDir::homePath() + folder.mid(1);
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder))
        return {};
    // Gives each folder one spelling, so callers can compare folders as plain strings:
    // "/a//b/../c/" becomes "/a/c" here and "/a/c/" below. The root keeps its slash through
    // cleanPath, hence the test before one is added.
    folder = QDir::cleanPath(folder);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// A file can be made in folder (it exists).
bool Writable(const QString& folder) {
    if (!QFileInfo(folder).isDir())
        return false;
    // Really creating a file is the test, rather than reading permission flags. The X's are
    // replaced to give an unused name, and the file is removed when probe goes out of scope.
    QTemporaryFile probe(folder + QStringLiteral(".ravelstone-XXXXXX"));
    return probe.open();
}

} // namespace

void TMainWindow::CreateOutputCommands() {
    browseButton_ = AddButton("browseButton", "GlimButton7", QRect(480, 609, 31, 23),
                              QStringLiteral("Choose the output folder"));
    openFolderButton_ = AddButton("openFolderButton", "GlimButton5", QRect(521, 609, 90, 23),
                                  QStringLiteral("Open the output folder"));
    connect(browseButton_, &TGlimButton::OnClick, this, &TMainWindow::BrowseOutputFolder);
    connect(openFolderButton_, &TGlimButton::OnClick, this, &TMainWindow::OpenOutputFolder);
    // editingFinished also comes when the box merely loses focus, so text equal to the accepted
    // folder is passed over.
    connect(outputFolderEdit_, &QLineEdit::editingFinished, this, [this] {
        if (outputFolderEdit_->text() != outputFolder_)
            TakeOutputFolder();
    });
}

// Reads the box without storing, correcting or reporting anything; text that is no full path gives
// the last accepted folder.
QString TMainWindow::OutputFolder() const {
    const QString typed = FullFolder(outputFolderEdit_->text());
    return typed.isEmpty() ? outputFolder_ : typed;
}

// Makes the text in the box the accepted folder. On failure the box goes back to the last accepted
// folder and the result is false; quiet leaves out only the message. The folder need not exist:
// this checks the form of the path, not the disk.
bool TMainWindow::TakeOutputFolder(bool quiet) {
    const QString text = outputFolderEdit_->text().trimmed();
    const QString folder = FullFolder(text);
    if (folder.isEmpty()) {
        if (!quiet)
            ShowMessageDialog(text.isEmpty()
                                  ? kNoFolder
                                  : QStringLiteral("The output folder must be a full path, such as "
                                                   "/home/me/Videos or ~/Videos:\r") +
                                        text,
                              0, this);
        outputFolderEdit_->setText(outputFolder_);
        outputFolderEdit_->setCursorPosition(0);
        return false;
    }
    if (outputFolderEdit_->text() != folder) {
        outputFolderEdit_->setText(folder);
        outputFolderEdit_->setCursorPosition(0);
    }
    // The stored setting is compared as well as the member, because browsing and opening read the
    // setting; a setting that differs is written even when the member already matches.
    if (folder != outputFolder_ || ReadSetting(setting::OutputDIR) != folder) {
        outputFolder_ = folder;
        WriteSetting(setting::OutputDIR, folder);
    }
    return true;
}

// ChooseOutputFolder, when set, takes the place of the standard folder dialog. An empty answer
// changes nothing.
void TMainWindow::BrowseOutputFolder() {
    const QString start = ReadSetting(setting::OutputDIR);
    QString chosen = ChooseOutputFolder
                         ? ChooseOutputFolder(start)
                         : QFileDialog::getExistingDirectory(this, QStringLiteral("Output Folder"), start);
    QCoreApplication::processEvents();
    if (chosen.isEmpty())
        return;
    const QString folder = FullFolder(chosen);
    if (folder.isEmpty() || !Writable(folder)) {
        ShowMessageDialog(QStringLiteral("The converted files cannot be written to this folder:\r") + chosen +
                              QStringLiteral("\rPlease choose a folder you may write to."),
                          0, this);
        return;
    }
    // The box is filled first because TakeOutputFolder reads the folder from it.
    outputFolderEdit_->setText(folder);
    outputFolderEdit_->setCursorPosition(0);
    TakeOutputFolder();
}

void TMainWindow::OpenOutputFolder() {
    // Text not yet accepted is taken first, so the setting read below names the folder in the box;
    // refused text ends the method here.
    if (outputFolderEdit_->text() != outputFolder_ && !TakeOutputFolder())
        return;
    const QString folder = ReadSetting(setting::OutputDIR);
    // mkpath also makes missing parent folders.
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        ShowMessageDialog(QStringLiteral("The output folder cannot be made:\r") + folder, 0, this);
        return;
    }
    // The last output file is passed along only while it still exists; otherwise the opener gets
    // an empty string and just the folder.
    const QString last = run_->LastOutputFile();
    if (run_->OpenOutputFolder)
        run_->OpenOutputFolder(folder, !last.isEmpty() && QFileInfo::exists(last) ? last : QString());
}
