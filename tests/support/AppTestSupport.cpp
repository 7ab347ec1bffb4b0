/*
 * Gives each window test folders of its own and then works the main window as a user would.
 * PrepareFolders redirects the home and program folders, which hold for the whole process,
 * StartWindow builds the window over them, and TearDown takes it down again. Dialogs are answered
 * by timers that poll for a visible one, because a modal dialog holds up the test's own code while
 * its event loop still lets timers fire.
 */
#include "AppTestSupport.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>

#include "QtTestApp.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "controls/GlimScrollBar.h"
#include "controls/MYPaintBox.h"
#include "controls/Skin.h"
#include "platform/AppPaths.h"

namespace ravel::test {

// Must be called while a test runs, since current_test_info is null otherwise. Parameterised tests
// carry slashes, which would split a folder name: Sizes/TBox with Fits/0 becomes
// Sizes_TBox_Fits_0.
std::string TestName() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

QString FreshHome(const std::string& name) {
    const QString home = QString::fromStdString(FreshDir("home_" + name));
    qputenv("HOME", home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (home + ".config").toUtf8());
    // An inherited value could name a folder outside the fresh home.
    qunsetenv("XDG_DOCUMENTS_DIR");
    return home + "Documents/Tarnwick/Ravelstone/";
}

QString FreshProgramFolder(const std::string& name) {
    const QString program = QString::fromStdString(FreshDir("program_" + name));
    QFile::copy(QStringLiteral(RAVEL_PROGRAM_DIR "/format.dat"), program + "format.dat");
    platform::SetProgramFolder(program);
    SetSkinProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
    return program;
}

void UseBuiltProgramFolder() {
    platform::SetProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
    SetSkinProgramFolder(QStringLiteral(RAVEL_PROGRAM_DIR "/"));
}

namespace {
// A watch that fired deletes itself, which turns its QPointer null. StopWindowWatches therefore
// deletes just those still pending; deleting null does nothing.
QList<QPointer<QTimer>> g_watches;
}

void TrackWindowWatch(QTimer* poll) {
    g_watches.append(poll);
}

void StopWindowWatches() {
    for (const QPointer<QTimer>& poll : g_watches)
        delete poll.data();
    g_watches.clear();
}

// text is written only when the dialog appears, so the string must live until then.
void AnswerNextMessage(int result, QString* text) {
    OnNextWindow<TMessageDialog>([result, text](TMessageDialog& d) {
        if (text)
            *text = d.Text();
        d.done(result);
    });
}

// done hides the dialog, so the next tick does not answer it a second time. The timer is a member,
// and its destruction ends the answering.
TMessageAnswerer::TMessageAnswerer(int result) {
    QObject::connect(&poll_, &QTimer::timeout, [this, result] {
        TMessageDialog* d = VisibleWindow<TMessageDialog>();
        if (!d)
            return;
        texts.append(d->Text());
        d->done(result);
    });
    poll_.start(10);
}

TUrlCatcher::TUrlCatcher() {
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QLatin1String(scheme), this, "Open");
}

// Later tests get the desktop's usual handlers back.
TUrlCatcher::~TUrlCatcher() {
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
}

// The point (0,0) counts as not given, so it means the centre: in a widget of 100 by 20 the click
// lands at (49,9).
void Click(QWidget* w, QPoint at) {
    if (at.isNull())
        at = w->rect().center();
    QTest::mouseMove(w, at);
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

void TMainWindowTest::PrepareFolders(bool builtProgramFolder, bool native) {
    TestApp(native);
    qputenv("SDL_AUDIODRIVER", "dummy");
    data = FreshHome(TestName());
    if (builtProgramFolder) {
        UseBuiltProgramFolder();
        program = QStringLiteral(RAVEL_PROGRAM_DIR "/");
    } else {
        program = FreshProgramFolder(TestName());
    }
    // FreshHome only names this folder; here it is really made, before a window looks for it.
    QDir().mkpath(data);
}

void TMainWindowTest::StartWindow(bool native) {
    // An empty data means that PrepareFolders has not run. native has an effect only in that case,
    // otherwise the earlier call has decided it.
    if (data.isEmpty())
        PrepareFolders(false, native);
    window = std::make_unique<TMainWindow>();
    ASSERT_FALSE(window->Terminated());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
}

void TMainWindowTest::TearDown() {
    // Pending watches go first, so none can fire on a dialog while the window is taken down.
    StopWindowWatches();
    window.reset();
    platform::SetProgramFolder({});
}

TMYPaintBox* TMainWindowTest::Rows() {
    return Child<TMYPaintBox>(window.get(), "taskRows");
}

TGlimScrollBar* TMainWindowTest::ScrollBar() {
    return Child<TGlimScrollBar>(window.get(), "taskScrollBar");
}

QMenu* TMainWindowTest::TaskMenu() {
    return Child<QMenu>(window.get(), "taskMenu");
}

QAction* TMainWindowTest::MenuAction(const char* name) {
    return Child<QAction>(window.get(), name);
}

void TMainWindowTest::SetOutputFolder(const QString& folder) {
    Child<QLineEdit>(window.get(), "outputFolderEdit")->setText(folder);
}

} // namespace ravel::test
