/*
 * Runs the options window: four pages of controls that write each change to the settings file at
 * once, so OK has nothing left to save and Cancel has to undo. ReadSettings fills the controls
 * from the file with loading_ set, which keeps Store from writing those values back. Each time the
 * program shows the window, Remember takes a snapshot of the keys, the raw file and the done
 * action, and Cancel works from that snapshot. The done action stands apart: it lives in the
 * host's choices and is announced by DoneActionChanged. Combo boxes and priority buttons store an
 * entry's position, so the order of the lists is part of the file format.
 */
#include "settings/OptionsDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSaveFile>
#include <QSet>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>

#include "controls/ButtonStrips.h"
#include "controls/GlimButton.h"
#include "controls/Skin.h"
#include "controls/Theme.h"
#include "core/AppHost.h"
#include "core/ConvertChoices.h"
#include "core/Settings.h"
#include "dialogs/MessageDialog.h"
#include "platform/AppPaths.h"
#include "platform/IniFile.h"

namespace {

// The position in this list is the value kept in the host's DoneAction, so moving an entry changes
// what an existing choice means. ReadSettings clamps to 0..5 to match these six.
const char* const kDoneActions[6] = {
    "No Action",        "Exit",     "Open Destination Folder", "Exit and Open Destinaltion Folder",
    "Restart Computer", "Shut Down"};
// The position is what ThreadMode stores: Idle is 0, Highest is 5, and Defaults picks 3, Normal.
const char* const kPriorities[6] = {"Idle", "Lowest", "Lower", "Normal", "Higher", "Highest"};
// Must stay in the order in which CreatePages adds the pages, since button i shows page i.
const char* const kPageCaptions[TOptionsDialog::kPageCount] = {"General", "Performance", "Download",
                                                               "Update"};
// The pages start at x 134, so they end at 486 in the 500 wide window.
constexpr int kPageWidth = 352;

// Takes the skin's picture when there is one and otherwise draws a strip with the caption, so a
// button is never blank for want of a skin entry. An empty skin name goes straight to the drawn
// strip.
QPixmap Picture(const QString& skin, QSize size, const QString& caption, bool accent) {
    const QPixmap p = skin.isEmpty() ? QPixmap() : SkinPicture(skin);
    return p.isNull() ? CaptionButtonStrip(size, caption, accent) : p;
}

QLabel* Text(const QString& text, QWidget* parent, QRect at, bool dim = false, int px = 12) {
    auto* l = new QLabel(text, parent);
    l->setGeometry(at);
    l->setFont(theme::UiFont(px));
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, dim ? theme::TextDim : theme::Text);
    l->setPalette(pal);
    return l;
}

// The items go in before the caller connects a handler. Filling an empty box moves its index from
// -1 to 0, and that first change must not be taken for a choice by the user.
QComboBox* Box(QWidget* parent, const char* name, QRect at, const QStringList& items) {
    auto* b = new QComboBox(parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(at);
    b->addItems(items);
    b->setFont(theme::UiFont(12));
    return b;
}

// Both ends are included: Numbers(2, 32) gives 31 entries. When from is above to, the list is
// empty.
QStringList Numbers(int from, int to) {
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out;
}

// Every key of an INI file with its value ("section/key=value", names folded to lower case),
// so two files can be compared by what they say; empty sections say nothing.
QSet<QString> Entries(const QString& file) {
    QSet<QString> out;
    for (const QString& section : platform::IniSections(file))
        for (const QString& key : platform::IniKeys(file, section))
            out.insert(section.toLower() + QLatin1Char('/') + key.toLower() + QLatin1Char('=') +
                       platform::IniReadString(file, section, key));
    return out;
}

// Puts the bytes in a temporary file so that the remembered content goes through the same INI
// reader as the file on disk, which makes the two sets comparable. The temporary file is deleted
// when copy goes out of scope, after Entries has read it.
QSet<QString> EntriesOf(const QByteArray& bytes) {
    QTemporaryFile copy(QDir::tempPath() + QStringLiteral("/ravelstone-options-XXXXXX.ini"));
    if (!copy.open())
        return {};
    copy.write(bytes);
    // Entries opens the file by name, so the bytes must have left this object's buffer first.
    copy.flush();
    return Entries(copy.fileName());
}

} // namespace

// A processors value of 0 or less means the machine's own thread count, and at least 1, so the
// core list always has an entry. CreatePages has to run before ReadSettings and ShowPage, which
// use the controls it makes.
TOptionsDialog::TOptionsDialog(TAppHost& host, QWidget* parent, int processors)
    : TSkinForm(parent, QStringLiteral("TForm_option"), 500, 411, 11, true), host_(host),
      processors_(processors > 0 ? processors : std::max(1, QThread::idealThreadCount())) {
    setObjectName(QStringLiteral("optionsDialog"));
    setWindowTitle(QStringLiteral("Option"));
    setDragBand(20);
    AddCloseButton(QStringLiteral("TForm_option.Close"), 470, 3);
    CreatePages();

    auto button = [this](const char* name, const QString& skin, const QString& caption, bool accent, int x) {
        auto* b = new TGlimButton(this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 379, 80, 23);
        b->setPicture(Picture(skin, QSize(80, 23), caption, accent));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    connect(button("defaultButton", QString(), QStringLiteral("Default"), false, 19), &TGlimButton::OnClick,
            this, &TOptionsDialog::Defaults);
    connect(button("okButton", QStringLiteral("TForm_option.OK_BUTTON"), QStringLiteral("OK"), true, 308),
            &TGlimButton::OnClick, this, &TOptionsDialog::Confirm);
    connect(button("cancelButton", QStringLiteral("TForm_option.CANCEL_BUTTON"), QStringLiteral("Cancel"),
                   false, 397),
            &TGlimButton::OnClick, this, &TOptionsDialog::Cancel);

    ReadSettings();
    ShowPage(0);
}

void TOptionsDialog::CreatePages() {
    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("optionPages"));
    pages_->setGeometry(134, 42, kPageWidth, 328);
    pages_->addWidget(CreateGeneralPage());
    pages_->addWidget(CreatePerformancePage());
    pages_->addWidget(CreateDownloadPage());
    pages_->addWidget(CreateUpdatePage());
    for (int i = 0; i < kPageCount; ++i) {
        // Buttons stand 28 apart: the fourth, i = 3, is at y 126. They are appended in page order,
        // which ShowPage relies on when it indexes pageButtons_.
        auto* b = new TGlimButton_trun(this);
        b->setObjectName(QStringLiteral("pageButton%1").arg(i));
        b->setPicture(CaptionButtonStrip(QSize(114, 26), QLatin1String(kPageCaptions[i]), false));
        b->move(10, 42 + 28 * i);
        b->setCursor(Qt::PointingHandCursor);
        connect(b, &TGlimButton::OnClick, this, [this, i] { ShowPage(i); });
        pageButtons_.push_back(b);
    }
}

QWidget* TOptionsDialog::CreateGeneralPage() {
    auto* page = new QWidget;
    Text(QStringLiteral("After conversion:"), page, QRect(0, 0, kPageWidth, 18));
    QStringList actions;
    for (const char* a : kDoneActions)
        actions << QLatin1String(a);
    doneActionBox_ = Box(page, "doneActionBox", QRect(0, 20, 260, 26), actions);
    // Not guarded by loading_, unlike the handlers that go through Store. When ReadSettings moves
    // the box, the shown value is therefore written to the host and announced too: a DoneAction of
    // 7 shown as entry 5 becomes 5.
    connect(doneActionBox_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (i < 0)
            return;
        host_.Choices().DoneAction = i;
        emit DoneActionChanged(i);
    });

    soundCheck_ = new QCheckBox(QStringLiteral("Play sound when the converting process finished."), page);
    soundCheck_->setObjectName(QStringLiteral("soundCheck"));
    soundCheck_->setGeometry(0, 62, kPageWidth, 22);
    connect(soundCheck_, &QCheckBox::toggled, this, [this](bool on) {
        Store(setting::Sound, on ? 1 : 0);
        FollowSound();
    });
    soundFileEdit_ = new QLineEdit(page);
    soundFileEdit_->setObjectName(QStringLiteral("soundFileEdit"));
    soundFileEdit_->setGeometry(22, 88, 284, 24);
    // textEdited fires for the user's typing but not for setText, so code that sets the text and
    // wants it kept has to store it itself, as SetSoundFile does.
    connect(soundFileEdit_, &QLineEdit::textEdited, this,
            [this](const QString& text) { Store(setting::SoundFile, text); });
    soundBrowseButton_ = new TGlimButton(page);
    soundBrowseButton_->setObjectName(QStringLiteral("soundBrowseButton"));
    soundBrowseButton_->setGeometry(312, 88, 31, 23);
    soundBrowseButton_->setPicture(
        Picture(QStringLiteral("TForm1.GlimButton7"), QSize(31, 23), QStringLiteral("…"), false));
    soundBrowseButton_->setToolTip(QStringLiteral("Choose the sound (a WAV file)"));
    soundBrowseButton_->setCursor(Qt::PointingHandCursor);
    connect(soundBrowseButton_, &TGlimButton::OnClick, this, &TOptionsDialog::BrowseSound);

    Text(QStringLiteral("The maximum number of batch conversion (1-10) :"), page,
         QRect(0, 132, kPageWidth, 18));
    // With Auto in front, the index equals the number: 0 is automatic and 10 is ten tasks.
    batchBox_ =
        Box(page, "batchBox", QRect(0, 152, 110, 26), QStringList{QStringLiteral("Auto")} + Numbers(1, 10));
    connect(batchBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { Store(setting::BatchCount, i); });
    Text(QStringLiteral(
             "For most video files, it supports maximum 10 conversion tasks at one time. But for codec "
             "h264 and AVC1 format files, the maximum number is limited to 2 items. Even if you set "
             "10 tasks, it will only run 2 at one time."),
         page, QRect(0, 190, kPageWidth, 80), true, 11);
    return page;
}

QWidget* TOptionsDialog::CreatePerformancePage() {
    auto* page = new QWidget;
    Text(QStringLiteral("Core Number:"), page, QRect(0, 4, 120, 18));
    // This list starts at 1 with nothing in front, so the stored index is one less than the number
    // shown: choosing 4 stores 3.
    coreBox_ = Box(page, "coreBox", QRect(120, 0, 110, 26), Numbers(1, processors_));
    connect(coreBox_, &QComboBox::currentIndexChanged, this, [this](int i) { Store(setting::CpuCore, i); });

    Text(QStringLiteral("Priority of the conversion:"), page, QRect(0, 48, kPageWidth, 18));
    auto* group = new QButtonGroup(page);
    for (int i = 0; i < 6; ++i) {
        auto* r = new QRadioButton(QLatin1String(kPriorities[i]), page);
        r->setObjectName(QStringLiteral("priority%1").arg(i));
        // Two columns of three, filled downwards: i = 4 lands at x 160, y 102.
        r->setGeometry(10 + 150 * (i / 3), 74 + 28 * (i % 3), 140, 22);
        group->addButton(r, i);
        // A change of priority toggles two buttons, the old one off and the new one on. Only the
        // one going on is stored.
        connect(r, &QRadioButton::toggled, this, [this, i](bool on) {
            if (on)
                Store(setting::ThreadMode, i);
        });
        priorityButtons_[i] = r;
    }
    Text(QStringLiteral("A lower priority keeps the computer responsive while videos convert; a higher one "
                        "converts faster when nothing else runs."),
         page, QRect(0, 166, kPageWidth, 60), true, 11);

    // Stored as the entry's index: 0 automatic, 1 off, n pieces.
    Text(QStringLiteral("Pieces of one long video:"), page, QRect(0, 236, 180, 18));
    // The two words take indexes 0 and 1, so the numbers have to begin at 2 for the index to equal
    // the count of pieces.
    QStringList pieces{QStringLiteral("Auto"), QStringLiteral("Off")};
    pieces += Numbers(2, 32);
    chunksBox_ = Box(page, "chunksBox", QRect(190, 232, 110, 26), pieces);
    connect(chunksBox_, &QComboBox::currentIndexChanged, this, [this](int i) { Store(setting::Chunks, i); });
    Text(QStringLiteral("A long video is cut into pieces that convert at the same time on every core, then "
                        "joined without a seam. Auto does it for videos of 2 minutes and more."),
         page, QRect(0, 264, kPageWidth, 60), true, 11);
    return page;
}

QWidget* TOptionsDialog::CreateDownloadPage() {
    auto* page = new QWidget;
    Text(QStringLiteral("Max Tasks:"), page, QRect(0, 4, 120, 18));
    // Stored as the index, one less than the number shown: 5 downloads are stored as 4.
    downloadBox_ = Box(page, "downloadBox", QRect(120, 0, 110, 26), Numbers(1, 5));
    connect(downloadBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { Store(setting::DownloadThread, i); });
    Text(QStringLiteral("How many online videos download at the same time."), page,
         QRect(0, 40, kPageWidth, 40), true, 11);

    // The DVD import's tip: kept with the other options, on no page of its own.
    dvdTipCheck_ = new QCheckBox(
        QStringLiteral("Tick this option will allow you to convert SD video to HD video"), page);
    dvdTipCheck_->setObjectName(QStringLiteral("dvdTipCheck"));
    // Though hidden, the box still carries its setting: ReadSettings and Defaults set it, and its
    // toggled handler stores it.
    dvdTipCheck_->hide();
    connect(dvdTipCheck_, &QCheckBox::toggled, this,
            [this](bool on) { Store(setting::LoadDVDTip, on ? 1 : 0); });
    return page;
}

QWidget* TOptionsDialog::CreateUpdatePage() {
    auto* page = new QWidget;
    updateCheck_ = new QCheckBox(QStringLiteral("Check for updates automatically:"), page);
    updateCheck_->setObjectName(QStringLiteral("updateCheck"));
    updateCheck_->setGeometry(0, 2, 230, 22);
    connect(updateCheck_, &QCheckBox::toggled, this, [this](bool on) {
        Store(setting::Updata, on ? 1 : 0);
        FollowUpdate();
    });
    intervalBox_ =
        Box(page, "intervalBox", QRect(232, 0, 120, 26),
            {QStringLiteral("Every Day"), QStringLiteral("Every Week"), QStringLiteral("Every Month")});
    connect(intervalBox_, &QComboBox::currentIndexChanged, this,
            [this](int i) { Store(setting::Autoupdata, i); });

    checkNowButton_ = new TGlimButton(page);
    checkNowButton_->setObjectName(QStringLiteral("checkNowButton"));
    checkNowButton_->setGeometry(0, 44, 110, 26);
    checkNowButton_->setPicture(CaptionButtonStrip(QSize(110, 26), QStringLiteral("Check Now"), true));
    checkNowButton_->setCursor(Qt::PointingHandCursor);
    connect(checkNowButton_, &TGlimButton::OnClick, this, &TOptionsDialog::CheckNowRequested);
    return page;
}

// Keeps the page and the pressed button in step, with exactly one button down. A page number out
// of range changes nothing.
void TOptionsDialog::ShowPage(int page) {
    if (page < 0 || page >= kPageCount)
        return;
    pages_->setCurrentIndex(page);
    for (int i = 0; i < kPageCount; ++i)
        pageButtons_[size_t(i)]->setDown(i == page);
}

int TOptionsDialog::Page() const {
    return pages_->currentIndex();
}

// Filling the controls fires the same change signals as the user does. Without the loading_ test,
// merely opening the window would write adjusted or default values into the file.
void TOptionsDialog::Store(const TSettingKey& key, const QString& value) {
    if (!loading_)
        WriteSetting(key, value);
}

void TOptionsDialog::Store(const TSettingKey& key, int value) {
    if (!loading_)
        WriteSetting(key, value);
}

// The sound's path can be edited only while the sound is on. The path itself is kept when the
// sound is switched off.
void TOptionsDialog::FollowSound() {
    soundFileEdit_->setEnabled(soundCheck_->isChecked());
    soundBrowseButton_->setEnabled(soundCheck_->isChecked());
}

void TOptionsDialog::FollowUpdate() {
    intervalBox_->setEnabled(updateCheck_->isChecked());
}

// The controls show the file; indexes beyond today's lists (a file from a larger machine)
// show the nearest entry. Nothing is written.
void TOptionsDialog::ReadSettings() {
    loading_ = true;
    doneActionBox_->setCurrentIndex(std::clamp(host_.Choices().DoneAction, 0, 5));
    soundCheck_->setChecked(ReadSettingBool(setting::Sound));
    soundFileEdit_->setText(ReadSetting(setting::SoundFile));
    batchBox_->setCurrentIndex(ReadSettingIndex(setting::BatchCount, batchBox_->count()));
    coreBox_->setCurrentIndex(ReadSettingIndex(setting::CpuCore, coreBox_->count()));
    chunksBox_->setCurrentIndex(ReadSettingIndex(setting::Chunks, chunksBox_->count()));
    // The index is used directly as a subscript, so it must lie in 0..5. Checking one button
    // releases the others through their exclusive group.
    priorityButtons_[ReadSettingIndex(setting::ThreadMode, 6)]->setChecked(true);
    downloadBox_->setCurrentIndex(ReadSettingIndex(setting::DownloadThread, downloadBox_->count()));
    updateCheck_->setChecked(ReadSettingBool(setting::Updata));
    intervalBox_->setCurrentIndex(ReadSettingIndex(setting::Autoupdata, intervalBox_->count()));
    dvdTipCheck_->setChecked(ReadSettingBool(setting::LoadDVDTip));
    loading_ = false;
    // Called here as well as from the toggled handlers, because a check box that already had the
    // right state sends no signal and its dependent controls would not be updated.
    FollowSound();
    FollowUpdate();
}

// A spontaneous show comes from the window system, for instance on restoring a minimised window.
// Taking a new snapshot then would make the changes made so far permanent, as Cancel could only
// return to that later state.
void TOptionsDialog::showEvent(QShowEvent* event) {
    if (!event->spontaneous()) {
        ReadSettings();
        Remember();
    }
    TSkinForm::showEvent(event);
}

// Keeps two records: each key with whether it was stored at all, so Cancel can tell a value to
// restore from a key to erase, and the raw bytes, so the layout of the file can come back too.
void TOptionsDialog::Remember() {
    remembered_.clear();
    // Every key this dialog stores must be listed here, or Cancel would leave its change in the
    // file.
    for (const TSettingKey* key :
         {&setting::SoundFile, &setting::BatchCount, &setting::ThreadMode, &setting::Sound, &setting::Updata,
          &setting::Autoupdata, &setting::CpuCore, &setting::DownloadThread, &setting::LoadDVDTip,
          &setting::Chunks}) {
        const bool stored = SettingStored(*key);
        remembered_.push_back({key, stored, stored ? ReadSetting(*key) : QString()});
    }
    QFile file(SettingsFile());
    fileExisted_ = file.open(QIODevice::ReadOnly);
    // Empty both for an empty file and for one that did not open; fileExisted_ tells the two
    // apart.
    rememberedFile_ = fileExisted_ ? file.readAll() : QByteArray();
    rememberedDoneAction_ = host_.Choices().DoneAction;
}

// The changes were written as they were made, so accepting only closes the window.
void TOptionsDialog::Confirm() {
    accept();
}

// Undoes in two stages: first key by key, which leaves entries written by others alone, then the
// whole file if its entries now match the snapshot. The host's done action and the controls
// follow.
void TOptionsDialog::Cancel() {
    for (const TStored& r : remembered_) {
        if (r.stored) {
            // Written only when the value differs, so untouched keys cause no write to the file.
            if (!SettingStored(*r.key) || ReadSetting(*r.key) != r.text)
                WriteSetting(*r.key, r.text);
        } else if (SettingStored(*r.key)) {
            EraseSetting(*r.key);
        }
    }
    // When nothing but this dialog changed the file, it comes back byte for byte (sections
    // the writes created, spacing and comments included).
    const QString path = SettingsFile();
    // If another writer changed an entry while the window was open, say from 1 to 2, the sets
    // differ and the file stays as it is, with the 2 kept. An empty remembered_ means no snapshot
    // was taken, and then the file must not be replaced.
    if (!remembered_.empty() && Entries(path) == EntriesOf(rememberedFile_)) {
        if (!fileExisted_) {
            QFile::remove(path);
        } else {
            QFile current(path);
            // A file that already has the same bytes is not rewritten.
            if (!current.open(QIODevice::ReadOnly) || current.readAll() != rememberedFile_) {
                // Closed first because Windows does not let a file be replaced while it is held
                // open this way.
                current.close();
                QSaveFile back(path);
                // QSaveFile writes beside the target and replaces it only on commit, so after a
                // short write the current file remains whole.
                if (back.open(QIODevice::WriteOnly) && back.write(rememberedFile_) == rememberedFile_.size())
                    back.commit();
            }
        }
    }
    // Has to come before ReadSettings, which fills the done action box from the host.
    host_.Choices().DoneAction = rememberedDoneAction_;
    ReadSettings();
    // Sent explicitly because the box signals only when its index moves. Listeners may hear the
    // same value twice.
    emit DoneActionChanged(rememberedDoneAction_);
    TSkinForm::reject();
}

// Sets the controls first and then stores the same values. On a file without a Chunks key the box
// already shows Auto, so setting index 0 sends no signal, and only the Store call puts the 0 in
// the file. These writes can still be undone by Cancel.
void TOptionsDialog::Defaults() {
    doneActionBox_->setCurrentIndex(daNone);
    // Needs no separate Store further down, since SetSoundFile writes the path itself.
    SetSoundFile(platform::ProgramFolder() + QStringLiteral("Complete.wav"));
    batchBox_->setCurrentIndex(0);
    chunksBox_->setCurrentIndex(0);
    priorityButtons_[3]->setChecked(true);
    soundCheck_->setChecked(true);
    updateCheck_->setChecked(true);
    intervalBox_->setCurrentIndex(1);
    dvdTipCheck_->setChecked(true);
    // Setting a control to the value it shows writes nothing; the file follows the controls.
    Store(setting::BatchCount, 0);
    Store(setting::Chunks, 0);
    Store(setting::ThreadMode, 3);
    Store(setting::Sound, 1);
    Store(setting::Updata, 1);
    Store(setting::Autoupdata, 1);
    Store(setting::LoadDVDTip, 1);
}

void TOptionsDialog::SetSoundFile(const QString& path) {
    soundFileEdit_->setText(path);
    Store(setting::SoundFile, path);
}

// Looks at the content, not the extension: the first 12 bytes must be "RIFF", four bytes of size
// that are not checked, and "WAVE". A file that is shorter or cannot be opened gives false.
bool TOptionsDialog::IsWaveFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(12);
    return head.size() == 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WAVE";
}

// ChooseSoundFile, when set, is called in place of the file dialog and gets the current path.
// Either way an empty answer means no choice and leaves the present sound alone.
void TOptionsDialog::BrowseSound() {
    const QString current = soundFileEdit_->text();
    QString chosen;
    if (ChooseSoundFile) {
        chosen = ChooseSoundFile(current);
    } else {
        chosen =
            QFileDialog::getOpenFileName(this, QStringLiteral("Completion Sound"), QFileInfo(current).path(),
                                         QStringLiteral("Wave File *.wav (*.wav)"));
    }
    if (chosen.isEmpty())
        return;
    // The dialog's filter goes by name only, and a chooser function may return any path, so the
    // file is checked before it reaches the settings.
    if (!IsWaveFile(chosen)) {
        ShowMessageDialog(QStringLiteral("The completion sound must be a WAV file:\r") +
                              QFileInfo(chosen).fileName() +
                              QStringLiteral("\ris not one. Please choose a .wav file."),
                          0, this);
        return;
    }
    SetSoundFile(chosen);
}
