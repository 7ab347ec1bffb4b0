/*
 * Carries the main window from start-up to exit. The constructor builds the controls, then runs an
 * ordered list of library loads followed by the catalogue; the first failure shows its message and
 * sets FTerminated, and nothing later in the sequence runs. Showing the window centres it and, the
 * first time, may start the update check. Closing is refused during an import and needs a
 * confirmation during a conversion. The task list is changed through helpers that keep
 * CurrentIndex on the same task or at -1.
 */
#include "Ostrelin.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>

#include "AppPaths.h"
#include "ConvertRun.h"
#include "Form_Tips.h"
#include "GlimButton.h"
#include "ProfileMenu.h"
#include "Setup.h"
#include "Skin.h"
#include "SkinForm.h"
#include "Theme.h"
#include "ravel/Builtins.h"
#include "ravel/EngineError.h"
#include "ravel/FFLoad.h"

TOstrelin* Ostrelin = nullptr;

namespace {
constexpr int kWidth = 1000;
constexpr int kHeight = 650;
const QString kFail001 = QStringLiteral("Initialization failed, please reinstall! Code=001");
const QString kFail002 = QStringLiteral("Initialization failed, please reinstall! Code=002");
const QString kFail002_1 = QStringLiteral("Initialization failed, please reinstall! Code=002-1");
// Frames normal, hover, pressed, disabled of a title-bar button, for when its picture is missing.
QPixmap TitleButtonStrip(int w, int h, bool close) {
    // The cells lie side by side, cell i starting at i * w, so a 40 px wide button gets a 160 px
    // strip.
    QPixmap strip(w * 4, h);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor backs[4] = {Qt::transparent, close ? theme::Danger : theme::RaisedHover,
                             close ? theme::Danger.darker(120) : theme::RaisedDown, Qt::transparent};
    const QColor pens[4] = {theme::TextDim, theme::Text, theme::Text, theme::TextDisabled};
    for (int i = 0; i < 4; ++i) {
        const QRectF cell(i * w, 0, w, h);
        p.fillRect(cell, backs[i]);
        p.setPen(QPen(pens[i], 1.4, Qt::SolidLine, Qt::RoundCap));
        const QPointF c = cell.center();
        if (close) {
            p.drawLine(c + QPointF(-4.5, -4.5), c + QPointF(4.5, 4.5));
            p.drawLine(c + QPointF(-4.5, 4.5), c + QPointF(4.5, -4.5));
        } else {
            p.drawLine(c + QPointF(-5, 0.5), c + QPointF(5, 0.5));
        }
    }
    return strip;
}

} // namespace

void StartUpdateCheck(bool /*automatic*/) {
    // The update window performs the check; it comes with that window's work.
}

TMainBack::TMainBack(QWidget* parent) : QWidget(parent) {
    // A null picture is accepted here; paintEvent then draws the plain face instead.
    FPicture = SkinPicture(QStringLiteral("TForm1"));
    setGeometry(0, 0, kWidth, kHeight);
}

void TMainBack::PaintPlainFace(QPainter& p) {
    // Used when the picture is missing: the same layout in the palette's colours.
    p.fillRect(rect(), theme::Window);
    p.fillRect(QRect(0, 0, kWidth, 28), theme::Surface);
    p.setPen(theme::Border);
    p.drawLine(0, 28, kWidth, 28);
    p.setPen(theme::Text);
    p.setFont(theme::UiFont(14, true));
    p.drawText(QRect(14, 0, 300, 28), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Ravelstone"));
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(theme::Border);
    p.setBrush(theme::Surface);
    p.drawRoundedRect(QRectF(1.5, 113.5, 752, 472), 6, 6);
    p.drawRoundedRect(QRectF(760.5, 113.5, 236, 472), 6, 6);
    p.fillRect(QRect(0, 590, kWidth, 60), theme::Surface);
    p.drawLine(0, 590, kWidth, 590);
    p.setPen(theme::TextDim);
    p.setFont(theme::UiFont(12));
    p.drawText(QRect(14, 606, 90, 26), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Output folder:"));
    p.setBrush(Qt::NoBrush);
    p.setPen(theme::Border);
    p.drawRect(QRectF(0.5, 0.5, kWidth - 1, kHeight - 1));
}

void TMainBack::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (FPicture.isNull())
        PaintPlainFace(p);
    else
        p.drawPixmap(0, 0, FPicture);
}

void TMainBack::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    QWidget* top = window();
    // The window manager moves the window when it can; otherwise follow the mouse here.
    FManualDrag = !(top->windowHandle() && top->windowHandle()->startSystemMove());
    // The grab point is kept relative to the frame's corner: a press at (500, 300) on a window at
    // (400, 200) stores (100, 100), and a move to (520, 310) then puts the window at (420, 210).
    FDragOffset = event->globalPosition().toPoint() - top->frameGeometry().topLeft();
    event->accept();
}

void TMainBack::mouseMoveEvent(QMouseEvent* event) {
    if (FManualDrag && (event->buttons() & ~Qt::RightButton))
        window()->move(event->globalPosition().toPoint() - FDragOffset);
    event->accept();
}

void TMainBack::mouseReleaseEvent(QMouseEvent* event) {
    FManualDrag = false;
    event->accept();
}

// The global pointer, the main form and UpdateCheck are set first, so code reached from the later
// calls can already use them. CreateControls must precede FormCreate, which uses PRO_MENU and
// Edit1.
TOstrelin::TOstrelin(QWidget* parent) : QWidget(parent) {
    Ostrelin = this;
    SetMainForm(this);
    UpdateCheck = StartUpdateCheck;
    setObjectName(QStringLiteral("Ostrelin"));
    setWindowTitle(QStringLiteral("Ravelstone"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFixedSize(kWidth, kHeight);
    CreateControls();
    FormCreate();
}

// FormDestroy runs while the child widgets still exist, since QWidget deletes them only after this
// body. The two global pointers are cleared only if they still name this window.
TOstrelin::~TOstrelin() {
    FormDestroy();
    if (Ostrelin == this)
        Ostrelin = nullptr;
    if (MainForm() == this)
        SetMainForm(nullptr);
}

void TOstrelin::CreateControls() {
    // Created first because Qt stacks later siblings on top; the background must lie under the
    // other controls.
    main_back = new TMainBack(this);

    auto titleButton = [this](const char* picture, bool close, int x, int w) {
        auto* b = new TGlimButton(this);
        QPixmap strip = SkinPicture(QString::fromLatin1(picture));
        b->setPicture(strip.isNull() ? TitleButtonStrip(w, 26, close) : strip);
        b->setGeometry(x, 1, w, 26);
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    GlimButton6 = titleButton("TForm1.Minimize", false, 923, 40);
    close_button = titleButton("TForm1.Close", true, 963, 32);
    connect(GlimButton6, &TGlimButton::OnClick, this, &QWidget::showMinimized);
    // close() passes through closeEvent, so this button obeys the same import and conversion
    // checks as any other way of closing.
    connect(close_button, &TGlimButton::OnClick, this, &QWidget::close);

    cancel_button = new TGlimButton(this);
    cancel_button->setGeometry(835, 601, 135, 38);
    // Its visibility is the running flag that ConversionRunning() reads, so it has to start
    // hidden.
    cancel_button->hide();

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(106, 613, 370, 15);
    Edit1->setFrame(false);
    Edit1->setFont(theme::UiFont(12));
    Edit1->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; }")
                             .arg(theme::Surface.name(), theme::Text.name()));

    Edit3 = new QLineEdit(this);
    Edit3->setObjectName(QStringLiteral("Edit3"));
    // With x at -100 and a width of 60 it ends left of the window's edge, yet it can still take
    // the focus in changeEvent.
    Edit3->setGeometry(-100, 536, 60, 21);

    CreateListControls();
    PRO_MENU = new TProfileMenu(this);
    CreateConvertControls();
}

// Only shows the text and sets the flag; the caller must itself return to stop the sequence.
bool TOstrelin::Fail(const QString& text) {
    ShowTips(text, 0);
    FTerminated = true;
    return false;
}

namespace {
bool LoadEngineLibs(ravel::TLibrarySet set) {
    ravel::TFFLoader& loader = ravel::FFLoader();
    if (loader.LibsLoaded(set))
        return true;
    // The path has to be set before LoadLibs. A set that is already loaded has returned above and
    // leaves the path alone.
    loader.SetLibraryPath((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString());
    return loader.LoadLibs(set);
}
} // namespace

bool TOstrelin::LoadEncoderLibs() {
    // The native video filters are registered here once the engine has them.
    return LoadEngineLibs(ravel::EncoderLibs);
}

bool TOstrelin::LoadPlayerLibs() {
    // An SDL failure makes this whole step fail, so it is reported with this step's text,
    // Code=002.
    if (!LoadEngineLibs(ravel::PlayerLibs) || !LoadPlayerSDL())
        return false;
    // A failure throws its own message; FormCreate shows it and stops.
    ravel::RegisterBuiltins();
    return true;
}

bool TOstrelin::LoadPlayerSDL() {
    if (PlayerSDL.SDLLoaded())
        return true;
    return PlayerSDL.LoadSDL((platform::ProgramFolder() + QStringLiteral("Data/")).toStdString(),
                             "libSDL2-2.0.so.0");
}

void TOstrelin::FormCreate() {
    PrepareDataFolder();
    setAcceptDrops(true);
    setMask(RoundedRegion(kWidth + 1, kHeight + 1, 11));

    // Each step either succeeds or ends the program with its message.
    struct TStartStep {
        const QString& failText;
        bool (TOstrelin::*run)();
    };
    // Still to come in this list, one step: the DVD reader (Code=001).
    const TStartStep steps[] = {
        {kFail001, &TOstrelin::LoadEncoderLibs},
        {kFail002, &TOstrelin::LoadPlayerLibs},
        {kFail002_1, &TOstrelin::LoadPlayerSDL},
    };
    for (const TStartStep& step : steps) {
        // A step that returns false gets the fixed text from the table; one that throws an
        // EngineError brings its own, more exact message.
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

    // LoadCatalogue ends in ShowFormatInfo, which takes the codec labels from the first task if
    // there is one, so the list is empty by then.
    TaskList.clear();
    CurrentIndex = -1;
    QString catalogueError;
    if (!PRO_MENU->LoadCatalogue(catalogueError)) {
        Fail(catalogueError);
        return;
    }
    Edit1->setText(SettingOutputDIR());
    // setText leaves the cursor at the end, which would scroll a long path so that its beginning
    // is hidden.
    Edit1->setCursorPosition(0);
}

// Centres at each call: on a free area of 1920x1080 the centres are (959, 539) and (499, 324), so
// the window goes to (460, 215). The rest runs once.
void TOstrelin::FormShow() {
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    if (!FirstShow)
        return;
    // Cleared before events are processed, so a show event handled in there cannot start a second
    // check.
    FirstShow = false;
    QCoreApplication::processEvents();
    // CountStartDay comes first in the condition, so it is called at the first show whatever
    // SettingUpdata() returns.
    if (CountStartDay(QDate::currentDate(), UpdateIntervalDays(SettingAutoupdata())) && SettingUpdata() &&
        UpdateCheck)
        UpdateCheck(true);
}

// StopConversion is also reached here when no conversion runs or closeEvent has already stopped
// it, so it must accept both.
void TOstrelin::FormDestroy() {
    // The encoder stops before the files it writes and the tasks it reads go.
    StopConversion();
    EmptyMergeFolder();
    ClearTasks();
}

void TOstrelin::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The native window handle may not exist before the first show. Installing the same filter
    // again on later shows does not make it run twice.
    if (windowHandle())
        windowHandle()->installEventFilter(this); // the wheel hook
    // Spontaneous shows come from the window system, for example on restoring a minimised window;
    // they must not move the window back to the centre.
    if (!event->spontaneous())
        FormShow();
}

bool TOstrelin::ConversionRunning() const {
    return cancel_button->isVisible();
}

void TOstrelin::closeEvent(QCloseEvent* event) {
    // An import waits for its worker inside this window's events; it ends first.
    if (FImporting) {
        event->ignore();
        return;
    }
    if (ConversionRunning()) {
        if (ShowTips(QStringLiteral("Conversion in progress, are you sure exit?"), 1) !=
            TForm_Tips::ResultOK) {
            event->ignore();
            return;
        }
        StopConversion();
    }
    QWidget::closeEvent(event);
}

void TOstrelin::changeEvent(QEvent* event) {
    // The focus sits off the window so no control shows a focus frame.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Edit3->setFocus();
    QWidget::changeEvent(event);
}

void TOstrelin::BringToFront() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
}

// The pointer survives appends, because the list stores owning pointers and only those move. It
// dangles once its task is removed.
TDVDItem* TOstrelin::CurrentTask() const {
    if (CurrentIndex < 0 || CurrentIndex >= int(TaskList.size()))
        return nullptr;
    return TaskList[CurrentIndex].get();
}

void TOstrelin::AppendTask(std::unique_ptr<TDVDItem> task) {
    if (task)
        TaskList.push_back(std::move(task));
}

// With CurrentIndex 3, removing row 1 gives 2, removing row 3 gives -1 and removing row 5 leaves
// 3. An index outside the list is ignored.
void TOstrelin::RemoveTask(int index) {
    if (index < 0 || index >= int(TaskList.size()))
        return;
    TaskList.erase(TaskList.begin() + index);
    if (CurrentIndex == index)
        CurrentIndex = -1;
    else if (CurrentIndex > index)
        --CurrentIndex;
}

void TOstrelin::ClearTasks() {
    TaskList.clear();
    CurrentIndex = -1;
}
