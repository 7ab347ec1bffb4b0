/*
 * Tests the message box through ShowMessageDialog, the call that blocks until the user answers.
 * Each test queues an action that finds the visible dialog, inspects or clicks it, and ends it so
 * that the call can return. Button layout and the check box carry over from one call to the next,
 * so tests that depend on them first bring the dialog to a known state.
 */
#include "dialogs/MessageDialog.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "QtTestApp.h"
#include "controls/GlimButton.h"

namespace {

// Runs action once the modal dialog is up, then returns what ShowMessageDialog returned.
int AnswerTips(const QString& text, int mode, const std::function<void(TMessageDialog&)>& action) {
    ravel::test::TestApp();
    QTimer::singleShot(0, [action] {
        TMessageDialog* tips = ravel::test::VisibleWindow<TMessageDialog>();
        // Returning early here leaves only the lambda; the action itself has to end the dialog, or
        // ShowMessageDialog goes on waiting.
        ASSERT_NE(tips, nullptr);
        action(*tips);
    });
    return ShowMessageDialog(text, mode);
}

void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

using ravel::test::Child;
TGlimButton* Ok(TMessageDialog& t) {
    return Child<TGlimButton>(&t, "okButton");
}
TGlimButton* CancelButton(TMessageDialog& t) {
    return Child<TGlimButton>(&t, "cancelButton");
}
QCheckBox* Check(TMessageDialog& t) {
    return Child<QCheckBox>(&t, "deleteSourceCheck");
}

// Expected layout for one mode: OK sits at 270 when alone and moves to 206 when Cancel appears at
// 306.
struct ModeCase {
    int mode;
    int okX;
    bool cancelVisible;
    bool checkVisible;
};

TEST(MessageDialog, ButtonsAreArrangedByMode) {
    for (const ModeCase c :
         {ModeCase{0, 270, false, false}, ModeCase{1, 206, true, false}, ModeCase{2, 206, true, true}}) {
        SCOPED_TRACE(c.mode);
        AnswerTips("x", c.mode, [c](TMessageDialog& t) {
            EXPECT_EQ(Ok(t)->x(), c.okX);
            EXPECT_TRUE(Ok(t)->isVisible());
            EXPECT_EQ(CancelButton(t)->isVisible(), c.cancelVisible);
            if (c.cancelVisible) {
                EXPECT_EQ(CancelButton(t)->x(), 306);
            }
            EXPECT_EQ(Check(t)->isVisible(), c.checkVisible);
            t.done(2);
        });
    }
}

TEST(MessageDialog, UnknownModeKeepsTheButtonsAsTheyWere) {
    // Puts the mode 2 layout in place first; mode 7 matches no case and must leave it untouched,
    // with OK still at 206.
    AnswerTips("x", 2, [](TMessageDialog& t) { t.done(2); });
    AnswerTips("x", 7, [](TMessageDialog& t) {
        EXPECT_EQ(Ok(t)->x(), 206);
        EXPECT_TRUE(CancelButton(t)->isVisible());
        EXPECT_TRUE(Check(t)->isVisible());
        t.done(2);
    });
}

// The numbering differs from the name dialog, where 1 means OK: here 2 is OK and 1 is every way of
// declining. Even reject(), which gives 0 in a plain QDialog, must come back as 1.
TEST(MessageDialog, AnswersAreTwoForOkAndOneForCancelOrClose) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(AnswerTips("q", mode, [](TMessageDialog& t) { Click(Ok(t)); }), 2);
        EXPECT_EQ(
            AnswerTips("q", mode, [](TMessageDialog& t) { Click(Child<TGlimButton>(&t, "closeButton")); }),
            1);
        EXPECT_EQ(AnswerTips("q", mode, [](TMessageDialog& t) { t.reject(); }), 1);
        EXPECT_EQ(AnswerTips("q", mode, [](TMessageDialog& t) { QTest::keyClick(&t, Qt::Key_Escape); }), 1);
    }
    // Cancel is tried outside the loop because mode 0 hides it.
    EXPECT_EQ(AnswerTips("q", 1, [](TMessageDialog& t) { Click(CancelButton(t)); }), 1);
}

TEST(MessageDialog, CarriageReturnsBreakLines) {
    struct Case {
        QString text;
        QStringList lines;
    };
    // Every carriage return starts a new line, so doubled and trailing ones yield empty lines:
    // "a\r\rb" gives three entries and "tail\r" gives two.
    for (const Case& c : {Case{"one line", {"one line"}}, Case{"a\rb", {"a", "b"}},
                          Case{"a\r\rb", {"a", "", "b"}}, Case{"tail\r", {"tail", ""}}}) {
        QStringList shown;
        AnswerTips(c.text, 0, [&shown](TMessageDialog& t) {
            // The text box reports its line breaks as newlines, whatever character the message
            // used, hence the split on '\n'.
            shown = Child<QPlainTextEdit>(&t, "textBox")->toPlainText().split('\n');
            t.done(2);
        });
        EXPECT_EQ(shown, c.lines) << c.text.toStdString();
    }
}

TEST(MessageDialog, CheckBoxIsRememberedAndHiddenOutsideModeTwo) {
    AnswerTips("delete?", 2, [](TMessageDialog& t) {
        EXPECT_TRUE(Check(t)->isChecked()); // ticked when the program starts
        Check(t)->click();
        t.done(2);
    });
    // Read after the dialog has closed: the choice must outlive the call so that the caller can
    // act on it.
    EXPECT_FALSE(MessageDialogChecked());
    // A mode 0 message in between must neither show the box nor reset the cleared tick.
    AnswerTips("info", 0, [](TMessageDialog& t) {
        EXPECT_FALSE(Check(t)->isVisible());
        t.done(2);
    });
    AnswerTips("delete?", 2, [](TMessageDialog& t) {
        EXPECT_TRUE(Check(t)->isVisible());
        EXPECT_FALSE(Check(t)->isChecked());
        // Ticks the box again, which also restores the starting state that the first expectation
        // of this test relies on.
        Check(t)->click();
        t.done(2);
    });
    EXPECT_TRUE(MessageDialogChecked());
}

TEST(MessageDialog, CentresOnTheMainWindowAndStaysOnTop) {
    ravel::test::TestApp();
    QWidget main;
    main.setGeometry(100, 80, 1000, 650);
    main.show();
    // Queued by hand rather than through AnswerTips, which has no way to pass a main window.
    QTimer::singleShot(0, [&main] {
        TMessageDialog* t = ravel::test::VisibleWindow<TMessageDialog>();
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->frameGeometry().center(), main.frameGeometry().center());
        EXPECT_TRUE(t->windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(t->size(), QSize(400, 210));
        t->done(2);
    });
    ShowMessageDialog("x", 0, &main);
}

} // namespace
