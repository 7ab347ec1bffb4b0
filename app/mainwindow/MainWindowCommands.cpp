// The main window's buttons and menus, and the wiring of its features: what each command
// opens, and how the features' signals reach the window and each other.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QWheelEvent>
#include <QWindow>

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "convert/ConversionRun.h"
#include "dialogs/WaitDialog.h"
#include "edit/CropDialog.h"
#include "edit/EffectsDialog.h"
#include "edit/TrimDialog.h"
#include "mainwindow/MainBackground.h"
#include "mainwindow/MainWindow.h"
#include "player/PreviewWindow.h"
#include "profiles/ProfileMenu.h"
#include "settings/OutputSettingsDialog.h"
#include "tasklist/FileImporter.h"
#include "tasklist/TaskListView.h"

void TMainWindow::CreateCommands() {
    auto button = [this](const char* name, const char* skin, int x, int y, int w, int h) {
        auto* b = new TGlimButton(this);
        b->setObjectName(QLatin1String(name));
        b->setPicture(SkinPicture(QStringLiteral("TForm1.") + QLatin1String(skin)));
        b->setGeometry(x, y, w, h);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    addButton_ = button("addButton", "ADD_VIDEO", 15, 36, 151, 64);
    addMenuButton_ = button("addMenuButton", "GlimButton9", 168, 36, 55, 64);
    clearButton_ = button("clearButton", "Clear_button", 225, 36, 176, 64);
    clearButton_->setEnabled(false);
    convertButton_ = button("convertButton", "run_button", 835, 601, 135, 38);
    convertButton_->setToolTip(QStringLiteral("Start conversion"));
    convertButton_->setEnabled(false);
    cancelButton_->raise();
    const QPixmap cancelPicture = SkinPicture(QStringLiteral("TForm1.cancel_button"));
    if (!cancelPicture.isNull())
        cancelButton_->setPicture(cancelPicture);
    cancelButton_->setToolTip(QStringLiteral("Cancel conversion"));

    taskListView_ = new TTaskListView(*this, this, background_->Picture());
    importer_ = std::make_unique<TFileImporter>(*this);

    addMenu_ = new QMenu(this);
    addMenu_->setObjectName(QStringLiteral("addMenu"));
    addMenu_->addAction(QStringLiteral("Add Videos"), this, [this] { importer_->ImportWithDialog(11); })
        ->setObjectName(QStringLiteral("addVideosAction"));
    addMenu_->addSeparator();
    addMenu_->addAction(QStringLiteral("Add Audios"), this, [this] { importer_->ImportWithDialog(10); })
        ->setObjectName(QStringLiteral("addAudiosAction"));

    profileMenu_ = new TProfileMenu(*this, this, background_->Picture());
    outputSettings_ = new TOutputSettingsDialog(*this, this);
    run_ = std::make_unique<TConversionRun>(*this, this);
}

void TMainWindow::ConnectFeatures() {
    connect(addButton_, &TGlimButton::OnClick, this, [this] { importer_->ImportFiles({}, false); });
    connect(addMenuButton_, &TGlimButton::OnClick, this,
            [this] { addMenu_->popup(addMenuButton_->mapToGlobal(QPoint(0, addMenuButton_->height()))); });
    connect(clearButton_, &TGlimButton::OnClick, taskListView_, &TTaskListView::Clear);

    connect(&tasks_, &TTaskListModel::Changed, this, qOverload<>(&QWidget::update));
    connect(taskListView_, &TTaskListView::HasTasksChanged, this, [this](bool any) {
        clearButton_->setEnabled(any);
        convertButton_->setEnabled(any);
    });
    connect(taskListView_, &TTaskListView::PreviewRequested, this, &TMainWindow::OpenPreview);
    connect(taskListView_, &TTaskListView::EditRequested, this, &TMainWindow::OpenEditor);

    connect(importer_.get(), &TFileImporter::Imported, this, [this] {
        taskListView_->ShowListState();
        taskListView_->Repaint();
        ShowTaskSettings();
    });

    connect(profileMenu_, &TProfileMenu::SettingsRequested, this, &TMainWindow::OpenOutputSettings);
    connect(profileMenu_, &TProfileMenu::ProfilePicked, this, [this](int index) {
        if (!tasks_.Empty())
            outputSettings_->FillBoxes(catalogue_.Profile(index), *tasks_.Items().back());
    });
    connect(outputSettings_, &TOutputSettingsDialog::SettingsChanged, this,
            [this] { convertButton_->setEnabled(true); });
}

// An import runs: every command waits (the wait window says why), the list and the window
// keep painting.
void TMainWindow::SetBusy(bool busy) {
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        busyLock_.clear();
        for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (qobject_cast<QLabel*>(w) || w == background_ || w == focusSink_ || w == profileMenu_)
                continue;
            busyLock_.emplace_back(w, w->isEnabled());
            w->setEnabled(false);
        }
        if (!waitDialog_)
            waitDialog_ = new TWaitDialog(this);
        waitDialog_->show();
    } else {
        for (const auto& [w, enabled] : busyLock_)
            w->setEnabled(enabled);
        busyLock_.clear();
        QCoreApplication::processEvents();
        waitDialog_->close();
        QApplication::restoreOverrideCursor();
    }
}

void TMainWindow::OpenOutputSettings() {
    outputSettings_->exec();
    profileMenu_->ShowFormatInfo(catalogue_.CurrentProfile());
}

// The settings dialog's boxes show the current task under its profile.
void TMainWindow::ShowTaskSettings() {
    if (TTask* task = tasks_.Current())
        outputSettings_->FillBoxes(catalogue_.Profile(catalogue_.CurrentProfile()), *task);
}

void TMainWindow::OpenPreview() {
    // The player and the preview window's own controls come with the preview window.
    TPreviewWindow preview(this);
    preview.exec();
}

void TMainWindow::OpenEditor(int kind) {
    std::unique_ptr<QDialog> dialog;
    switch (kind) {
    case 0:
        dialog = std::make_unique<TTrimDialog>(this);
        break;
    case 1:
        dialog = std::make_unique<TCropDialog>(this);
        break;
    default:
        dialog = std::make_unique<TEffectsDialog>(this);
        break;
    }
    dialog->exec();
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The wheel anywhere over the window scrolls the list, before the control under it sees it.
    if (watched == windowHandle() && event->type() == QEvent::Wheel) {
        const int notches = static_cast<QWheelEvent*>(event)->angleDelta().y() / 120;
        for (int i = 0; i < std::abs(notches); ++i)
            taskListView_->ScrollBy(notches > 0 ? -30 : 30);
    }
    return QWidget::eventFilter(watched, event);
}
