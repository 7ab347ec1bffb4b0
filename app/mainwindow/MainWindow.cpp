/*
 * Builds the main window, loads the libraries and settings it needs, and takes them down again in
 * a set order. The constructor makes the controls and features first and runs StartUp last,
 * because start-up uses both. A failed step shows its message, sets terminated_ and skips the
 * rest, and the creator of the window reads Terminated(). Closing is refused during an import and
 * needs a confirmation during a conversion.
 */
#include "mainwindow/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QScreen>
#include <QWindow>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "convert/ConversionRun.h"
#include "core/Settings.h"
#include "dialogs/MessageDialog.h"
#include "dvd/DvdImport.h"
#include "download/DownloadWorker.h"
#include "mainwindow/FolderEdit.h"
#include "mainwindow/MainBackground.h"
#include "platform/AppPaths.h"
#include "profiles/ProfileMenu.h"
#include "ravel/Builtins.h"
#include "ravel/DvdRead.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"
#include "ravel/FFPlay.h"
#include "subtitles/SubtitlePreparation.h"
#include "tasklist/FileImporter.h"
#include "update/UpdateCheck.h"

namespace {

constexpr int kWidth = 1000;
constexpr int kHeight = 650;
const QString kFail001 = QStringLiteral("Initialization failed, please reinstall! Code=001");
const QString kFail002 = QStringLiteral("Initialization failed, please reinstall! Code=002");
const QString kFail002_1 = QStringLiteral("Initialization failed, please reinstall! Code=002-1");

// Returns at once when the set is already loaded; otherwise the loader gets the program's Data
// folder before it is asked to load.
bool LoadEngineLibs(ravel::TLibrarySet set) {
    ravel::TFFLoader& loader = ravel::FFLoader();
    if (loader.LibsLoaded(set))
        return true;
    loader.SetLibraryPath((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString());
    return loader.LoadLibs(set);
}

} // namespace

TMainWindow::TMainWindow(QWidget* parent)
    : QWidget(parent), player_(std::make_unique<ravel::TFFPlayer>(&sdl_)) {
    setObjectName(QStringLiteral("mainWindow"));
    setWindowTitle(QStringLiteral("Ravelstone"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    // The order matters: CreateCommands uses background_ and cancelButton_ from CreateFrame,
    // ConnectFeatures connects the objects CreateCommands made, and StartUp fills the folder box
    // and the catalogue.
    CreateFrame();
    CreateCommands();
    // The flag is turned round: Start(true) is what the user's own commands call, so an automatic
    // check passes false.
    UpdateCheck = [this](bool automatic) { updateCheck_->Start(!automatic); };
    ConnectFeatures();
    ConnectRun();
    CreateDownloads();
    StartUp();
}

TMainWindow::~TMainWindow() {
    // The box loses its focus while the window's children go; that is no edit to take.
    disconnect(outputFolderEdit_, nullptr, this, nullptr);
    ShutDown();
}

ravel::TFFPlayer& TMainWindow::Player() {
    return *player_;
}

void TMainWindow::CreateFrame() {
    background_ = new TMainBackground(this);

    auto titleButton = [this](const char* name, const char* picture, bool close, int x, int w) {
        auto* b = new TGlimButton(this);
        b->setObjectName(QLatin1String(name));
        QPixmap strip = SkinPicture(QString::fromLatin1(picture));
        // Without a skin picture the button's strip is drawn at the button's own size.
        b->setPicture(strip.isNull() ? TitleButtonStrip(w, 26, close) : strip);
        b->setGeometry(x, 1, w, 26);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    minimizeButton_ = titleButton("minimizeButton", "TForm1.Minimize", false, 923, 40);
    closeButton_ = titleButton("closeButton", "TForm1.Close", true, 963, 32);
    connect(minimizeButton_, &TGlimButton::OnClick, this, &QWidget::showMinimized);
    connect(closeButton_, &TGlimButton::OnClick, this, &QWidget::close);

    cancelButton_ = new TGlimButton(this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setGeometry(835, 601, 135, 38);
    // Hidden from the start, because Converting() takes a visible Cancel button as a running
    // conversion.
    cancelButton_->hide();

    outputFolderEdit_ = new TFolderEdit(this);
    outputFolderEdit_->setObjectName(QStringLiteral("outputFolderEdit"));
    outputFolderEdit_->setGeometry(106, 613, 370, 15);
    outputFolderEdit_->setFrame(false);
    outputFolderEdit_->setFont(theme::UiFont(12));
    outputFolderEdit_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; }")
                                         .arg(theme::Surface.name(), theme::Text.name()));

    focusSink_ = new QLineEdit(this);
    focusSink_->setObjectName(QStringLiteral("focusSink"));
    // From x = -100 and 60 wide, the box ends at -40, left of the window's visible area, yet it
    // can still take the focus.
    focusSink_->setGeometry(-100, 536, 60, 21);
}

// Records the failure after the message has been closed; it does not end the program itself.
bool TMainWindow::Fail(const QString& text) {
    ShowMessageDialog(text, 0, this);
    terminated_ = true;
    return false;
}

bool TMainWindow::LoadEncoderLibs() {
    return LoadEngineLibs(ravel::EncoderLibs);
}

// The libraries and SDL have to be loaded before the built-ins are registered.
bool TMainWindow::LoadPlayerLibs() {
    if (!LoadEngineLibs(ravel::PlayerLibs) || !LoadPlayerSDL())
        return false;
    // A failure throws its own message; StartUp shows it and stops.
    ravel::RegisterBuiltins();
    return true;
}

bool TMainWindow::LoadDvdReader() {
    std::string error;
    if (ravel::LoadDvdReadLibrary((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString(),
                                  &error))
        return true;
    // The reader's own error goes to the log; the user sees the text of the start-up step.
    qWarning("%s", error.c_str());
    return false;
}

bool TMainWindow::LoadPlayerSDL() {
    // LoadPlayerLibs calls this too, so the separate start-up step normally finds SDL loaded and
    // returns here.
    if (sdl_.SDLLoaded())
        return true;
    if (!sdl_.LoadSDL((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString(),
                      "libSDL2-2.0.so.0"))
        return false;
    // Qt handles the signals; SDL must not take SIGINT/SIGTERM from it.
    sdl_.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return true;
}

void TMainWindow::StartUp() {
    // The data folder and the settings are prepared before anything below reads a setting.
    PrepareDataFolder();
    MigrateSettings();
    setAcceptDrops(true);
    setMask(RoundedRegion(kWidth + 1, kHeight + 1, 11));

    // Each step either succeeds or ends the program with its message.
    struct TStartStep {
        // A reference is enough, since the texts are constants that outlive the table.
        const QString& failText;
        bool (TMainWindow::*run)();
    };
    const TStartStep steps[] = {
        {kFail001, &TMainWindow::LoadEncoderLibs},
        {kFail002, &TMainWindow::LoadPlayerLibs},
        {kFail002_1, &TMainWindow::LoadPlayerSDL},
        {kFail001, &TMainWindow::LoadDvdReader},
    };
    // The steps run in table order and the first failure ends start-up, so the catalogue and the
    // output folder are not loaded after it. A step that returns false gets the table's text, an
    // exception brings its own.
    for (const TStartStep& step : steps) {
        try {
            if (!(this->*step.run)()) {
                Fail(step.failText);
                return;
            }
        } catch (const ravel::EngineError& e) {
            Fail(QString::fromStdString(e.what()));
            return;
        }
    }

    tasks_.Clear();
    QString catalogueError;
    if (!profileMenu_->LoadCatalogue(catalogueError)) {
        Fail(catalogueError);
        return;
    }
    outputFolder_ = ReadSetting(setting::OutputDIR);
    outputFolderEdit_->setText(outputFolder_);
    // With the cursor at the start, a long path shows its beginning when the box is edited.
    outputFolderEdit_->setCursorPosition(0);
}

// Centres the window at each show that the program itself causes; what follows the firstShow_ test
// happens once.
void TMainWindow::OnShown() {
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    if (!firstShow_)
        return;
    firstShow_ = false;
    // Lets the window paint before an update check starts.
    QCoreApplication::processEvents();
    // CountStartDay stands first in the condition, so it runs on every first show, even when the
    // Updata setting turns the check off.
    if (CountStartDay(QDate::currentDate(), UpdateIntervalDays(ReadSettingInt(setting::Autoupdata))) &&
        ReadSettingBool(setting::Updata) && UpdateCheck)
        UpdateCheck(true);
}

void TMainWindow::ShutDown() {
    // The encoder stops before the files it writes and the tasks it reads go.
    if (run_)
        run_->Stop();
    // Downloads stop; their partial files go.
    downloads_.reset();
    // The player stops before the task list is emptied. Its object goes later, with the members,
    // and still before sdl_, which is declared ahead of it.
    player_->Stop(true);
    EmptyMergeFolder();
    tasks_.Clear();
}

// Either sign is enough: the run's own flag, or the Cancel button still on view.
bool TMainWindow::Converting() const {
    return runActive_ || cancelButton_->isVisible();
}

void TMainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window exists only once the widget is shown, so the filter cannot be installed in
    // the constructor. Installing it again at a later show does not make it run twice.
    if (windowHandle())
        windowHandle()->installEventFilter(this); // the wheel hook
    // A spontaneous show comes from the window system, such as restoring a minimised window;
    // centring then would undo the user's placement.
    if (!event->spontaneous())
        OnShown();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
    // An import waits for its worker inside this window's events; it ends first.
    if (Busy()) {
        event->ignore();
        return;
    }
    if (Converting()) {
        if (ShowMessageDialog(QStringLiteral("Conversion in progress, are you sure exit?"), 1, this) !=
            TMessageDialog::ResultOK) {
            event->ignore();
            return;
        }
        // The run is stopped before the close goes on; any answer but OK leaves both the run and
        // the window as they were.
        run_->Stop();
    }
    QWidget::closeEvent(event);
}

void TMainWindow::changeEvent(QEvent* event) {
    // The focus sits off the window so no control shows a focus frame.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        focusSink_->setFocus();
    QWidget::changeEvent(event);
}

// A minimised window is restored first, since raising and activating alone would not bring it
// back.
void TMainWindow::BringToFront() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}
