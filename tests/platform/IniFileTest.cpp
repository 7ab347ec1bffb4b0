/*
 * Checks the INI reading and writing functions against real files: a test prepares exact bytes in
 * a fresh folder, calls the functions, then compares the returned values or the bytes left on
 * disk. Sections and keys match in any letter case, and the first match wins. Writes are judged as
 * much by what they leave alone, such as comments and line endings, as by what they change. The
 * last tests look at file handling itself: whether an unchanged file is opened again, and which
 * leftover temporary files a write clears away.
 */
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cerrno>

#include <gtest/gtest.h>

#include "TestMedia.h"
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace platform;

namespace {

// The returned path ends with a separator, as callers append the file name directly.
QString Fresh(const char* name) {
    return QString::fromStdString(ravel::test::FreshDir(name));
}

// Opening for writing truncates the file in place, so it stays the same file on disk instead of
// being replaced by a new one. The bytes are flushed when f goes out of scope.
void WriteBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray ReadBytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Holds one trap for each reading rule: CRLF breaks, spaces around a name and value, a duplicate
// key in other letter case, quotes, numbers with trailing text, and a second [setup] whose key
// must stay out of reach.
const QByteArray kSample = "; settings\r\n"
                           "[Setup]\r\n"
                           "OutputDIR = /home/u/Out Folder/ \r\n"
                           "Date=2010-02-02\r\n"
                           "date=shadowed\r\n"
                           "Quoted=\"  spaced  \"\r\n"
                           "Empty=\r\n"
                           "\r\n"
                           "[ProFiles]\r\n"
                           "Default=12abc\r\n"
                           "Hex=0x1F\r\n"
                           "Neg=-7\r\n"
                           "Plus=+3\r\n"
                           "Junk=abc\r\n"
                           "Huge=99999999999\r\n"
                           "Unicode=Vidéo 視頻\r\n"
                           "[setup]\r\n"
                           "Later=second section is never read\r\n";

} // namespace

TEST(IniFile, ReadsLikeTheProfileRoutines) {
    const QString file = Fresh("ini_read") + "Se001.ini";
    WriteBytes(file, kSample);
    struct Case {
        const char *section, *key, *expect;
    } cases[] = {
        {"Setup", "OutputDIR", "/home/u/Out Folder/"}, // spaces around the value trimmed
        {"SETUP", "date", "2010-02-02"},               // case-insensitive, the first key wins
        {"Setup", "Quoted", "  spaced  "},             // enclosing quotes removed, inner kept
        {"Setup", "Empty", ""},
        {"Setup", "Later", "<def>"}, // only the first section of a name is searched
        {"profiles", "UNICODE", "Vidéo 視頻"},
        {"Setup", "Missing", "<def>"},
        {"Nowhere", "Date", "<def>"},
        {"Setup", "; settings", "<def>"},
    };
    // "<def>" occurs nowhere in the sample, so getting it back proves that the key was not found.
    for (const Case& c : cases)
        EXPECT_EQ(IniReadString(file, c.section, c.key, "<def>"), QString::fromUtf8(c.expect))
            << c.section << "/" << c.key;
    EXPECT_EQ(IniReadString(file + ".none", "Setup", "Date", "x"), "x");
}

// Numbers are read as far as they go: "12abc" gives 12, "0x1F" gives 31, and 99999999999 is held
// at INT_MAX. A value with no number at all, like a missing key, gives the default. As a boolean,
// any other number than 0 is true, -7 included.
TEST(IniFile, IntegersAndBooleans) {
    const QString file = Fresh("ini_int") + "Se001.ini";
    WriteBytes(file, kSample);
    struct Case {
        const char* key;
        int expect;
        bool expectBool;
    } cases[] = {
        {"Default", 12, true}, {"Hex", 31, true},       {"Neg", -7, true},       {"Plus", 3, true},
        {"Junk", -99, false},  {"Huge", INT_MAX, true}, {"Missing", -99, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IniReadInt(file, "ProFiles", c.key, -99), c.expect) << c.key;
        EXPECT_EQ(IniReadBool(file, "ProFiles", c.key, false), c.expectBool) << c.key;
    }
    EXPECT_TRUE(IniReadBool(file, "ProFiles", "Junk", true)); // no number: the default
    ASSERT_TRUE(IniWriteBool(file, "ProFiles", "On", true));
    ASSERT_TRUE(IniWriteBool(file, "ProFiles", "Off", false));
    EXPECT_EQ(IniReadString(file, "ProFiles", "On"), "1");
    EXPECT_EQ(IniReadString(file, "ProFiles", "Off"), "0");
    // The default is true here, so false can only come from the stored "0".
    EXPECT_FALSE(IniReadBool(file, "ProFiles", "Off", true));
    // The write replaces the whole value "12abc", not just its digits; otherwise the read below
    // could not give -1.
    ASSERT_TRUE(IniWriteInt(file, "ProFiles", "Default", -1));
    EXPECT_EQ(IniReadInt(file, "ProFiles", "Default", 0), -1);
}

// Files are compared byte for byte. Added lines follow the breaks already in the file, CRLF or LF,
// and a new file gets LF. Breaks inside a value turn into a space, so "x\r\n[B]\ny=1" stays one
// line and cannot open a section. In the BOM case the k above the first header belongs to no
// section, so it keeps its 0.
TEST(IniFile, WritesChangeOnlyTheirLine) {
    const QString dir = Fresh("ini_write");
    struct Case {
        const char* name;
        QByteArray before;
        const char *section, *key, *value;
        QByteArray after;
    } cases[] = {
        {"replace keeps spelling and other lines", "[A]\r\nX = 1 \r\n  y=2\r\n[B]\r\nx=3\r\n", "a", "x", "9",
         "[A]\r\nX=9\r\n  y=2\r\n[B]\r\nx=3\r\n"},
        {"first duplicate replaced", "[A]\nk=1\nK=2\n", "A", "k", "5", "[A]\nk=5\nK=2\n"},
        {"new key after the last one, before blanks", "[A]\nk=1\n\n[B]\nz=1\n", "A", "n", "v",
         "[A]\nk=1\nn=v\n\n[B]\nz=1\n"},
        {"new key in the last section, no final break", "[A]\nk=1", "A", "n", "v", "[A]\nk=1\nn=v\n"},
        {"new section appended", "[A]\r\nk=1\r\n", "New", "n", "v", "[A]\r\nk=1\r\n\r\n[New]\r\nn=v\r\n"},
        {"creates the file", "", "Setup", "Date", "2026-12-18", "[Setup]\nDate=2026-12-18\n"},
        {"a value cannot add lines", "[A]\nk=1\n", "A", "k", "x\r\n[B]\ny=1", "[A]\nk=x [B] y=1\n"},
        {"BOM of a replaced first line kept", "\xEF\xBB\xBFk=0\n[A]\nk=1\n", "A", "k", "2",
         "\xEF\xBB\xBFk=0\n[A]\nk=2\n"},
        {"comments and odd lines kept", "[A]\n;c=1\nnoequals\n\tk\t=\t1\n", "A", "k", "2",
         "[A]\n;c=1\nnoequals\nk=2\n"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString file = dir + QString::number(n++) + ".ini";
        // With nothing to start from, the file is not created here, so the write itself has to
        // create it.
        if (!c.before.isEmpty())
            WriteBytes(file, c.before);
        ASSERT_TRUE(IniWriteString(file, c.section, c.key, c.value)) << c.name;
        EXPECT_EQ(ReadBytes(file), c.after) << c.name;
    }
    // No temporary file is left beside the settings.
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), n);
}

TEST(IniFile, NothingIsCached) {
    const QString file = Fresh("ini_cache") + "Se001.ini";
    ASSERT_TRUE(IniWriteString(file, "Setup", "Date", "one"));
    EXPECT_EQ(IniReadString(file, "Setup", "Date"), "one");
    // "one" and "two" are equally long, so the file's size alone cannot give the change away.
    WriteBytes(file, "[Setup]\nDate=two\n"); // changed behind the module's back
    EXPECT_EQ(IniReadString(file, "Setup", "Date"), "two");
}

// [Save_1] and [save_1] count as one name: it is listed once, in its first spelling, and only the
// first of the two sections is searched for keys. That is why Other is missing from the keys, and
// name is dropped as a repeat of Name.
TEST(IniFile, ListsAndErases) {
    const QString file = Fresh("ini_erase") + "User.ini";
    WriteBytes(file,
               "[Save_1]\nName=a\nIndex=3\nname=dup\n[Save_2]\nName=b\n[save_1]\nOther=1\n[Tail]\nk=1\n");
    EXPECT_EQ(IniSections(file), QStringList({"Save_1", "Save_2", "Tail"}));
    EXPECT_EQ(IniKeys(file, "SAVE_1"), QStringList({"Name", "Index"}));
    EXPECT_TRUE(IniKeys(file, "none").isEmpty());

    ASSERT_TRUE(IniEraseKey(file, "save_1", "index"));
    ASSERT_TRUE(IniEraseSection(file, "Save_2"));
    // Erasing something that is not there counts as success and leaves the file as it was.
    ASSERT_TRUE(IniEraseKey(file, "Save_1", "absent"));
    ASSERT_TRUE(IniEraseSection(file, "absent"));
    EXPECT_EQ(ReadBytes(file), "[Save_1]\nName=a\nname=dup\n[save_1]\nOther=1\n[Tail]\nk=1\n");
}

TEST(IniFile, FailedWritesLoseNothing) {
    const QString dir = Fresh("ini_fail");
    // Missing folders are not created for a write; it fails and leaves nothing behind.
    EXPECT_FALSE(IniWriteString(dir + "no/such/folder/Se001.ini", "Setup", "Date", "x"));
    EXPECT_FALSE(QFileInfo::exists(dir + "no/such/folder/Se001.ini"));
    // A file that cannot be read is not replaced by one holding only the new key.
    const QString locked = dir + "locked.ini";
    WriteBytes(locked, "[Setup]\nOutputDIR=/keep/\n");
    QFile::setPermissions(locked, QFile::WriteOwner);
    // Some accounts, root among them, can read the file whatever its permissions say, and then the
    // failure tested here cannot be produced.
    if (QFile(locked).open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file";
    EXPECT_FALSE(IniWriteString(locked, "Setup", "Date", "x"));
    // Read permission has to come back first, or ReadBytes would return "<missing>".
    QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(ReadBytes(locked), "[Setup]\nOutputDIR=/keep/\n");
}

// The same keys go into one file by single writes and into the other by one section write, and the
// two files have to end up equal byte for byte. "save_2" finds the existing [Save_2], where Name
// is replaced and two keys are added; "Save_3" has to be created.
TEST(IniWriteSection, WritesEveryKeyLikeSingleWritesAndKeepsOtherLines) {
    const QString dir = QString::fromStdString(ravel::test::FreshDir("ini_write_section"));
    const QString one = dir + "one.ini", many = dir + "many.ini";
    const QByteArray start = "; kept\n[Other]\nA=1\n\n[Save_2]\nName=old\n";
    for (const QString& f : {one, many}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(start);
    }
    const QStringList keys{"Name", "Index", "Frame_Rate"}, values{"new", "4", "29.97"};
    for (const QString& section : {QStringLiteral("save_2"), QStringLiteral("Save_3")}) {
        for (int i = 0; i < keys.size(); ++i)
            ASSERT_TRUE(platform::IniWriteString(one, section, keys[i], values[i]));
        ASSERT_TRUE(platform::IniWriteSection(many, section, keys, values));
    }
    QFile a(one), b(many);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    const QByteArray written = b.readAll();
    EXPECT_EQ(written, a.readAll());
    EXPECT_TRUE(written.startsWith("; kept\n[Other]\nA=1\n")) << written.toStdString();
    EXPECT_EQ(platform::IniReadString(many, "Save_2", "Name"), "new");
    EXPECT_EQ(platform::IniReadInt(many, "Save_3", "Index", -1), 4);
}

namespace {

// Opens of one file seen by inotify while it lives.
class OpenCounter {
public:
    // IN_NONBLOCK makes read fail at once when no event is waiting, which ends the loop in Take
    // instead of blocking the test.
    explicit OpenCounter(const QString& file) : fd_(inotify_init1(IN_NONBLOCK)) {
        // closes too: between them, the opens are not merged into one event
        inotify_add_watch(fd_, QFile::encodeName(file).constData(), IN_OPEN | IN_CLOSE);
    }
    ~OpenCounter() { ::close(fd_); }
    // Empties the queue and returns the number of events since the last call. Opens and closes
    // both count, so opening and closing the file once gives 2; zero means it was not touched.
    int Take() {
        int n = 0;
        // The records are read in place through inotify_event pointers, so the buffer needs that
        // type's alignment. Each record is followed by len bytes of name, which the step to the
        // next one has to include.
        alignas(inotify_event) char buf[4096];
        for (ssize_t len; (len = ::read(fd_, buf, sizeof buf)) > 0;)
            for (char* p = buf; p < buf + len;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                ++n;
        return n;
    }

private:
    int fd_;
};

} // namespace

// A file that has not changed is not read again: only its status is looked at. Any change,
// however it is made, is seen by the next read.
TEST(IniFile, AnUnchangedFileIsNotReadAgain) {
    const QString file = Fresh("ini_kept") + "Se001.ini";
    // With 20000 sections, the one asked for below is the very last, so the repeated lookups reach
    // to the end of a large file.
    QByteArray big = "[Setup]\nDate=one\n";
    for (int i = 0; i < 20000; ++i)
        big += "[Save_" + QByteArray::number(i) + "]\nName=profile " + QByteArray::number(i) + "\n";
    WriteBytes(file, big);
    // Older than the file system's time grain, so that any later change shows in its times.
    QThread::msleep(2200);
    // This first read loads the file before the counter exists, so its own open is not counted.
    EXPECT_EQ(IniReadString(file, "Setup", "Date"), "one");
    OpenCounter opens(file);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(IniReadString(file, "Save_19999", "Name"), "profile 19999");
    EXPECT_EQ(opens.Take(), 0);

    // The size does not change, so the new content has to be noticed by the file's times.
    WriteBytes(file, QByteArray(big).replace("Date=one", "Date=two")); // same size, in place
    EXPECT_EQ(IniReadString(file, "Setup", "Date"), "two");
    ASSERT_TRUE(IniWriteString(file, "Setup", "Date", "three"));
    EXPECT_EQ(IniReadString(file, "Setup", "Date"), "three");
    // A removed file must not be answered from what was read earlier: the default comes back.
    QFile::remove(file);
    EXPECT_EQ(IniReadString(file, "Setup", "Date", "gone"), "gone");
}

// A crash between writing the temporary file and renaming it leaves the temporary file; the
// next write removes it, but not the one of a writer that still runs.
TEST(IniFile, AWriteRemovesTemporaryFilesOfWritersThatAreGone) {
    const QString dir = Fresh("ini_stale");
    const QString file = dir + "Se001.ini";
    WriteBytes(file, "[Setup]\nDate=one\n");
    pid_t gone = 4194000;
    // Signal 0 only asks whether the process exists. ESRCH means it does not; any other error,
    // such as EPERM, means the number is taken, so the search moves on.
    while (::kill(gone, 0) == 0 || errno != ESRCH)
        ++gone;
    // The names follow the pattern file name, ".tmp-", process number, "-" and a counter. They
    // have to match what the module itself uses, or the write would not recognise them.
    const QString stale = file + ".tmp-" + QString::number(gone) + "-0";
    const QString alive = file + ".tmp-1-0"; // init runs as long as the machine
    WriteBytes(stale, "half a file");
    WriteBytes(alive, "being written");
    // One ordinary write has to do both: store the value and clear away the file whose process is
    // gone.
    ASSERT_TRUE(IniWriteString(file, "Setup", "Date", "two"));
    EXPECT_FALSE(QFileInfo::exists(stale));
    EXPECT_TRUE(QFileInfo::exists(alive));
    EXPECT_EQ(ReadBytes(file), "[Setup]\nDate=two\n");
}
