/*
 * Checks the message dialog through ShowTips, which blocks until the dialog is answered and
 * returns 2 for OK and 1 for Cancel, Escape or the close button. Each test hands over an action
 * that runs while the dialog is up and has to end it. The dialog is one shared object, so button
 * layout and tick survive from call to call; two of the tests rely on that, and the tick is put
 * back at the end.
 */
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include "Form_Tips.h"
#include "GlimButton.h"
#include "QtTestApp.h"

namespace {

// Runs action once the modal dialog is up, then returns what ShowTips returned.
int AnswerTips(const QString& text, int mode, const std::function<void(TForm_Tips&)>& action) {
    ravel::test::TestApp();
    // Queued before ShowTips because that call does not return until the dialog closes; the action
    // is copied into the timer's callback.
    QTimer::singleShot(0, [action] {
        TForm_Tips& tips = Form_Tips();
        EXPECT_TRUE(tips.isVisible());
        action(tips);
    });
    return ShowTips(text, mode);
}

void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

struct ModeCase {
    int mode;
    int okX;
    bool cancelVisible;
    bool checkVisible;
};

TEST(FormTips, ButtonsAreArrangedByMode) {
    for (const ModeCase c :
         {ModeCase{0, 270, false, false}, ModeCase{1, 206, true, false}, ModeCase{2, 206, true, true}}) {
        SCOPED_TRACE(c.mode);
        AnswerTips("x", c.mode, [c](TForm_Tips& t) {
            EXPECT_EQ(t.OK_BUTTON->x(), c.okX);
            EXPECT_TRUE(t.OK_BUTTON->isVisible());
            EXPECT_EQ(t.CANCEL_BUTTON->isVisible(), c.cancelVisible);
            // Where Cancel sits matters only while it is visible; it is then 100 pixels right of
            // OK, 306 against 206.
            if (c.cancelVisible) {
                EXPECT_EQ(t.CANCEL_BUTTON->x(), 306);
            }
            EXPECT_EQ(t.CheckBox1->isVisible(), c.checkVisible);
            t.done(2);
        });
    }
}

TEST(FormTips, UnknownModeKeepsTheButtonsAsTheyWere) {
    // Mode 2 goes first to set a known layout, with OK at 206 and both extras visible; mode 7 must
    // then leave exactly that.
    AnswerTips("x", 2, [](TForm_Tips& t) { t.done(2); });
    AnswerTips("x", 7, [](TForm_Tips& t) {
        EXPECT_EQ(t.OK_BUTTON->x(), 206);
        EXPECT_TRUE(t.CANCEL_BUTTON->isVisible());
        EXPECT_TRUE(t.CheckBox1->isVisible());
        t.done(2);
    });
}

TEST(FormTips, AnswersAreTwoForOkAndOneForCancelOrClose) {
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(AnswerTips("q", mode, [](TForm_Tips& t) { Click(t.OK_BUTTON); }), 2);
        EXPECT_EQ(AnswerTips("q", mode, [](TForm_Tips& t) { Click(t.close_button); }), 1);
        EXPECT_EQ(AnswerTips("q", mode, [](TForm_Tips& t) { t.reject(); }), 1);
        EXPECT_EQ(AnswerTips("q", mode, [](TForm_Tips& t) { QTest::keyClick(&t, Qt::Key_Escape); }), 1);
    }
    // Stands outside the loop because mode 0 has no visible Cancel button to click.
    EXPECT_EQ(AnswerTips("q", 1, [](TForm_Tips& t) { Click(t.CANCEL_BUTTON); }), 1);
}

TEST(FormTips, CarriageReturnsBreakLines) {
    struct Case {
        QString text;
        QStringList lines;
    };
    for (const Case& c : {Case{"one line", {"one line"}}, Case{"a\rb", {"a", "b"}},
                          Case{"a\r\rb", {"a", "", "b"}}, Case{"tail\r", {"tail", ""}}}) {
        QStringList shown;
        AnswerTips(c.text, 0, [&shown](TForm_Tips& t) {
            // toPlainText reports each line break as a newline, so a trailing carriage return
            // yields an empty last entry.
            shown = t.Memo1->toPlainText().split('\n');
            t.done(2);
        });
        EXPECT_EQ(shown, c.lines) << c.text.toStdString();
    }
}

TEST(FormTips, CheckBoxIsRememberedAndHiddenOutsideModeTwo) {
    AnswerTips("delete?", 2, [](TForm_Tips& t) {
        EXPECT_TRUE(t.CheckBox1->isChecked()); // ticked when the program starts
        t.CheckBox1->click();
        t.done(2);
    });
    EXPECT_FALSE(TipsChecked());
    AnswerTips("info", 0, [](TForm_Tips& t) {
        EXPECT_FALSE(t.CheckBox1->isVisible());
        t.done(2);
    });
    AnswerTips("delete?", 2, [](TForm_Tips& t) {
        EXPECT_TRUE(t.CheckBox1->isVisible());
        EXPECT_FALSE(t.CheckBox1->isChecked());
        // Ticks the box again, so later tests in this process find the starting state.
        t.CheckBox1->click();
        t.done(2);
    });
    EXPECT_TRUE(TipsChecked());
}

TEST(FormTips, CentresOnTheMainWindowAndStaysOnTop) {
    ravel::test::TestApp();
    QWidget main;
    main.setGeometry(100, 80, 1000, 650);
    main.show();
    SetMainForm(&main);
    AnswerTips("x", 0, [&main](TForm_Tips& t) {
        EXPECT_EQ(t.frameGeometry().center(), main.frameGeometry().center());
        EXPECT_TRUE(t.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(t.size(), QSize(400, 210));
        t.done(2);
    });
    // The main widget is destroyed when the test ends, so the dialog must not keep pointing to it.
    SetMainForm(nullptr);
}

} // namespace
