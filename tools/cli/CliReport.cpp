/*
 * Turns the state in TCliJob into text, one line per happening, in the form the mode asks for.
 * Started, Progress, Ended and Note report single happenings, while Tick draws the terminal's
 * status block and Summary closes the run. The block is shared state: drawnLines_ remembers its
 * height, and terminal text has to go through ClearDrawn first or it would land below stale lines.
 * Quiet mode bypasses out_ and writes failures to stderr.
 */
#include "CliReport.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

namespace {

// Whole percent, rounded down: 45 s of 180 s gives 25. A finished job is 100 even if its length
// was never known; an unknown length gives 0 and avoids the division. The clamp covers a position
// beyond the expected end.
int Percent(const TCliJob& j) {
    if (j.State == TCliJob::Done)
        return 100;
    if (j.TotalUs <= 0)
        return 0;
    return int(std::clamp<qint64>(j.PosUs * 100 / j.TotalUs, 0, 100));
}

// Rounds to the nearest second, so 3725.6 becomes 3726 and prints as 01:02:06. A negative value,
// as RemainingSeconds returns for unknown, prints as dashes.
QString Hms(double seconds) {
    if (seconds < 0)
        return QStringLiteral("--:--:--");
    const qint64 s = qint64(seconds + 0.5);
    return QString::asprintf("%.2d:%.2d:%.2d", int(s / 3600), int(s / 60 % 60), int(s % 60));
}

QString Name(const QString& path) {
    return QFileInfo(path).fileName();
}

QString Compact(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

// Assumes the rest goes at the average speed so far: 30 s spent on 25% leaves 30 / 25 * 75 = 90 s.
// At 0% there is nothing to divide by, so the answer stays unknown.
double RemainingSeconds(const TCliJob& j) {
    const int p = Percent(j);
    if (j.State != TCliJob::Running || !j.Clock.isValid() || p <= 0)
        return -1;
    const double elapsed = j.Clock.elapsed() / 1000.0;
    return elapsed / p * (100 - p);
}

// Flushed per line, so a program reading through a pipe gets it at once instead of when the buffer
// fills.
void TCliReport::Line(const QString& text) {
    std::fprintf(out_, "%s\n", text.toLocal8Bit().constData());
    std::fflush(out_);
}

void TCliReport::Event(const QString& json) {
    Line(json);
}

// Relies on the cursor standing just below the block, where Tick leaves it. Zeroing the count
// makes a second call harmless.
void TCliReport::ClearDrawn() {
    if (mode_ != Terminal || drawnLines_ == 0)
        return;
    // Up to the first drawn line, then clear everything below.
    std::fprintf(out_, "\x1b[%dA\r\x1b[J", drawnLines_);
    drawnLines_ = 0;
}

void TCliReport::Note(const QString& text) {
    if (mode_ == Quiet)
        return;
    if (mode_ == Json) {
        Event(Compact({{"event", "message"}, {"text", text}}));
        return;
    }
    ClearDrawn();
    Line(text);
}

void TCliReport::Started(const TCliJob& j) {
    if (mode_ == Quiet)
        return;
    if (mode_ == Json) {
        Event(Compact({{"event", "start"}, {"task", j.Index}, {"source", j.Source}, {"output", j.Output}}));
        return;
    }
    if (mode_ == Plain)
        Line(QStringLiteral("[%1] %2 -> %3").arg(j.Index + 1).arg(j.Source, j.Output));
}

void TCliReport::Progress(TCliJob& j) {
    const int p = Percent(j);
    if (mode_ == Json) {
        QJsonObject o{{"event", "progress"},
                      {"task", j.Index},
                      {"percent", p},
                      {"position", j.PosUs / 1e6},
                      {"duration", j.TotalUs / 1e6}};
        const double r = RemainingSeconds(j);
        // An unknown remaining time leaves the key out rather than sending -1.
        if (r >= 0)
            o.insert("remaining", std::round(r * 10) / 10);
        Event(Compact(o));
        return;
    }
    // Plain lines every quarter, so a log shows that work goes on without filling up.
    if (mode_ == Plain && p / 25 > j.LastPlainStep && p < 100) {
        // Storing the step reached, not the next one, makes a jump from 10% to 80% print one line
        // (step 3) instead of three.
        j.LastPlainStep = p / 25;
        Line(QStringLiteral("[%1] %2%  remaining %3").arg(j.Index + 1).arg(p).arg(Hms(RemainingSeconds(j))));
    }
}

void TCliReport::Ended(const TCliJob& j) {
    const bool ok = j.State == TCliJob::Done;
    if (mode_ == Quiet) {
        if (!ok)
            std::fprintf(stderr, "%s: %s\n", qPrintable(j.Source), qPrintable(j.Error));
        return;
    }
    if (mode_ == Json) {
        QJsonObject o{{"event", ok ? "done" : "failed"}, {"task", j.Index}, {"source", j.Source}};
        if (!j.Output.isEmpty() && ok)
            o.insert("output", j.Output);
        if (!ok)
            o.insert("error", j.Error);
        Event(Compact(o));
        return;
    }
    ClearDrawn();
    if (ok)
        Line(QStringLiteral("[%1] done: %2").arg(j.Index + 1).arg(j.Output));
    else
        Line(QStringLiteral("[%1] failed: %2: %3").arg(j.Index + 1).arg(j.Source, j.Error));
}

void TCliReport::Tick(const std::vector<TCliJob*>& jobs, bool force) {
    if (mode_ != Terminal)
        return;
    if (!force && sinceDraw_.isValid() && sinceDraw_.elapsed() < 250)
        return;
    sinceDraw_.start();
    ClearDrawn();
    qint64 pos = 0, total = 0;
    int done = 0, failed = 0, running = 0;
    for (const TCliJob* j : jobs) {
        // At least 1 µs per job, so a job of unknown length still counts and the sum is not zero
        // while there are jobs.
        const qint64 t = std::max<qint64>(j->TotalUs, 1);
        total += t;
        // A failed job counts in full as well, otherwise the total could not reach 100% after a
        // failure.
        if (j->State == TCliJob::Done || j->State == TCliJob::Failed)
            pos += t;
        else
            pos += std::min(j->PosUs, t);
        done += j->State == TCliJob::Done;
        failed += j->State == TCliJob::Failed;
        if (j->State != TCliJob::Running)
            continue;
        ++running;
        std::fprintf(out_, "\x1b[2K  %3d%%  %s  %s\n", Percent(*j), qPrintable(Hms(RemainingSeconds(*j))),
                     Name(j->Output).toLocal8Bit().constData());
    }
    const int percent = total > 0 ? int(pos * 100 / total) : 0;
    std::fprintf(out_, "\x1b[2K  total %d%%: %d of %d done%s, %d running\n", percent, done, int(jobs.size()),
                 failed ? qPrintable(QStringLiteral(", %1 failed").arg(failed)) : "", running);
    std::fflush(out_);
    // The running lines plus the total line; ClearDrawn moves up by this number, so it must match
    // what was printed above.
    drawnLines_ = running + 1;
}

void TCliReport::Summary(const std::vector<TCliJob*>& jobs) {
    int done = 0, failed = 0;
    for (const TCliJob* j : jobs) {
        done += j->State == TCliJob::Done;
        // Unlike in Tick, a job still waiting or running at the end counts as failed here.
        failed += j->State != TCliJob::Done;
    }
    if (mode_ == Quiet)
        return;
    if (mode_ == Json) {
        Event(Compact({{"event", "end"}, {"done", done}, {"failed", failed}}));
        return;
    }
    ClearDrawn();
    Line(QStringLiteral("%1 of %2 converted%3")
             .arg(done)
             .arg(jobs.size())
             .arg(failed ? QStringLiteral(", %1 failed").arg(failed) : QString()));
}
