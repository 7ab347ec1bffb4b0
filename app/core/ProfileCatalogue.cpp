/*
 * Loads the shipped profiles and the user's custom ones into one table, lays them out as pages of
 * icons and writes the user's choices back to the INI files. Load keeps a fixed order: parse, sort
 * and renumber, append the custom profiles, then build the pages. Table indexes 0..catalogueLast_
 * are shipped profiles and the higher ones custom, with customBase_ holding the shipped base of
 * each. Those indexes are also what the INI files store, so they depend on the sorted order of the
 * catalogue.
 */
#include "core/ProfileCatalogue.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <algorithm>
#include <tuple>
#include <variant>

#include "platform/IniFile.h"

namespace {

// Stands alone when the catalogue cannot be opened, and in front of the reason when it is damaged.
const char* const kLoadFailed = "Initialization failed, please reinstall! Code=003";

// The page number is the index: 0 and 1 are the pages RebuildPage fills from the user's own data,
// and the renumbered categories pick their caption here too.
const char* const kPageCaptions[PageCount] = {"Custom", "Recent", "Video",   "Audio", "DVD/VCD",
                                              "Web",    "Apple",  "Samsung", "HTC",   "Blackberry",
                                              "Nokia",  "Sony",   "TV",      "Others"};

// Icon layout of a page: nine to a row.
constexpr int kFirstX = 16;
constexpr int kFirstY = 40;
constexpr int kStepX = 95;
constexpr int kStepY = 120;
// The ninth icon of the first row stands at 16 + 8 * 95 = 776; the next x, 871, is past this limit
// and wraps. Later rows start at 18 and wrap after nine as well (873).
constexpr int kRowEnd = 855;
constexpr int kNextRowX = 18;

// Walks format.dat by fixed line positions; every failure names the line.
class TLineReader {
public:
    // Both arguments are kept as references, so the lines and the error text must outlive the
    // reader.
    TLineReader(const QStringList& lines, QString& error) : lines_(lines), error_(error) {}

    bool AtEnd() const { return pos_ >= lines_.size(); }
    // Must not be called at the end of the lines; callers check AtEnd first.
    const QString& Line() const { return lines_.at(pos_); }
    bool LineHas(const QString& text) const { return !AtEnd() && Line().contains(text); }

    // Returns false so that callers can fail in one statement. It names the line at pos_, counted
    // from 1, so pos_ must still stand on the offending line.
    bool Fail(const QString& what) {
        error_ = AtEnd() ? QStringLiteral("the file ends where %1 belongs").arg(what)
                         : QStringLiteral("line %1: %2").arg(pos_ + 1).arg(what);
        return false;
    }

    // Steps over lines without looking at their content; only a missing line is a failure. what
    // names the value being read when the lines run out.
    bool Skip(int count, const char* what) {
        for (int i = 0; i < count; ++i) {
            if (AtEnd())
                return Fail(QString::fromLatin1(what));
            ++pos_;
        }
        return true;
    }

    // The text after the first ">" and before the next "<".
    bool Value(const char* what, QString& out) {
        if (AtEnd())
            return Fail(QString::fromLatin1(what));
        const QString& line = Line();
        // "<Width>720</Width>" gives "720"; without a second "<" the rest of the line is taken.
        // pos_ moves on only after success, so a failure names this line.
        const qsizetype gt = line.indexOf('>');
        if (gt < 0)
            return Fail(QStringLiteral("no value where %1 belongs").arg(QString::fromLatin1(what)));
        const qsizetype lt = line.indexOf('<', gt + 1);
        out = lt < 0 ? line.mid(gt + 1) : line.mid(gt + 1, lt - gt - 1);
        ++pos_;
        return true;
    }

    template <typename T> bool Number(const char* what, T& out) {
        QString text;
        if (!Value(what, text))
            return false;
        bool ok = false;
        const int v = text.trimmed().toInt(&ok, 10);
        if (!ok) {
            // Value has already moved on; the step back makes Fail name the line that holds the
            // bad number.
            --pos_;
            return Fail(
                QStringLiteral("%1 \"%2\" is not a whole number").arg(QString::fromLatin1(what), text));
        }
        out = static_cast<T>(v);
        return true;
    }

    // "<Tag>" gives a value, "<Tag/>" is consumed without one, anything else is left alone.
    bool Optional(const char* tag, QString& out) {
        // A line with another tag is no error: out keeps its value and the next read sees the same
        // line. Optional tags must therefore be asked for in the order of the file.
        const QString name = QString::fromLatin1(tag);
        if (LineHas("<" + name + ">"))
            return Value(tag, out);
        if (LineHas("<" + name + "/>"))
            ++pos_;
        return true;
    }

    template <typename T> bool OptionalNumber(const char* tag, T& out) {
        // Like Optional: with an empty or absent tag the field keeps the default it was built
        // with.
        if (LineHas("<" + QString::fromLatin1(tag) + ">"))
            return Number(tag, out);
        if (LineHas("<" + QString::fromLatin1(tag) + "/>"))
            ++pos_;
        return true;
    }

    bool Opening(TProfile& f) {
        // Built once and shared by every call, as compiling the pattern for each profile would be
        // wasted work.
        static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
        QStringList values;
        for (auto it = quoted.globalMatch(Line()); it.hasNext() && values.size() < 5;)
            values << it.next().captured(1);
        if (values.size() < 5)
            return Fail(QStringLiteral("a profile must start here with five quoted values"));
        // The quoted values are taken by place, not by attribute name: number, extension, title,
        // icon, category. Their order in the file must not change.
        bool identOk = false;
        bool categoryOk = false;
        f.Ident = values[0].trimmed().toInt(&identOk);
        f.Ext = values[1];
        f.Title = values[2];
        f.Icon = values[3];
        f.categoryid = values[4].trimmed().toInt(&categoryOk);
        if (!identOk || !categoryOk)
            return Fail(QStringLiteral("the profile's number and category must be whole numbers"));
        ++pos_;
        return true;
    }

    bool Profile(TProfile& f) {
        // The file holds the frame rate in thousandths: 23976 becomes 23.976 below.
        int frameThousandths = 0;
        // The chain follows the file line by line, and && stops at the first failure, whose
        // message then stands. Moving a step, or leaving out a Skip, would read every later value
        // from the wrong line.
        const bool ok =
            Opening(f) && Value("the name", f.Name) && Skip(1, "the name") && Value("the remark", f.Remark) &&
            Value("the size list", f.SizeList) && Value("the frame-rate list", f.FrameRateList) &&
            Value("the video bit-rate list", f.VideoBitrateList) &&
            Value("the audio bit-rate list", f.AudioBitrateList) &&
            Value("the sample-rate list", f.SampleRateList) && Value("the channels list", f.ChannelsList) &&
            Optional("AudioEnclist", f.AudioEnclist) && Optional("VideoEnclist", f.VideoEnclist) &&
            Skip(1, "the width") && Number("the width", f.Width) && Skip(1, "the height") &&
            Number("the height", f.Height) && Number("the video bit rate", f.Video_Bitrate) &&
            Number("the frame rate", frameThousandths) && Number("the sample rate", f.Sample_Rate) &&
            Number("the audio bit rate", f.Audio_Bitrate) && Number("the channels", f.Channels) &&
            Number("the interpolation", f.Interpolation) && Number("the resize style", f.ResizeStyle) &&
            Number("the zoom", f.Zoom) && Optional("AudioEncoder", f.AudioEncoder) &&
            Optional("VideoEncoder", f.VideoEncoder) && OptionalNumber("Norm", f.Norm) &&
            OptionalNumber("Formate", f.Formate) && Skip(2, "the end of the profile");
        f.Frame_Rate = frameThousandths / 1000.0;
        return ok;
    }

    void Start(int line) { pos_ = line; }

private:
    const QStringList& lines_;
    QString& error_;
    // Index from 0 of the next unread line; equal to the number of lines at the end.
    qsizetype pos_ = 0;
};

// The keys of one Save_n section of User.ini, in the order they are written.
// A Save_n section: the output values (every one is read from the file, -1 when absent) and
// what names the custom profile. The container (Ext) is never stored: it is the base's.
struct TSavedProfile : TOutputSettings {
    // Table index of the shipped profile this one is based on, not its own. -1 marks an unused
    // section.
    int Index = -1;
    QString Name;
    int categoryid = -1;
    QString Icon;
};

using TSavedField = std::variant<int TSavedProfile::*, qint64 TSavedProfile::*, double TSavedProfile::*,
                                 QString TSavedProfile::*>;

// Ties a key of the file to a member; the type held in field decides how the value is read and
// written.
struct TSavedKey {
    const char* key;
    TSavedField field;
};

// Reading and writing both run over this table, so one new row serves both. An output value
// without a row is lost on saving, and a renamed key makes values already stored read as absent.
const TSavedKey kSavedKeys[] = {
    {"Index", &TSavedProfile::Index},
    {"Name", &TSavedProfile::Name},
    {"categoryid", &TSavedProfile::categoryid},
    {"Icon", &TSavedProfile::Icon},
    {"Width", &TSavedProfile::Width},
    {"Height", &TSavedProfile::Height},
    {"Video_Bitrate", &TSavedProfile::Video_Bitrate},
    {"Frame_Rate", &TSavedProfile::Frame_Rate},
    {"Sample_Rate", &TSavedProfile::Sample_Rate},
    {"Audio_Bitrate", &TSavedProfile::Audio_Bitrate},
    {"Channels", &TSavedProfile::Channels},
    {"Interpolation", &TSavedProfile::Interpolation},
    {"ResizeStyle", &TSavedProfile::ResizeStyle},
    {"Zoom", &TSavedProfile::Zoom},
    {"AudioEncoder", &TSavedProfile::AudioEncoder},
    {"VideoEncoder", &TSavedProfile::VideoEncoder},
    {"Norm", &TSavedProfile::Norm},
    {"Formate", &TSavedProfile::Formate},
    {"Quality", &TSavedProfile::Quality},
    {"AudioQuality", &TSavedProfile::AudioQuality},
    {"TwoPass", &TSavedProfile::TwoPass},
    {"Speed", &TSavedProfile::Speed},
    {"AllAudio", &TSavedProfile::AllAudio},
    {"AudioCopy", &TSavedProfile::AudioCopy},
    {"SoftSubs", &TSavedProfile::SoftSubs},
    {"NoChapters", &TSavedProfile::NoChapters},
};

// Sections count from 1, and Save_1 is the newest profile.
QString SaveSection(int n) {
    return QStringLiteral("Save_%1").arg(n);
}

// Real numbers are stored with "." whatever the locale; a comma written by hand is accepted.
double ReadReal(const QString& file, const QString& section, const QString& key, double def) {
    QString text = platform::IniReadString(file, section, key);
    text.replace(',', '.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : def;
}

TSavedProfile ReadSaved(const QString& file, int n) {
    TSavedProfile saved;
    const QString section = SaveSection(n);
    for (const TSavedKey& k : kSavedKeys) {
        const QString key = QString::fromLatin1(k.key);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(saved.*member)>;
                // Chosen at compile time for each member type; int and qint64 share the last
                // branch.
                if constexpr (std::is_same_v<T, QString>)
                    saved.*member = platform::IniReadString(file, section, key);
                else if constexpr (std::is_same_v<T, double>)
                    saved.*member = ReadReal(file, section, key, -1.0);
                else
                    saved.*member = platform::IniReadInt(file, section, key, -1);
            },
            k.field);
    }
    return saved;
}

bool WriteSaved(const QString& file, int n, const TSavedProfile& saved) {
    QStringList keys, values;
    for (const TSavedKey& k : kSavedKeys) {
        keys << QString::fromLatin1(k.key);
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(saved.*member)>;
                // A real number is written in the shortest form that reads back as the same value.
                // Each save rewrites the older profiles too, so a rounded form could drift.
                if constexpr (std::is_same_v<T, QString>)
                    values << saved.*member;
                else if constexpr (std::is_same_v<T, double>)
                    values << QString::number(saved.*member, 'g', QLocale::FloatingPointShortest);
                else
                    values << QString::number(saved.*member);
            },
            k.field);
    }
    return platform::IniWriteSection(file, SaveSection(n), keys, values);
}

// Moves Save_1 … Save_17 down one place and writes Save_1. The many single-key writes go to a
// working copy, and the user's file is replaced once: quick, and a failure leaves it as it was.
bool ShiftAndWriteSaved(const QString& userIni, const TSavedProfile& saved) {
    // The folder and the copy in it are removed on every way out of the function.
    QTemporaryDir work;
    if (!work.isValid())
        return false;
    const QString copy = work.filePath(QStringLiteral("User.ini"));
    // A missing user file is no failure: the first save starts with an empty copy.
    if (QFileInfo::exists(userIni) && !QFile::copy(userIni, copy))
        return false;
    // Runs from the highest section down, so each one is read before it is overwritten; upwards,
    // Save_1 would be copied into all of them. The oldest profile drops out. Unused sections move
    // as well, with an Index of -1.
    for (int n = MaxCustomProfiles - 1; n >= 1; --n)
        if (!WriteSaved(copy, n + 1, ReadSaved(copy, n)))
            return false;
    if (!WriteSaved(copy, 1, saved))
        return false;
    QFile result(copy);
    if (!result.open(QIODevice::ReadOnly))
        return false;
    // QSaveFile puts the new content in place only at commit. After a short write commit is not
    // reached and the old file stays.
    QSaveFile target(userIni);
    return target.open(QIODevice::WriteOnly) && target.write(result.readAll()) == result.size() &&
           target.commit();
}

// An encoder name the profile's own choices hold (its list, its default, or an automatic
// value). Names go into option strings as they are, so nothing else is taken from a file
// the user can edit.
bool OffersEncoder(const QString& list, const QString& own, const QString& name) {
    // These stand for a choice made elsewhere, so they pass whatever the list holds; "-1" is also
    // the catalogue's mark for an automatic encoder.
    if (name.isEmpty() || name == QLatin1String("-1") || name == QLatin1String("Smart Fit") ||
        name == QLatin1String("Default"))
        return true;
    if (name.compare(own, Qt::CaseInsensitive) == 0)
        return true;
    // Case and the blanks around an item do not count. An empty list gives one empty item, which
    // cannot match since empty names have returned above.
    const QStringList offered = list.split(',');
    return std::any_of(offered.begin(), offered.end(), [&](const QString& item) {
        return item.trimmed().compare(name, Qt::CaseInsensitive) == 0;
    });
}

// The stored values over a copy of the base profile; Ext, Title, Icon and the lists stay.
void ApplySaved(const TSavedProfile& s, TProfile& f) {
    // The assignment below replaces every output value, the container among them, so the base's
    // Ext is set aside and put back.
    const QString ext = f.Ext;
    static_cast<TOutputSettings&>(f) = s;
    f.Ext = ext;
    f.Name = s.Name;
    f.categoryid = s.categoryid;
}

} // namespace

QString ProfilePicturePath(const QString& programFolder, const QString& icon) {
    // No separator is added, so programFolder must end with one; this holds for the two functions
    // below as well.
    return programFolder + "Format/" + icon + ".png";
}

QString ProfileMenuIconPath(const QString& programFolder, const QString& icon) {
    return programFolder + "Format/Menu/" + icon + ".png";
}

QString CategoryIconPath(const QString& programFolder, int category) {
    return programFolder + QStringLiteral("Format/Category/%1.png").arg(category);
}

QString PageCaption(int page) {
    // A number that names no page gives an empty caption.
    return page >= 0 && page < PageCount ? QString::fromLatin1(kPageCaptions[page]) : QString();
}

QStringList CatalogueLines(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split('\n');
    // A closing line break leaves one empty piece after the split; dropping it lets the reader see
    // the true end. "a\r\nb\r\n" gives "a" and "b".
    if (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    for (QString& line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// Fills profiles in file order. On failure it may hold the profiles read so far, and the caller
// has to clear it.
bool ParseCatalogue(const QStringList& lines, TProfileTable& profiles, QString& error) {
    profiles.clear();
    TLineReader reader(lines, error);
    reader.Start(1); // the first line is the file's own header
    for (;;) {
        // Only the closing tag ends the list well: a file cut off between two profiles is
        // reported, not taken as a shorter catalogue.
        if (reader.AtEnd())
            return reader.Fail(QStringLiteral("the closing </Product>"));
        if (reader.LineHas(QStringLiteral("</Product>")))
            return true;
        TProfile f;
        if (!reader.Profile(f))
            return false;
        profiles.push_back(std::move(f));
    }
}

void SortAndRenumber(TProfileTable& profiles, std::vector<int>* fileCategories) {
    // Equal categories keep their file order (a stable sort, as the bubble sort it stands for).
    std::stable_sort(profiles.begin(), profiles.end(),
                     [](const TProfile& a, const TProfile& b) { return a.categoryid < b.categoryid; });
    // Taken after sorting and before renumbering, so entry i is the file's category of
    // profiles[i].
    if (fileCategories) {
        fileCategories->clear();
        for (const TProfile& f : profiles)
            fileCategories->push_back(f.categoryid);
    }
    if (profiles.empty())
        return;
    // Gives the categories consecutive page numbers from 2: file values 2, 2, 5, 5, 9 become 2, 2,
    // 3, 3, 4. The first profile is not touched and keeps the file's value.
    int counter = 2;
    int lastFileValue = profiles[0].categoryid;
    for (size_t i = 1; i < profiles.size(); ++i) {
        const int fileValue = profiles[i].categoryid;
        // The entry before may already carry its new number: at the second 5 of the example it is
        // 3, which differs from 5. lastFileValue still holds 5 and keeps the counter from rising
        // again.
        if (fileValue != profiles[i - 1].categoryid && fileValue != lastFileValue) {
            ++counter;
            lastFileValue = fileValue;
        }
        if (fileValue == lastFileValue)
            profiles[i].categoryid = counter;
    }
}

bool ReadShippedCatalogue(const QString& formatDatPath, TProfileTable& profiles, QString& error) {
    // Cleared at the start and again after damage, so a failure leaves no profiles behind.
    profiles.clear();
    QFile file(formatDatPath);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QString::fromLatin1(kLoadFailed);
        return false;
    }
    const QStringList lines = CatalogueLines(file.readAll());

    // Collects the reason from either check, parsing or categories; still empty further down, it
    // means success.
    QString reason;
    if (ParseCatalogue(lines, profiles, reason)) {
        std::vector<int> written;
        SortAndRenumber(profiles, &written);
        // A profile whose category has no page would not show on any category page, so the whole
        // catalogue is refused instead.
        for (size_t i = 0; i < profiles.size(); ++i)
            if (profiles[i].categoryid < 0 || profiles[i].categoryid >= PageCount) {
                // Named as the file writes it: the renumbered value is nowhere in the file.
                reason = QStringLiteral("profile \"%1\" is in category %2, which has no page")
                             .arg(profiles[i].Name)
                             .arg(written[i]);
                break;
            }
    }
    if (reason.isEmpty())
        return true;
    profiles.clear();
    error = QStringLiteral("%1\rThe profile catalogue %2 is damaged: %3.")
                .arg(QString::fromLatin1(kLoadFailed), QFileInfo(formatDatPath).fileName(), reason);
    return false;
}

bool TProfileCatalogue::Load(const QString& formatDatPath, const QString& userIniPath,
                             const QString& settingsIniPath) {
    *this = TProfileCatalogue();
    // The paths are set after the reset above, which would wipe them.
    userIni_ = userIniPath;
    settingsIni_ = settingsIniPath;

    TProfileTable shipped;
    // On failure the catalogue stays empty, and lastError_ tells why.
    if (!ReadShippedCatalogue(formatDatPath, shipped, lastError_))
        return false;
    table_ = std::move(shipped);
    // Must be set while the table holds only shipped profiles: the custom ones are checked against
    // it and appended behind it.
    catalogueLast_ = Count() - 1;
    LoadCustomProfiles();

    pages_.assign(PageCount, TProfilePage());
    // The custom profiles are loaded by now; built earlier, page 0 would lack them.
    for (int p = 0; p < PageCount; ++p) {
        pages_[p].Left = 65 * p;
        pages_[p].Caption = PageCaption(p);
        // Page 2, "Video", is the one open at the start.
        pages_[p].Selected = p == 2;
        RebuildPage(p);
    }

    // With nothing stored the first profile is the default, and no warning follows for a catalogue
    // that has one.
    const int stored = platform::IniReadInt(settingsIni_, "ProFiles", "Default", 0);
    if (IsValid(stored)) {
        currentProfile_ = stored;
    } else {
        currentProfile_ = table_.empty() ? -1 : 0;
        if (!table_.empty())
            warnings_ << QStringLiteral("The saved default profile (number %1) does not exist any more; "
                                        "the first profile is used instead.")
                             .arg(stored);
    }
    // A -1 is an empty slot and gives no warning. The stored list is not changed here; RebuildPage
    // leaves out the invalid entries.
    const std::vector<int> recent = RecentList();
    if (std::any_of(recent.begin(), recent.end(), [this](int r) { return r != -1 && !IsValid(r); }))
        warnings_ << QStringLiteral("Some recently used profiles do not exist any more and were left out.");
    return true;
}

void TProfileCatalogue::LoadCustomProfiles() {
    // Every section is looked at, since unused ones may lie between used ones.
    for (int n = 1; n <= MaxCustomProfiles; ++n) {
        const int index = platform::IniReadInt(userIni_, SaveSection(n), "Index", -1);
        if (index == -1)
            continue;
        // Read before the base is checked, because the warning needs the profile's name.
        const TSavedProfile saved = ReadSaved(userIni_, n);
        // Without its shipped base a saved profile has no container, so it is not offered.
        if (index < 0 || index > catalogueLast_) {
            warnings_ << QStringLiteral(
                             "The custom profile \"%1\" was made from a profile that does not exist "
                             "any more and was left out.")
                             .arg(saved.Name);
            continue;
        }
        TProfile f = table_[index];
        // Refers into table_, which may move when it grows, so base must not be used after the
        // push_back below.
        const TProfile& base = table_[index];
        ApplySaved(saved, f);
        // Runs the same check for both encoders. name points into the new profile f, so a refused
        // name is replaced there and the shipped base stays as it is.
        for (auto [name, list, own, kind] :
             {std::tuple{&f.AudioEncoder, base.AudioEnclist, base.AudioEncoder, "audio"},
              std::tuple{&f.VideoEncoder, base.VideoEnclist, base.VideoEncoder, "video"}}) {
            if (OffersEncoder(list, own, *name))
                continue;
            warnings_ << QStringLiteral("The custom profile \"%1\" names the %2 encoder \"%3\", which its "
                                        "format does not offer; the format's own encoder is used.")
                             .arg(saved.Name, QLatin1String(kind), *name);
            *name = own;
        }
        table_.push_back(std::move(f));
        // Grows together with table_: customBase_[k] belongs to table_[catalogueLast_ + 1 + k].
        customBase_.push_back(index);
    }
}

// With catalogueLast_ 99, index 101 is the second custom profile and gives customBase_[1]. There
// is no range check here, so index must be valid.
int TProfileCatalogue::BaseOf(int index) const {
    return index <= catalogueLast_ ? index : customBase_[index - catalogueLast_ - 1];
}

const TProfile& TProfileCatalogue::Profile(int index) const {
    // An invalid index gets this lasting empty profile, so the returned reference has something to
    // refer to. A reference into the table holds only until the table is loaded or saved to again.
    static const TProfile empty;
    return IsValid(index) ? table_[index] : empty;
}

// The result has RecentCount entries, with Recent_k at position k - 1 and -1 for an empty slot.
// UseProfile relies on these fixed places.
std::vector<int> TProfileCatalogue::RecentList() const {
    std::vector<int> recent;
    for (int k = 1; k <= RecentCount; ++k)
        recent.push_back(
            platform::IniReadInt(settingsIni_, "ProFiles", QStringLiteral("Recent_%1").arg(k), -1));
    return recent;
}

void TProfileCatalogue::RebuildPage(int page) {
    if (page < 0 || page >= static_cast<int>(pages_.size()))
        return;
    // Custom or recent profiles come first, then the shipped ones of this category in table order.
    std::vector<int> order;
    if (page == 0)
        for (int i = catalogueLast_ + 1; i < Count(); ++i)
            order.push_back(i);
    // Slot order is kept, newest first; empty slots and profiles that are gone take no place on
    // the page.
    if (page == 1)
        for (int r : RecentList())
            if (r != -1 && IsValid(r))
                order.push_back(r);
    for (int i = 0; i <= catalogueLast_; ++i)
        if (table_[i].categoryid == page)
            order.push_back(i);

    // Rebuilt from nothing each time, so calling this again does not double the icons.
    std::vector<TIconSprite>& sprites = pages_[page].Sprites;
    sprites.clear();
    int x = kFirstX;
    int y = kFirstY;
    for (int index : order) {
        TIconSprite s;
        s.ProfileIndex = index;
        s.Icon = table_[index].Icon;
        s.Caption = table_[index].Name;
        s.X = x;
        s.Y = y;
        sprites.push_back(s);
        x += kStepX;
        if (x > kRowEnd) {
            x = kNextRowX;
            y += kStepY;
        }
    }
}

bool TProfileCatalogue::UseProfile(int index) {
    // Choosing the current profile again changes nothing, so neither the file nor the recent list
    // is touched.
    if (!IsValid(index) || index == currentProfile_)
        return false;
    currentProfile_ = index;
    // Read before the write below, which overwrites the slots this list comes from.
    const std::vector<int> recent = RecentList();
    // With 5, 3, 8 stored and 3 chosen, the slots become 3, 5, -1, 8: each entry moves down one
    // and the old 3 turns into the hole. The entry in the last slot drops out.
    QStringList keys{QStringLiteral("Default"), QStringLiteral("Recent_1")};
    QStringList values{QString::number(index), QString::number(index)};
    // An earlier occurrence becomes a hole; the other entries keep their slots.
    for (int k = 1; k < RecentCount; ++k) {
        keys << QStringLiteral("Recent_%1").arg(k + 1);
        values << QString::number(recent[k - 1] == index ? -1 : recent[k - 1]);
    }
    platform::IniWriteSection(settingsIni_, "ProFiles", keys, values);
    // Comes after the write, because the page reads the recent list back from the file.
    RebuildPage(1);
    return true;
}

// Changes the task only when index is valid. error may be null when the caller wants no message.
bool TProfileCatalogue::ApplyProfile(int index, TTask& task, QString* error) const {
    if (!IsValid(index)) {
        if (error)
            *error = QStringLiteral("The chosen profile does not exist. Please choose another profile.");
        return false;
    }
    const TProfile& f = table_[index];
    task.ProfileIndex = index;
    task.ProfileName = f.Name;
    task.OutFormatName = f.Title;
    // Copies only the TOutputSettings part of the profile; the lists of choices stay in the
    // catalogue.
    task.Out = f;
    return true;
}

// Stores the task's present output values, with the user's changes, as the newest custom profile.
// The file is written first and the table rebuilt from it afterwards.
bool TProfileCatalogue::SaveCustomProfile(const QString& name, const TTask& task, QString* error) {
    if (!IsValid(task.ProfileIndex)) {
        if (error)
            *error =
                QStringLiteral("The profile of this item does not exist any more, so its settings cannot be "
                               "saved. Please choose a profile first.");
        return false;
    }
    // A profile saved from a custom one keeps the custom one's shipped base, so it still has its
    // container after a restart.
    const int base = BaseOf(task.ProfileIndex);

    TSavedProfile saved;
    static_cast<TOutputSettings&>(saved) = task.Out;
    saved.Index = base;
    saved.Name = name;
    // Category 0 is the "Custom" page.
    saved.categoryid = 0;
    saved.Icon = table_[base].Icon;

    // Nothing in memory has changed yet, so a failed write leaves this run's profiles as they
    // were.
    if (!ShiftAndWriteSaved(userIni_, saved)) {
        if (error)
            *error = QStringLiteral("The profile could not be saved: %1 cannot be written.").arg(userIni_);
        return false;
    }

    // Read back what the file now holds, so this run sees exactly what the next start will.
    table_.resize(catalogueLast_ + 1);
    // Must be emptied along with the custom part of the table, or BaseOf would pair the reloaded
    // profiles with old bases.
    customBase_.clear();
    // Loading again would repeat the warnings about left-out profiles, so the earlier list is put
    // back afterwards.
    const QStringList warnings = warnings_;
    LoadCustomProfiles();
    warnings_ = warnings;
    RebuildPage(0);
    return true;
}
