#include "platform/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <list>

#include "IniText.h"
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using ini::TIniText;

namespace {

// ------------------------------------------------------------------------------------
// The parsed files: a read parses a file again only when it changed. A file counts as
// changed when its identity, size or times differ; one changed so recently that a further
// change could keep its time is compared byte for byte as well.

struct TStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{}, ctime{};
    bool operator==(const TStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct TCached {
    QString file;
    TStamp stamp;
    QByteArray raw;
    TIniText text;
    timespec checkedAt{}; // when its bytes were last known to be these
};

// File times come in steps of up to two seconds on some file systems.
constexpr time_t kTimeGrain = 2;
constexpr std::size_t kCachedFiles = 8;

QMutex& CacheLock() {
    static QMutex lock;
    return lock;
}

std::list<TCached>& Cache() {
    static std::list<TCached> cache;
    return cache;
}

bool StampOf(const QByteArray& path, TStamp& stamp) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return false;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return true;
}

timespec Now() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// Changed within a time grain of the moment its bytes were checked: a change after that
// moment could have left every time as it was. (Any change sets the status time, which no
// one can set back.)
bool Racy(const TCached& c) {
    const timespec& t = c.stamp.ctime;
    const timespec& at = c.checkedAt;
    return t.tv_sec + kTimeGrain > at.tv_sec ||
           (t.tv_sec + kTimeGrain == at.tv_sec && t.tv_nsec >= at.tv_nsec);
}

bool ReadBytes(const QString& file, QByteArray& data, bool& unreadable) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        unreadable = f.exists();
        return false;
    }
    data = f.readAll();
    return true;
}

// The parsed text of a file, current as of now; null when there is no such file (or it cannot
// be read, then *unreadable is set). Call with the cache lock held.
const TIniText* Current(const QString& file, bool* unreadable = nullptr) {
    std::list<TCached>& cache = Cache();
    const QByteArray path = QFile::encodeName(file);
    TStamp stamp;
    auto it = cache.begin();
    while (it != cache.end() && it->file != file)
        ++it;
    if (!StampOf(path, stamp)) {
        if (it != cache.end())
            cache.erase(it);
        return nullptr;
    }
    if (it != cache.end() && it->stamp == stamp) {
        if (!Racy(*it)) {
            cache.splice(cache.begin(), cache, it);
            return &cache.front().text;
        }
        QByteArray data;
        bool cannot = false;
        timespec checked = Now();
        if (ReadBytes(file, data, cannot) && data == it->raw) {
            it->checkedAt = checked;
            cache.splice(cache.begin(), cache, it);
            return &cache.front().text;
        }
    }
    if (it != cache.end())
        cache.erase(it);
    TCached entry;
    entry.file = file;
    entry.checkedAt = Now();
    bool cannot = false;
    if (!ReadBytes(file, entry.raw, cannot)) {
        if (unreadable)
            *unreadable = cannot;
        return nullptr;
    }
    // the stamp of what was read: taken again, so a change while reading is not missed
    if (!StampOf(path, entry.stamp))
        return nullptr;
    entry.text = ini::Parse(entry.raw);
    cache.push_front(std::move(entry));
    if (cache.size() > kCachedFiles)
        cache.pop_back();
    return &cache.front().text;
}

// What a write starts from: a copy of the current text (empty when there is no file).
TIniText Load(const QString& file) {
    QMutexLocker g(&CacheLock());
    bool unreadable = false;
    const TIniText* text = Current(file, &unreadable);
    if (text)
        return *text;
    TIniText empty;
    empty.unreadable = unreadable;
    return empty;
}

// ------------------------------------------------------------------------------------
// Writing: the new text goes to a temporary file beside the settings, which then replaces
// them in one rename. A temporary file left by a copy that crashed is removed by the next write.

constexpr char kTempMark[] = ".tmp-";

QString TempName(const QString& file) {
    static std::atomic<unsigned> counter{0};
    return file + kTempMark + QString::number(::getpid()) + '-' + QString::number(counter++);
}

void RemoveStaleTemps(const QString& file) {
    const QFileInfo info(file);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray prefix = QFile::encodeName(info.fileName()) + kTempMark;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (dirent* e = ::readdir(dir)) {
        const QByteArray name = e->d_name;
        if (!name.startsWith(prefix))
            continue;
        const QByteArray rest = name.mid(prefix.size());
        bool ok = false;
        const long pid = rest.left(rest.indexOf('-')).toLong(&ok);
        // Another copy's write in progress is left alone; one whose writer is gone is not.
        if (ok && pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            ::unlink((folder + '/' + name).constData());
    }
    ::closedir(dir);
}

bool WriteAll(int fd, const QByteArray& data) {
    qsizetype done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool Save(const QString& file, const TIniText& text) {
    if (text.unreadable)
        return false;
    // A link to the settings is followed: the file it names is replaced, the link stays.
    QString target = file;
    const QFileInfo info(file);
    if (info.isSymLink() && !info.canonicalFilePath().isEmpty())
        target = info.canonicalFilePath();
    RemoveStaleTemps(target);
    const QByteArray out = ini::Serialize(text);
    const QString temp = TempName(target);
    const QByteArray tempPath = QFile::encodeName(temp), targetPath = QFile::encodeName(target);
    struct stat old {};
    const bool existed = ::stat(targetPath.constData(), &old) == 0;
    int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, out);
    if (ok && existed)
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tempPath.constData(), targetPath.constData()) == 0;
    if (!ok) {
        ::unlink(tempPath.constData());
        return false;
    }
    // What was written is what the next read finds, unless the file changes again.
    QMutexLocker g(&CacheLock());
    std::list<TCached>& cache = Cache();
    for (auto it = cache.begin(); it != cache.end(); ++it)
        if (it->file == file || it->file == target) {
            cache.erase(it);
            break;
        }
    TCached entry;
    entry.file = file;
    entry.raw = out;
    entry.text = text;
    entry.checkedAt = Now();
    if (StampOf(QFile::encodeName(file), entry.stamp)) {
        cache.push_front(std::move(entry));
        if (cache.size() > kCachedFiles)
            cache.pop_back();
    }
    return true;
}

bool Lookup(const QString& file, const QString& section, const QString& key, QString& value) {
    QMutexLocker g(&CacheLock());
    const TIniText* text = Current(file);
    return text && ini::Lookup(*text, section, key, value);
}

} // namespace

QString IniReadString(const QString& file, const QString& section, const QString& key, const QString& def) {
    QString value;
    return Lookup(file, section, key, value) ? value : def;
}

int IniReadInt(const QString& file, const QString& section, const QString& key, int def) {
    QString value;
    int result = def;
    if (Lookup(file, section, key, value) && ini::ParseProfileInt(value, result))
        return result;
    return def;
}

bool IniReadBool(const QString& file, const QString& section, const QString& key, bool def) {
    QString value;
    int n = 0;
    if (Lookup(file, section, key, value) && ini::ParseProfileInt(value, n))
        return n != 0;
    return def;
}

bool IniWriteString(const QString& file, const QString& section, const QString& key, const QString& value) {
    TIniText text = Load(file);
    ini::SetKey(text, section, key, value);
    return Save(file, text);
}

bool IniWriteSection(const QString& file, const QString& section, const QStringList& keys,
                     const QStringList& values) {
    TIniText text = Load(file);
    for (qsizetype i = 0; i < keys.size(); ++i)
        ini::SetKey(text, section, keys[i], values.value(i));
    return Save(file, text);
}

bool IniWriteInt(const QString& file, const QString& section, const QString& key, int value) {
    return IniWriteString(file, section, key, QString::number(value));
}

bool IniWriteBool(const QString& file, const QString& section, const QString& key, bool value) {
    return IniWriteString(file, section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList IniSections(const QString& file) {
    QMutexLocker g(&CacheLock());
    const TIniText* text = Current(file);
    return text ? ini::Sections(*text) : QStringList();
}

QStringList IniKeys(const QString& file, const QString& section) {
    QMutexLocker g(&CacheLock());
    const TIniText* text = Current(file);
    return text ? ini::Keys(*text, section) : QStringList();
}

bool IniEraseSection(const QString& file, const QString& section) {
    TIniText text = Load(file);
    if (!ini::EraseSection(text, section))
        return true;
    return Save(file, text);
}

bool IniEraseKey(const QString& file, const QString& section, const QString& key) {
    TIniText text = Load(file);
    if (!ini::EraseKey(text, section, key))
        return true;
    return Save(file, text);
}

} // namespace platform
