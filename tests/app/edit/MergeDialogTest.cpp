// The merge dialog driven with the mouse over the main window's tasks: selecting with Shift,
// Ctrl and a rubber band, dragging clips into place, the group commands, and OK turning
// groups into joined tasks; one joined file made from three real clips.
#include "edit/MergeDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "TestMedia.h"
#include "controls/GlimButton.h"
#include "convert/ConversionRun.h"
#include "core/ConvertChoices.h"
#include "core/Settings.h"
#include "dialogs/MessageDialog.h"
#include "platform/IniFile.h"
#include "tasklist/FileImporter.h"

namespace {

using L = TMergeLayout;
using ravel::test::Child;

QPoint TileCentre(int index, int rowScroll = 0) {
    return QPoint(1 + 90 * (index % 9) + 45, 1 + 60 * (index / 9 - rowScroll) + 30);
}

QPoint GroupClipCentre(int group, int position) {
    return QPoint(136 + 92 * position + 45, 321 + 65 * group + 30);
}

QPoint GroupCaption(int group) {
    return QPoint(40, 321 + 65 * group + 30);
}

void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers mods = {}) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, buttons, mods);
    QApplication::sendEvent(w, &e);
}

void Press(QWidget* w, QPoint at, Qt::KeyboardModifiers mods = {}) {
    Send(w, QEvent::MouseButtonPress, at, Qt::LeftButton, mods);
    Send(w, QEvent::MouseButtonRelease, at, Qt::NoButton, mods);
}

// Presses at from, moves in steps with the button held, releases at to.
void Drag(QWidget* w, QPoint from, QPoint to) {
    Send(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= 5; ++i)
        Send(w, QEvent::MouseMove, from + (to - from) * i / 5, Qt::LeftButton);
    Send(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

class Merge : public ravel::test::TMainWindowTest {
protected:
    void SetUp() override { StartWindow(); }

    TTask& AddTask(const QString& name, qint64 seconds = 10, const QString& size = "10 MB", int w = 320,
                   int h = 240) {
        auto t = std::make_unique<TTask>();
        t->SourcePath = "/videos/" + name;
        t->OutputName = name;
        t->Checked = true;
        t->DurationUs = seconds * 1000000;
        t->SizeText = size;
        t->OutSizeText = size;
        t->SrcWidth = t->SrcWidth2 = w;
        t->SrcHeight = t->SrcHeight2 = h;
        t->AudioTracks = {"None"};
        t->SubtitleTracks = {"Disabled", "Add subtitle"};
        TTask& ref = *t;
        Tasks().Append(std::move(t));
        return ref;
    }

    std::unique_ptr<TMergeDialog> Open() {
        auto d = std::make_unique<TMergeDialog>(Window(), saved, window.get());
        d->show();
        return d;
    }

    static QStringList Selected(const TMergeLayout& l) {
        QStringList out;
        for (const TMergeClip* c : l.Ungrouped())
            if (c->Selected)
                out << QFileInfo(c->Path).fileName();
        for (const TMergeGroup& g : l.Groups)
            for (const TMergeClip* c : l.GroupClips(g.Number))
                if (c->Selected)
                    out << QFileInfo(c->Path).fileName();
        return out;
    }

    static QStringList GroupNames(const TMergeLayout& l, int group) {
        QStringList out;
        for (const TMergeClip* c : l.GroupClips(group))
            out << QFileInfo(c->Path).fileName();
        return out;
    }

    TGlimButton* DialogButton(TMergeDialog& d, const char* name) { return Child<TGlimButton>(&d, name); }

    TMergeLayout saved;
};

TEST_F(Merge, ShiftCtrlAndTheRubberBandSelectClips) {
    for (int i = 0; i < 12; ++i)
        AddTask(QString("c%1.mp4").arg(i));
    Tasks().At(5).Checked = false; // unchecked tasks get no tile
    auto d = Open();
    TMergeCanvas& canvas = d->Canvas();
    const TMergeLayout& l = canvas.Layout();
    ASSERT_EQ(l.Clips.size(), 11u);

    Press(&canvas, TileCentre(1));
    EXPECT_EQ(Selected(l), QStringList({"c1.mp4"}));
    Press(&canvas, TileCentre(4), Qt::ShiftModifier);
    EXPECT_EQ(Selected(l), QStringList({"c1.mp4", "c2.mp4", "c3.mp4", "c4.mp4"}));
    Press(&canvas, TileCentre(2), Qt::ControlModifier);
    EXPECT_EQ(Selected(l), QStringList({"c1.mp4", "c3.mp4", "c4.mp4"}));
    Press(&canvas, TileCentre(9), Qt::ControlModifier); // the tenth tile, second row: c10
    EXPECT_EQ(Selected(l), QStringList({"c1.mp4", "c3.mp4", "c4.mp4", "c10.mp4"}));
    // The anchor is the last clip pressed without Shift (here with Ctrl): c10.
    Press(&canvas, TileCentre(6), Qt::ShiftModifier);
    EXPECT_EQ(Selected(l), QStringList({"c7.mp4", "c8.mp4", "c9.mp4", "c10.mp4"}));
    // A plain press on a selected clip keeps the selection until it is released undragged.
    Send(&canvas, QEvent::MouseButtonPress, TileCentre(7), Qt::LeftButton);
    EXPECT_EQ(Selected(l).size(), 4);
    Send(&canvas, QEvent::MouseButtonRelease, TileCentre(7), Qt::NoButton);
    EXPECT_EQ(Selected(l), QStringList({"c8.mp4"}));
    // A band drawn from empty space selects the tiles it touches: the first row's third to
    // eighth (the second row's two tiles end left of it).
    Drag(&canvas, QPoint(700, 100), QPoint(200, 10));
    EXPECT_TRUE(canvas.Band().isEmpty());
    EXPECT_EQ(Selected(l), QStringList({"c2.mp4", "c3.mp4", "c4.mp4", "c6.mp4", "c7.mp4", "c8.mp4"}));
    // A press on nothing clears the clips.
    Press(&canvas, QPoint(500, 280));
    EXPECT_TRUE(Selected(l).isEmpty());
}

TEST_F(Merge, DraggingPutsClipsWhereTheMarkerShows) {
    for (int i = 0; i < 5; ++i)
        AddTask(QString("c%1.mp4").arg(i), 10 + i);
    auto d = Open();
    TMergeCanvas& canvas = d->Canvas();
    const TMergeLayout& l = canvas.Layout();
    Press(&canvas, TileCentre(0));
    Press(&canvas, TileCentre(2), Qt::ShiftModifier);
    ravel::test::Click(DialogButton(*d, "mergeButton"));
    ASSERT_EQ(l.Groups.size(), 1u);
    EXPECT_EQ(GroupNames(l, 0), QStringList({"c0.mp4", "c1.mp4", "c2.mp4"}));
    EXPECT_EQ(l.Groups[0].DurationUs, 33000000);
    EXPECT_TRUE(d->Changed());

    // The last clip of the group to the first place.
    Press(&canvas, GroupClipCentre(0, 2));
    Send(&canvas, QEvent::MouseButtonPress, GroupClipCentre(0, 2), Qt::LeftButton);
    Send(&canvas, QEvent::MouseMove, GroupClipCentre(0, 1), Qt::LeftButton);
    Send(&canvas, QEvent::MouseMove, QPoint(140, 351), Qt::LeftButton);
    EXPECT_TRUE(canvas.Dragging());
    EXPECT_EQ(l.Groups[0].DropIndex, 0);
    Send(&canvas, QEvent::MouseButtonRelease, QPoint(140, 351), Qt::NoButton);
    EXPECT_EQ(GroupNames(l, 0), QStringList({"c2.mp4", "c0.mp4", "c1.mp4"}));
    EXPECT_EQ(l.Groups[0].DropIndex, -1);

    // An ungrouped clip (now the first tile: c3) between the first two.
    Press(&canvas, TileCentre(0));
    Drag(&canvas, TileCentre(0), QPoint(136 + 92 + 10, 351));
    EXPECT_EQ(GroupNames(l, 0), QStringList({"c2.mp4", "c3.mp4", "c0.mp4", "c1.mp4"}));
    EXPECT_EQ(l.Groups[0].ClipCount, 4);
    // Dropped beyond the last clip: appended.
    Press(&canvas, TileCentre(0));
    Drag(&canvas, TileCentre(0), QPoint(780, 351));
    EXPECT_EQ(GroupNames(l, 0).back(), "c4.mp4");
    // Dragged out of the group onto the clip area: ungrouped again.
    Press(&canvas, GroupClipCentre(0, 1));
    Drag(&canvas, GroupClipCentre(0, 1), TileCentre(5));
    EXPECT_EQ(GroupNames(l, 0), QStringList({"c2.mp4", "c0.mp4", "c1.mp4", "c4.mp4"}));
    EXPECT_EQ(GroupNames(l, -1), QStringList({"c3.mp4"}));
    EXPECT_EQ(l.Groups[0].DurationUs, (12 + 10 + 11 + 14) * 1000000LL);
}

TEST_F(Merge, GroupCommandsAndTheirStates) {
    for (int i = 0; i < 6; ++i)
        AddTask(QString("c%1.mp4").arg(i));
    auto d = Open();
    TMergeCanvas& canvas = d->Canvas();
    const TMergeLayout& l = canvas.Layout();
    auto enabled = [&](const char* name) { return DialogButton(*d, name)->isEnabled(); };
    EXPECT_TRUE(enabled("mergeButton"));
    EXPECT_FALSE(enabled("splitButton"));
    EXPECT_FALSE(enabled("addButton"));

    Press(&canvas, TileCentre(0));
    Press(&canvas, TileCentre(1), Qt::ControlModifier);
    ravel::test::Click(DialogButton(*d, "mergeButton")); // Merge Item 1: c0 c1
    ravel::test::Click(DialogButton(*d, "mergeButton")); // Merge Item 2: empty, selected
    ASSERT_EQ(l.Groups.size(), 2u);
    EXPECT_EQ(l.Groups[1].Caption(), "Merge Item 2");
    EXPECT_EQ(l.Groups[1].ClipCount, 0);
    // Add: the selected group gets the selected ungrouped clips, in tile order.
    Press(&canvas, TileCentre(2));
    Press(&canvas, TileCentre(0), Qt::ControlModifier); // c2 is now the first tile
    EXPECT_TRUE(enabled("addButton"));
    ravel::test::Click(DialogButton(*d, "addButton"));
    EXPECT_EQ(GroupNames(l, 1), QStringList({"c2.mp4", "c4.mp4"}));
    // Previous / next move the selected clips past their unselected neighbours.
    Press(&canvas, GroupCaption(0));
    Press(&canvas, GroupClipCentre(0, 1));
    EXPECT_TRUE(enabled("previousButton"));
    EXPECT_FALSE(enabled("nextButton"));
    ravel::test::Click(DialogButton(*d, "previousButton"));
    EXPECT_EQ(GroupNames(l, 0), QStringList({"c1.mp4", "c0.mp4"}));
    EXPECT_FALSE(enabled("previousButton"));
    EXPECT_TRUE(enabled("nextButton"));
    // Remove takes the selected clips out; split dissolves the group and renumbers the later ones.
    EXPECT_TRUE(enabled("removeButton"));
    ravel::test::Click(DialogButton(*d, "removeButton"));
    EXPECT_EQ(GroupNames(l, 0), QStringList({"c0.mp4"}));
    Press(&canvas, GroupCaption(0));
    ravel::test::Click(DialogButton(*d, "splitButton"));
    ASSERT_EQ(l.Groups.size(), 1u);
    EXPECT_EQ(l.Groups[0].Caption(), "Merge Item 1");
    EXPECT_EQ(GroupNames(l, 0), QStringList({"c2.mp4", "c4.mp4"}));
    EXPECT_EQ(GroupNames(l, -1), QStringList({"c0.mp4", "c1.mp4", "c3.mp4", "c5.mp4"}));
}

TEST_F(Merge, ScrollingStopsAtTheLastRowGroupAndClip) {
    for (int i = 0; i < 36; ++i)
        AddTask(QString("c%1.mp4").arg(i));
    {
        auto d = Open();
        // Four full rows are all in view: nothing to scroll.
        EXPECT_FALSE(DialogButton(*d, "rowsDownButton")->isEnabled());
    }
    AddTask("c36.mp4");
    auto d = Open();
    TMergeCanvas& canvas = d->Canvas();
    const TMergeLayout& l = canvas.Layout();
    ASSERT_TRUE(DialogButton(*d, "rowsDownButton")->isEnabled());
    ravel::test::Click(DialogButton(*d, "rowsDownButton"));
    EXPECT_EQ(l.RowScroll, 1);
    EXPECT_FALSE(DialogButton(*d, "rowsDownButton")->isEnabled());
    Press(&canvas, TileCentre(36, 1));
    EXPECT_EQ(Selected(l), QStringList({"c36.mp4"}));
    // A band over the whole area selects the visible tiles only.
    Drag(&canvas, QPoint(805, 238), QPoint(2, 2));
    EXPECT_EQ(Selected(l).size(), 28); // rows 2..4 (27 tiles) and c36
    ravel::test::Click(DialogButton(*d, "rowsUpButton"));
    EXPECT_EQ(l.RowScroll, 0);

    // Four groups: the fourth is below the view until the groups scroll.
    Press(&canvas, QPoint(500, 280));
    for (int g = 0; g < 4; ++g) {
        Press(&canvas, TileCentre(0));
        Press(&canvas, TileCentre(8), Qt::ShiftModifier);
        ravel::test::Click(DialogButton(*d, "mergeButton"));
    }
    EXPECT_EQ(l.GroupScroll, 1); // the new group came into view
    ravel::test::Click(DialogButton(*d, "groupsUpButton"));
    EXPECT_EQ(l.GroupScroll, 0);
    EXPECT_FALSE(DialogButton(*d, "groupsUpButton")->isEnabled());
    // A group of nine: its last clips lie beyond the bar until its clips scroll.
    Press(&canvas, GroupCaption(0));
    ASSERT_TRUE(DialogButton(*d, "clipsLeftButton")->isEnabled());
    EXPECT_FALSE(DialogButton(*d, "clipsRightButton")->isEnabled());
    ravel::test::Click(DialogButton(*d, "clipsLeftButton"));
    ravel::test::Click(DialogButton(*d, "clipsLeftButton"));
    EXPECT_EQ(l.Groups[0].Scroll, -2);
    EXPECT_FALSE(DialogButton(*d, "clipsLeftButton")->isEnabled());
    // The first visible place now shows the third clip.
    Press(&canvas, GroupClipCentre(0, 0));
    EXPECT_EQ(Selected(l), QStringList({"c2.mp4"}));
}

TEST_F(Merge, OkMakesJoinedTasksWithTheirSizesAndTexts) {
    AddTask("a.mp4", 60, "700 MB", 640, 480);
    AddTask("b.mp4", 90, "1.5 GB", 1280, 720);
    AddTask("single.mp4", 30);
    AddTask("other.mp4", 5);
    window->Catalogue().UseProfile(0);
    ASSERT_EQ(window->Catalogue().Profile(0).Width, -1) << "the first profile keeps the source size";
    for (int round = 0; round < 2; ++round) { // a second OK rebuilds the same
        auto d = Open();
        TMergeCanvas& canvas = d->Canvas();
        if (round == 0) {
            Press(&canvas, TileCentre(0));
            Press(&canvas, TileCentre(1), Qt::ShiftModifier);
            ravel::test::Click(DialogButton(*d, "mergeButton"));
            Press(&canvas, TileCentre(0));
            ravel::test::Click(DialogButton(*d, "mergeButton"));
            ravel::test::Click(DialogButton(*d, "mergeButton")); // an empty group
        }
        QString warning;
        ravel::test::AnswerNextMessage(TMessageDialog::ResultOK, &warning);
        ravel::test::Click(DialogButton(*d, "okButton"));
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(warning,
                  "There are one or more Merge Mission is empty or with only 1 video.\rMerge Mission is "
                  "empty or with only 1 video file will be ignored.");
        ASSERT_EQ(Tasks().Count(), 3) << round;
        EXPECT_EQ(Task(0).SourcePath, "/videos/single.mp4");
        EXPECT_EQ(Task(1).SourcePath, "/videos/other.mp4");
        const TTask& m = Task(2);
        EXPECT_EQ(Tasks().CurrentIndex(), 2);
        EXPECT_TRUE(m.Merged);
        EXPECT_EQ(m.SourcePath, "Merge Item 1");
        EXPECT_EQ(m.OutputName, "Merge Item 1");
        EXPECT_EQ(m.SrcExt, "Various");
        EXPECT_EQ(m.SrcWidth, -1);
        EXPECT_EQ(m.SizeText, "2.2 GB");
        EXPECT_EQ(m.OutSizeText, "2.2 GB");
        EXPECT_EQ(m.Out.Width, 1066);
        EXPECT_EQ(m.Out.Height, 600);
        EXPECT_EQ(m.DurationUs, 150000000);
        EXPECT_EQ(m.DurationText, "00:02:30");
        EXPECT_EQ(m.AudioTracks, QStringList{"Default"});
        EXPECT_FALSE(m.Thumbnail.isNull());
        ASSERT_EQ(m.Parts.size(), 2u);
        EXPECT_EQ(m.Parts[0]->SourcePath, "/videos/a.mp4");
        EXPECT_EQ(m.Parts[1]->SourcePath, "/videos/b.mp4");
    }
    // Cancel after a change asks; answering Cancel drops the change.
    auto d = Open();
    Press(&d->Canvas(), GroupCaption(0));
    ravel::test::Click(DialogButton(*d, "splitButton"));
    QString asked;
    ravel::test::AnswerNextMessage(TMessageDialog::ResultCancel, &asked);
    ravel::test::Click(DialogButton(*d, "cancelButton"));
    EXPECT_EQ(asked, "Do you want to save changes?");
    EXPECT_EQ(saved.Groups.size(), 3u);
    EXPECT_TRUE(Task(2).Merged);
}

TEST_F(Merge, ATaskGoneBeforeOkIsLeftOutAndItsGroupCheckedAgain) {
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4"})
        AddTask(name);
    auto d = Open();
    TMergeCanvas& canvas = d->Canvas();
    Press(&canvas, TileCentre(0));
    Press(&canvas, TileCentre(2), Qt::ShiftModifier);
    ravel::test::Click(DialogButton(*d, "mergeButton")); // a b c
    Press(&canvas, TileCentre(0));
    Press(&canvas, TileCentre(1), Qt::ShiftModifier);
    ravel::test::Click(DialogButton(*d, "mergeButton")); // d e
    // While the dialog is open, b and e leave the list.
    Tasks().Remove(4);
    Tasks().Remove(1);
    QString warning;
    ravel::test::AnswerNextMessage(TMessageDialog::ResultOK, &warning);
    ravel::test::Click(DialogButton(*d, "okButton"));
    EXPECT_FALSE(warning.isEmpty()); // the second group kept one clip
    ASSERT_EQ(Tasks().Count(), 2);
    EXPECT_EQ(Task(0).SourcePath, "/videos/d.mp4");
    ASSERT_TRUE(Task(1).Merged);
    ASSERT_EQ(Task(1).Parts.size(), 2u);
    EXPECT_EQ(Task(1).Parts[0]->SourcePath, "/videos/a.mp4");
    EXPECT_EQ(Task(1).Parts[1]->SourcePath, "/videos/c.mp4");
    EXPECT_EQ(Task(1).DurationUs, 20000000);
    // The next showing drops the clips of the tasks that are gone.
    auto again = Open();
    EXPECT_EQ(again->Canvas().Layout().Clips.size(), 3u);
}

TEST_F(Merge, TheKeptArrangementFollowsRemovalsFromTheList) {
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4", "e.mp4", "f.mp4"})
        AddTask(name);
    {
        auto d = Open();
        TMergeCanvas& canvas = d->Canvas();
        for (int g = 0; g < 2; ++g) {
            Press(&canvas, TileCentre(0));
            Press(&canvas, TileCentre(1), Qt::ShiftModifier);
            ravel::test::Click(DialogButton(*d, "mergeButton"));
        }
        ravel::test::Click(DialogButton(*d, "okButton"));
    }
    // The list now: e, f, Merge Item 1 (a b), Merge Item 2 (c d); the window keeps the
    // arrangement of the last OK.
    TMergeLayout& kept = window->MergeLayout();
    kept = saved;
    ASSERT_EQ(Tasks().Count(), 4);
    Tasks().SetCurrentIndex(2); // Merge Item 1 goes: its group and its clips leave
    window->TaskListView().RemoveCurrent();
    ASSERT_EQ(kept.Groups.size(), 1u);
    EXPECT_EQ(kept.Groups[0].Caption(), "Merge Item 1");
    EXPECT_EQ(GroupNames(kept, 0), QStringList({"c.mp4", "d.mp4"}));
    EXPECT_EQ(kept.Clips.size(), 4u);
    Tasks().SetCurrentIndex(0); // e goes: later tiles close up
    window->TaskListView().RemoveCurrent();
    ASSERT_EQ(kept.Clips.size(), 3u);
    std::vector<int> numbers;
    for (const TMergeClip& c : kept.Clips)
        numbers.push_back(c.Number);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));
    window->TaskListView().Clear();
    EXPECT_TRUE(kept.Empty());
}

// Real clips joined through the window: the dialog, Convert, and the joined file.
class MergeRun : public Merge {
protected:
    void SetUp() override {
        Merge::SetUp();
        platform::IniWriteString(SettingsFile(), "Setup", "Sound", "0");
        output = QString::fromStdString(ravel::test::FreshDir("merge_out_" + ravel::test::TestName()));
        SetOutputFolder(output);
        window->Run().SetDoneAction(daNone);
    }

    static std::string Clip(const std::string& name, const std::string& size, double seconds) {
        const std::string d = std::to_string(seconds);
        return ravel::test::MakeMedia("merge-" + name + ".mkv",
                                      "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + d +
                                          " -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + d +
                                          " -c:a aac -ac 2 -c:v mpeg4 -q:v 4");
    }

    // Adds the clips under the profile, then groups all of them in the dialog with the mouse.
    void AddAndGroup(const std::vector<std::string>& files) {
        const TProfileTable& table = window->Catalogue().Table();
        for (int i = 0; i < int(table.size()); ++i)
            if (table[size_t(i)].Name == "MP4 Video (H.264, AAC)")
                window->Catalogue().UseProfile(i);
        QStringList paths;
        for (const std::string& f : files)
            paths << QString::fromStdString(f);
        window->Importer().OpenFilesDialog = [paths] { return paths; };
        window->Importer().ImportFiles({}, false);
        ASSERT_EQ(Tasks().Count(), int(files.size()));
        bool grouped = false;
        ravel::test::OnNextWindow<TMergeDialog>([&](TMergeDialog& d) {
            Drag(&d.Canvas(), QPoint(805, 238), QPoint(2, 2));
            ravel::test::Click(Child<TGlimButton>(&d, "mergeButton"));
            ravel::test::Click(Child<TGlimButton>(&d, "okButton"));
            grouped = true;
        });
        ravel::test::Click(Button("mergeButton"));
        ASSERT_TRUE(grouped);
        ASSERT_EQ(Tasks().Count(), 1);
        ASSERT_TRUE(Task(0).Merged);
    }

    bool Convert() {
        ravel::test::Click(Button("convertButton"));
        return QTest::qWaitFor(
            [this] { return window->Run().Idle() && !Button("cancelButton")->isVisible(); }, 120000);
    }

    // The joined file's picture at a time, as ffmpeg decodes it.
    QImage FrameAt(const QString& file, double seconds) {
        const std::string png = ravel::test::FreshDir("merge_frame_" + ravel::test::TestName()) + "f.png";
        ravel::test::RunCommand("ffmpeg -v error -y -ss " + std::to_string(seconds) + " -i " +
                                ravel::test::ShellQuote(file.toStdString()) + " -frames:v 1 " + png);
        return QImage(QString::fromStdString(png));
    }

    QString output;
};

TEST_F(MergeRun, ThreeClipsBecomeOneFileOfTheirSummedDurationAndTheNarrowPartIsPadded) {
    AddAndGroup({Clip("a640", "640x480", 1.0), Clip("b1280", "1280x720", 1.2), Clip("c640", "640x480", 0.8)});
    // Height between 480 and 720, width after the widest: 1280 x 600 / 720, both even.
    EXPECT_EQ(Task(0).Out.Width, 1066);
    EXPECT_EQ(Task(0).Out.Height, 600);
    ASSERT_TRUE(Convert());
    const QStringList outputs = QDir(output).entryList(QDir::Files);
    ASSERT_EQ(outputs, QStringList{"Merge Item 1.mp4"});
    const QString joined = output + outputs[0];
    EXPECT_NEAR(
        QString::fromStdString(ravel::test::Probe(joined.toStdString(), "format=duration")).toDouble(), 3.0,
        0.35);
    EXPECT_EQ(ravel::test::Probe(joined.toStdString(), "stream=width,height", "v:0"), "1066\n600");
    EXPECT_TRUE(Task(0).Done);
    // The 4:3 parts keep their shape inside the 16:9 frame: black bars left and right.
    auto dark = [](QRgb c) { return qRed(c) < 40 && qGreen(c) < 40 && qBlue(c) < 40; };
    for (double t : {0.5, 2.6}) {
        const QImage frame = FrameAt(joined, t);
        ASSERT_FALSE(frame.isNull()) << t;
        // 4:3 in 1066 x 600 leaves about 133 pixels each side.
        for (int y : {100, 300, 500})
            EXPECT_TRUE(dark(frame.pixel(20, y)) && dark(frame.pixel(1045, y)))
                << "no bars at " << t << " y " << y;
        EXPECT_FALSE(dark(frame.pixel(160, 300)) && dark(frame.pixel(900, 300))) << t;
    }
    // The 16:9 part fills the frame.
    const QImage wide = FrameAt(joined, 1.6);
    EXPECT_FALSE(dark(wide.pixel(20, 100)) && dark(wide.pixel(20, 300)) && dark(wide.pixel(20, 500)));
}

TEST_F(MergeRun, AJoinThatCannotBeSetUpIsReportedAndEndsTheRun) {
    AddAndGroup({Clip("a43", "160x120", 1.0), Clip("c43", "160x120", 0.8)});
    ravel::test::TMessageAnswerer answer(TMessageDialog::ResultOK);
    ravel::test::Click(Button("convertButton"));
    ASSERT_TRUE(
        QTest::qWaitFor([this] { return window->Run().JoinPending() || window->Run().Idle(); }, 120000));
    ASSERT_TRUE(window->Run().JoinPending());
    // The part files go before the join can read them.
    for (const QFileInfo& f : QDir(DataFolder() + "MergeVideo").entryInfoList(QDir::Files))
        QFile::remove(f.absoluteFilePath());
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->Run().Idle(); }, 30000));
    ASSERT_EQ(answer.texts.size(), 1);
    EXPECT_TRUE(
        answer.texts[0].startsWith("The parts of \"Merge Item 1\" could not be joined into one file:\r"))
        << answer.texts[0].toStdString();
    EXPECT_FALSE(Task(0).Done);
    EXPECT_EQ(Task(0).Progress, 0);
    EXPECT_TRUE(Task(0).ProgressText.isEmpty());
    EXPECT_TRUE(Button("convertButton")->isVisible());
    EXPECT_TRUE(Button("convertButton")->isEnabled());
    EXPECT_FALSE(Button("cancelButton")->isVisible());
    EXPECT_TRUE(Button("clearButton")->isEnabled());
    EXPECT_TRUE(QDir(output).entryList(QDir::Files).isEmpty());
}

} // namespace
