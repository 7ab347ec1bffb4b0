/*
 * Turns the command line into a TCliOptions and holds the usage text. ParseCliOptions goes through
 * the arguments once from left to right, separates a value attached to an option from its name,
 * and hands the value to a small reader that checks it and stores it only when it is valid. For
 * most output settings -1 means "auto", which differs from an optional left unset because the
 * option was not given. Checks that involve two options wait until every argument has been read.
 */
#include "CliOptions.h"

#include <QRegularExpression>
#include <cmath>

#include "core/NumberText.h"

namespace {

// Ignores case but not surrounding spaces, so "AUTO" matches and " auto" does not.
bool IsAuto(const QString& v) {
    return v.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
}

// An integer within [low, high]; "auto" gives -1 when allowed.
bool ReadInt(const QString& v, int low, int high, bool autoAllowed, int& out) {
    // The callers that allow "auto" use a lower bound of 0 or 1, so -1 cannot be confused with a
    // number that was typed.
    if (autoAllowed && IsAuto(v)) {
        out = -1;
        return true;
    }
    bool ok = false;
    const int n = v.toInt(&ok);
    // Text that is no number, or one too large for an int, clears ok. On failure out keeps its old
    // value, so a default already stored there survives.
    if (!ok || n < low || n > high)
        return false;
    out = n;
    return true;
}

// A rate in kbit/s ("128", "12.2") as bit/s; "auto" gives -1.
bool ReadKbit(const QString& v, qint64& out) {
    if (IsAuto(v)) {
        out = -1;
        return true;
    }
    QString t = v;
    // Drops a single trailing k, so "128k" and "128" mean the same; "128kk" still ends in a letter
    // and fails the conversion.
    if (t.endsWith(QLatin1Char('k'), Qt::CaseInsensitive))
        t.chop(1);
    bool ok = false;
    const double k = t.toDouble(&ok);
    // Written as !(k > 0) so that NaN is refused along with zero and negative numbers, since every
    // comparison with NaN is false. Infinity fails the upper limit.
    if (!ok || !(k > 0) || k > 1000000)
        return false;
    // Rounds to whole bits, so "12.2" becomes 12200 even if the product lands slightly beside it.
    out = qRound64(k * 1000);
    return true;
}

// Reads "1280x720" or "1280*720" into width and height, which are set together or not at all. Both
// "auto" and "source" store -1 in each.
bool ReadSize(const QString& v, std::optional<int>& w, std::optional<int>& h) {
    if (IsAuto(v) || v.compare(QLatin1String("source"), Qt::CaseInsensitive) == 0) {
        w = h = -1;
        return true;
    }
    // Static, so the pattern is compiled once. Five digits at most means the toInt calls below
    // cannot overflow; the real limits are checked after them.
    static const QRegularExpression size(QStringLiteral("^(\\d{1,5})[x*X](\\d{1,5})$"));
    const auto m = size.match(v);
    if (!m.hasMatch())
        return false;
    const int a = m.captured(1).toInt(), b = m.captured(2).toInt();
    if (a < 2 || b < 2 || a > 16384 || b > 16384)
        return false;
    w = a;
    h = b;
    return true;
}

// Splits START-END at its single dash. "1:00-" gives a start and an open end, "-30" runs from 0 to
// the given end, and a lone "-" is refused because both sides are empty.
bool ReadTrim(const QString& v, TCliOptions& o) {
    const int dash = v.indexOf(QLatin1Char('-'));
    // A second dash makes the split ambiguous, so negative times are refused here too.
    if (dash < 0 || v.indexOf(QLatin1Char('-'), dash + 1) >= 0)
        return false;
    const QString a = v.left(dash).trimmed(), b = v.mid(dash + 1).trimmed();
    if (a.isEmpty() && b.isEmpty())
        return false;
    const qint64 start = a.isEmpty() ? 0 : ParseTimeUs(a);
    // Here -1 stands for an open end, while a negative result from ParseTimeUs means unreadable
    // text. The next test tells them apart by whether b was empty, and also refuses a span of zero
    // or negative length.
    const qint64 end = b.isEmpty() ? -1 : ParseTimeUs(b);
    if (start < 0 || (!b.isEmpty() && end < 0) || (end >= 0 && end <= start))
        return false;
    // Nothing is stored until every check has passed, so a bad value leaves an earlier trim as it
    // was.
    o.trimStartUs = start;
    // An open end must clear what an earlier --trim stored: "--trim 0-30 --trim 10-" has to end up
    // with no end at all.
    if (end >= 0)
        o.trimEndUs = end;
    else
        o.trimEndUs.reset();
    return true;
}

// The name of a codec's encoder, or "auto".
bool ReadName(const QString& v, std::optional<QString>& out) {
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9_.-]{1,64}$"));
    if (IsAuto(v)) {
        // The text form of the -1 that the numeric settings use for "auto".
        out = QStringLiteral("-1");
        return true;
    }
    // Checks only the characters and the length; whether such an encoder exists is not decided
    // here.
    if (!name.match(v).hasMatch())
        return false;
    out = v;
    return true;
}

} // namespace

// The ranges and words named in this text are checked separately in ParseCliOptions, so a change
// to an option has to be made in both places.
QString CliUsage() {
    return QStringLiteral(
        "Usage: ravelstone-cli [OPTIONS] FILE...\n"
        "Converts files with a profile of the converter's catalogue, the way its window does.\n"
        "\n"
        "  --list-profiles        list the profiles: number, page, title, name, container, encoders\n"
        "  -p, --profile P        the profile by number, name or title (a title names its first\n"
        "                         profile); custom profiles by their name; default: the window's\n"
        "  -o, --output DIR       the output folder (made when missing); default: the window's\n"
        "  -j, --jobs N           convert N files at once (default: the window's setting)\n"
        "      --merge            join every file into one output, \"Merge Item 1\"\n"
        "      --chunks auto|off|N cut one long file into N pieces encoded at the same time and\n"
        "                         joined without a seam (default: the window's setting, auto)\n"
        "      --piece K|audio    with --chunks N: encode only piece K (1..N) or the audio into\n"
        "                         the working folder and join nothing; a later run with the same\n"
        "                         options and no --piece encodes what is missing and joins\n"
        "      --work DIR         the pieces' working folder (default: in the data folder)\n"
        "      --json             one JSON object per line for every event, nothing else\n"
        "  -quiet, --quiet        print nothing but errors\n"
        "\n"
        "The output settings (auto: the source's value or the encoder's choice):\n"
        "      --size WxH|auto    picture size, e.g. 1280x720\n"
        "      --vbitrate KBPS    video bit rate in kbit/s\n"
        "      --abitrate KBPS    audio bit rate in kbit/s\n"
        "      --fps RATE         frame rate\n"
        "      --channels 1|2|6   audio channels\n"
        "      --vencoder NAME    video encoder (libx264, mpeg4, ...)\n"
        "      --aencoder NAME    audio encoder (aac, libmp3lame, ...)\n"
        "      --volume N         audio level 0..1024, 256 leaves it as it is\n"
        "      --deinterlace      deinterlace the picture\n"
        "      --trim START-END   convert only that span; times as seconds or [h:]m:s, either\n"
        "                         side may be left out (\"1:00-\", \"-30\")\n"
        "      --audio-track N    the source's N-th audio track (1 is the first)\n"
        "      --subtitle FILE    draw a subtitle file (.srt, .ass) into the picture\n"
        "      --quality Q|off    constant quality on the encoder's scale instead of the bit rate\n"
        "                         (x264/x265/VP8/VP9 CRF, MPEG-4 and Theora q)\n"
        "      --aquality Q|off   Vorbis quality 0..10 instead of the audio bit rate\n"
        "      --two-pass         encode the picture in two passes at the bit rate\n"
        "      --speed NAME       encoder speed: an x264/x265 preset (ultrafast ... veryslow) or\n"
        "                         a VP8/VP9 speed (realtime, faster, fast, medium, slow, best)\n"
        "      --all-audio        keep every audio track of the source\n"
        "      --audio-copy       keep the source's audio unchanged where the container takes it\n"
        "      --soft-subs        put the source's subtitle track (--subtitle-track N) in as a track\n"
        "      --subtitle-track N the source's N-th subtitle track (1 is the first)\n"
        "      --no-chapters      leave the source's chapters out\n"
        "\n"
        "Outputs are named as the window names them and never overwrite a file: a taken name\n"
        "gets \"_(new_N)\". Several copies may write into one folder at the same time.\n"
        "Exit status: 0 when every file was converted, 1 when one failed, 2 for a bad command line.\n");
}

// Fills o as it goes and does not reset it first: start with a fresh object, and do not use its
// contents after Error, as the options before the bad one are already stored. The error text is
// set only for Error. When a setting is repeated the last one wins, while files add up.
TCliParse ParseCliOptions(const QStringList& args, TCliOptions& o, QString& error) {
    bool optionsEnd = false;
    // The value lambda also advances i when it takes the following argument, so that argument is
    // not read again as an option or a file.
    for (int i = 0; i < args.size(); ++i) {
        QString a = args[i];
        // A lone "-" counts as a file. This test comes before the one for "--", so after the first
        // "--" even a second one is a file name.
        if (optionsEnd || a == QLatin1String("-") || !a.startsWith(QLatin1Char('-'))) {
            o.files << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnd = true;
            continue;
        }
        // Must stay ahead of the splitting below, which would read "-quiet" as the option "-q"
        // with the value "uiet".
        if (a == QLatin1String("-quiet") || a == QLatin1String("--quiet")) {
            o.quiet = true;
            continue;
        }
        // "--name=value", "-jN", "-pNAME", "-oDIR" carry their value.
        QString inlineValue;
        bool hasInline = false;
        if (a.startsWith(QLatin1String("--"))) {
            const int eq = a.indexOf(QLatin1Char('='));
            // Splits at the first equals sign only, so "--profile=a=b" gives the value "a=b". An
            // empty value, as in "--output=", still counts as given and is left to the option's
            // own check.
            if (eq > 0) {
                inlineValue = a.mid(eq + 1);
                a = a.left(eq);
                hasInline = true;
            }
        } else if (a.size() > 2) {
            // A short option is one letter and the rest is its value: "-j4" becomes "-j" and "4".
            inlineValue = a.mid(2);
            a = a.left(2);
            hasInline = true;
        }
        // Fetches the option's value, attached or from the next argument. Clearing hasInline marks
        // the attached value as used, which the check at the end of the loop relies on.
        auto value = [&](QString& out) {
            if (hasInline) {
                out = inlineValue;
                hasInline = false;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = QStringLiteral("option %1 needs a value").arg(a);
                return false;
            }
            // Taken even when it starts with a dash, which is what makes "--trim -30" work.
            out = args[++i];
            return true;
        };
        // Stores the message and returns Error, so a branch can refuse a value in one statement.
        // Passing all three texts in one arg call keeps a "%1" typed by the user from being
        // replaced in turn.
        auto bad = [&](const QString& v, const char* what) {
            error = QStringLiteral("%1 %2: %3").arg(a, v, QLatin1String(what));
            return TCliParse::Error;
        };
        // For options that are plain switches: refuses an attached value, as in "--merge=yes".
        auto flag = [&] {
            if (hasInline) {
                error = QStringLiteral("option %1 takes no value").arg(a);
                return false;
            }
            return true;
        };

        QString v;
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            // Ends the parse at once, so later arguments are not checked; a mistake before it has
            // already returned Error.
            return TCliParse::Help;
        } else if (a == QLatin1String("--version")) {
            return TCliParse::Version;
        } else if (a == QLatin1String("--list-profiles")) {
            if (!flag())
                return TCliParse::Error;
            o.listProfiles = true;
        } else if (a == QLatin1String("--merge")) {
            if (!flag())
                return TCliParse::Error;
            o.merge = true;
        } else if (a == QLatin1String("--json")) {
            if (!flag())
                return TCliParse::Error;
            o.json = true;
        } else if (a == QLatin1String("--deinterlace")) {
            if (!flag())
                return TCliParse::Error;
            o.deinterlace = true;
        } else if (a == QLatin1String("-p") || a == QLatin1String("--profile")) {
            if (!value(v))
                return TCliParse::Error;
            if (v.trimmed().isEmpty())
                return bad(v, "the profile has no name");
            o.profile = v.trimmed();
        } else if (a == QLatin1String("-o") || a == QLatin1String("--output")) {
            if (!value(v))
                return TCliParse::Error;
            if (v.isEmpty())
                return bad(v, "the folder has no name");
            o.outputFolder = v;
        } else if (a == QLatin1String("-j") || a == QLatin1String("--jobs")) {
            if (!value(v))
                return TCliParse::Error;
            if (!ReadInt(v, 1, 64, false, o.jobs))
                return bad(v, "expected a number of tasks from 1 to 64");
        } else if (a == QLatin1String("--chunks")) {
            if (!value(v))
                return TCliParse::Error;
            // Stored as 0 for auto, 1 for off and otherwise the number of pieces. The number 1 is
            // refused because that case is written "off"; both words must be in lower case here.
            int n = 0;
            if (v == QLatin1String("auto"))
                o.chunks = 0;
            else if (v == QLatin1String("off"))
                o.chunks = 1;
            else if (ReadInt(v, 2, 256, false, n))
                o.chunks = n;
            else
                return bad(v, "expected auto, off or a number of pieces from 2 to 256");
        } else if (a == QLatin1String("--piece")) {
            if (!value(v))
                return TCliParse::Error;
            // Stored counting from zero, with -1 for the audio: "--piece 3" gives 2. Whether the
            // piece exists is checked after the loop, since --chunks may come later.
            int n = 0;
            if (v == QLatin1String("audio"))
                o.piece = -1;
            else if (ReadInt(v, 1, 256, false, n))
                o.piece = n - 1;
            else
                return bad(v, "expected audio or a piece number from 1");
        } else if (a == QLatin1String("--work")) {
            if (!value(v))
                return TCliParse::Error;
            if (v.isEmpty())
                return bad(v, "the folder has no name");
            o.workFolder = v;
        } else if (a == QLatin1String("--size")) {
            if (!value(v))
                return TCliParse::Error;
            if (!ReadSize(v, o.width, o.height))
                return bad(v, "expected WIDTHxHEIGHT (2..16384) or auto");
        } else if (a == QLatin1String("--vbitrate") || a == QLatin1String("--abitrate")) {
            if (!value(v))
                return TCliParse::Error;
            // Both bit rates share this branch; the value is read first and then assigned to
            // whichever field the option names.
            qint64 rate = 0;
            if (!ReadKbit(v, rate))
                return bad(v, "expected a bit rate in kbit/s or auto");
            (a == QLatin1String("--vbitrate") ? o.videoBitrate : o.audioBitrate) = rate;
        } else if (a == QLatin1String("--fps")) {
            if (!value(v))
                return TCliParse::Error;
            bool ok = false;
            // Converted before the test for "auto", which simply leaves ok false. NaN and infinity
            // fail the range test below.
            const double r = v.toDouble(&ok);
            if (IsAuto(v))
                o.frameRate = -1.0;
            else if (ok && r > 0 && r <= 240)
                o.frameRate = r;
            else
                return bad(v, "expected a frame rate above 0 and up to 240, or auto");
        } else if (a == QLatin1String("--channels")) {
            if (!value(v))
                return TCliParse::Error;
            int c = 0;
            // The range alone would let 3, 4 and 5 through, so the second test removes them.
            // "auto" arrives as -1 and passes, as it is not above 2.
            if (!ReadInt(v, 1, 6, true, c) || (c > 2 && c != 6))
                return bad(v, "expected 1, 2, 6 or auto");
            o.channels = c;
        } else if (a == QLatin1String("--vencoder") || a == QLatin1String("--aencoder")) {
            if (!value(v))
                return TCliParse::Error;
            if (!ReadName(v, a == QLatin1String("--vencoder") ? o.videoEncoder : o.audioEncoder))
                return bad(v, "expected an encoder name or auto");
        } else if (a == QLatin1String("--volume")) {
            if (!value(v))
                return TCliParse::Error;
            int n = 0;
            if (!ReadInt(v, 0, 1024, true, n))
                return bad(v, "expected a level from 0 to 1024 (256 leaves it) or auto");
            o.volume = n;
        } else if (a == QLatin1String("--trim")) {
            if (!value(v))
                return TCliParse::Error;
            if (!ReadTrim(v, o))
                return bad(v, "expected START-END with START before END (seconds or [h:]m:s)");
        } else if (a == QLatin1String("--audio-track")) {
            if (!value(v))
                return TCliParse::Error;
            int n = 0;
            if (!ReadInt(v, 1, 999, false, n))
                return bad(v, "expected a track number, 1 for the first");
            o.audioTrack = n;
        } else if (a == QLatin1String("--subtitle")) {
            if (!value(v))
                return TCliParse::Error;
            if (v.isEmpty())
                return bad(v, "the file has no name");
            o.subtitle = v;
        } else if (a == QLatin1String("--quality")) {
            if (!value(v))
                return TCliParse::Error;
            int q = -1;
            // "off" skips ReadInt and leaves q at -1, the same value that "auto" stores. The limit
            // of 63 covers the widest scale; a narrower one is not enforced here.
            if (v != QLatin1String("off") && !ReadInt(v, 0, 63, true, q))
                return bad(v, "expected a quality value of the encoder's scale (e.g. 23) or off");
            o.quality = q;
        } else if (a == QLatin1String("--aquality")) {
            if (!value(v))
                return TCliParse::Error;
            int q = -1;
            if (v != QLatin1String("off") && !ReadInt(v, 0, 10, true, q))
                return bad(v, "expected a Vorbis quality from 0 to 10, or off");
            o.audioQuality = q;
        } else if (a == QLatin1String("--speed")) {
            if (!value(v))
                return TCliParse::Error;
            if (v.isEmpty())
                return bad(v, "expected a speed name");
            // Any name that is not empty is accepted, without comparing it with the speeds in the
            // usage text.
            o.speed = v;
        } else if (a == QLatin1String("--subtitle-track")) {
            if (!value(v))
                return TCliParse::Error;
            int n = 0;
            if (!ReadInt(v, 1, 999, false, n))
                return bad(v, "expected a track number, 1 for the first");
            o.subtitleTrack = n;
        } else if (a == QLatin1String("--two-pass") || a == QLatin1String("--all-audio") ||
                   a == QLatin1String("--audio-copy") || a == QLatin1String("--soft-subs") ||
                   a == QLatin1String("--no-chapters")) {
            if (!flag())
                return TCliParse::Error;
            // Picks the field to switch on by reference. The last arm has no test of its own and
            // takes whatever is left, so a name added to the condition above needs its own arm
            // here or it would set noChapters.
            bool& on = a == QLatin1String("--two-pass")     ? o.twoPass
                       : a == QLatin1String("--all-audio")  ? o.allAudio
                       : a == QLatin1String("--audio-copy") ? o.audioCopy
                       : a == QLatin1String("--soft-subs")  ? o.softSubs
                                                            : o.noChapters;
            on = true;
        } else {
            // Shows the argument as it was typed, because a may have lost its attached value by
            // now.
            error = QStringLiteral("unknown option %1").arg(args[i]);
            return TCliParse::Error;
        }
        // Catches an attached value that a branch neither took through value nor refused through
        // flag, so that a newly added option cannot drop one silently.
        if (hasInline) {
            error = QStringLiteral("option %1 takes no value").arg(a);
            return TCliParse::Error;
        }
    }
    // Done after the loop because the two options may come in either order. Auto (0) and off (1)
    // give no fixed number of pieces and are refused. With "--chunks 4", "--piece 4" is stored as
    // 3 and passes, "--piece 5" as 4 and fails; the audio's -1 is below any count.
    if (o.piece && (!o.chunks || *o.chunks <= 1 || *o.piece >= *o.chunks)) {
        error = QStringLiteral("--piece needs --chunks N with the piece from 1 to N");
        return TCliParse::Error;
    }
    // Run means only that the arguments could be read: the list of files may still be empty, and
    // listProfiles may be set.
    return TCliParse::Run;
}
