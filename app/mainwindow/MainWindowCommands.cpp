// The main window's buttons and menus, and the wiring of its features: what each command
// opens, and how the features' signals reach the window and each other.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "convert/ConversionRun.h"
#include "dialogs/WaitDialog.h"
#include "dvd/DvdImport.h"
#include "edit/CropDialog.h"
#include "edit/EffectsDialog.h"
#include "edit/TrimDialog.h"
#include "mainwindow/MainBackground.h"
#include "mainwindow/MainWindow.h"
#include "player/PreviewWindow.h"
#include "profiles/ProfileMenu.h"
#include "settings/OutputSettingsDialog.h"
#include "subtitles/SubtitleDraw.h"
#include "subtitles/SubtitlePreparation.h"
#include "subtitles/SubtitleReader.h"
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
    addDvdButton_ = button("addDvdButton", "ADD_DVD", 680, 36, 140, 64);
    addDvdButton_->setToolTip(QStringLiteral("Add the titles of a DVD"));
    dvdDeviceButton_ = button("dvdDeviceButton", "select_Button", 822, 36, 55, 64);
    dvdDeviceButton_->setToolTip(QStringLiteral("Choose the DVD drive, image or folder"));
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
    subtitles_ = std::make_unique<TSubtitlePreparation>(*this);
    dvdImport_ = std::make_unique<TDvdImport>(*this);
}

void TMainWindow::ConnectFeatures() {
    connect(addButton_, &TGlimButton::OnMouseDown, this,
            [this](QMouseEvent*) { importer_->FilterIndex = 12; });
    connect(addButton_, &TGlimButton::OnClick, this, [this] { importer_->ImportFiles({}, false); });
    connect(addMenuButton_, &TGlimButton::OnClick, this,
            [this] { addMenu_->popup(addMenuButton_->mapToGlobal(QPoint(0, addMenuButton_->height()))); });
    connect(clearButton_, &TGlimButton::OnClick, taskListView_, &TTaskListView::Clear);
    connect(addDvdButton_, &TGlimButton::OnClick, dvdImport_.get(), &TDvdImport::Scan);
    connect(dvdDeviceButton_, &TGlimButton::OnClick, this, [this] {
        dvdImport_->DeviceMenu()->popup(dvdDeviceButton_->mapToGlobal(QPoint(0, dvdDeviceButton_->height())));
    });

    connect(&tasks_, &TTaskListModel::Changed, this, qOverload<>(&QWidget::update));
    connect(taskListView_, &TTaskListView::HasTasksChanged, this, [this](bool any) {
        clearButton_->setEnabled(any);
        convertButton_->setEnabled(any);
    });
    connect(taskListView_, &TTaskListView::PreviewRequested, this, &TMainWindow::OpenPreview);
    connect(taskListView_, &TTaskListView::EditRequested, this, &TMainWindow::OpenEditor);
    taskListView_->LoadSubtitleCues = [](TTask& task, const QString& file) {
        return LoadSubtitleCues(task, file);
    };
    run_->PrepareSubtitles = [this] { return subtitles_->PrepareForRun(); };
    run_->DrawSubtitles = [](TTask& record, ravel::TEngineBitmap& frame, qint64 ptsUs) {
        return DrawTaskSubtitles(record, frame, ptsUs);
    };

    connect(importer_.get(), &TFileImporter::Imported, this, [this] {
        taskListView_->ShowListState();
        taskListView_->Repaint();
        ShowTaskSettings();
    });
    connect(dvdImport_.get(), &TDvdImport::Imported, this, [this] {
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
    TTask* task = tasks_.Current();
    if (!task)
        return;
    // An MKV's own subtitle is extracted and read before it can be shown.
    if (!tasks_.DvdMode && !subtitles_->PrepareTask(*task))
        return;
    TPreviewWindow preview(*player_, this);
    preview.DrawSubtitles = [](ravel::TEngineBitmap& frame, const TTask& t, qint64 ptsUs) {
        QImage image = ImageOver(frame);
        return t.SubtitleCues && !image.isNull() && DrawCues(image, *t.SubtitleCues, ptsUs);
    };
    preview.PrepareSubtitles = [this](TTask& t) { return subtitles_->PrepareTask(t); };
    preview.SetPreviewList(tasks_.Items(), tasks_.CurrentIndex(), tasks_.DvdMode);
    QTimer::singleShot(0, &preview, &TPreviewWindow::Play);
    preview.exec();
}

void TMainWindow::OpenEditor(int kind) {
    std::unique_ptr<QDialog> dialog;
    switch (kind) {
    case 0:
        if (TTask* task = tasks_.Current())
            dialog = std::make_unique<TTrimDialog>(*this, *task, this);
        break;
    case 1:
        dialog = std::make_unique<TCropDialog>(this);
        break;
    default:
        dialog = std::make_unique<TEffectsDialog>(this);
        break;
    }
    if (dialog)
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
