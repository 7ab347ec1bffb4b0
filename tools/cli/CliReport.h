// What ravelstone-cli tells while it works: on a terminal one line per running task with its
// percent and remaining time and a total line, redrawn in place; elsewhere plain lines; with
// --json one JSON object per line for every event; quiet only the failures, on stderr.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <vector>

// One file's conversion as the report shows it.
struct TCliJob {
    enum TState { Waiting, Running, Done, Failed };
    int Index = 0;  // position among the files, from 0; the join of --merge comes last
    QString Source; // what is converted (the joined parts for the join)
    QString Output; // the file written, once named
    TState State = Waiting;
    QString Error;
    qint64 PosUs = 0;
    qint64 TotalUs = 0;  // what the output will last
    QElapsedTimer Clock; // from the first progress
    int LastPlainStep = 0;
};

class TCliReport {
public:
    enum TMode { Terminal, Plain, Json, Quiet };
    TCliReport(TMode mode, std::FILE* out) : mode_(mode), out_(out) {}

    TMode Mode() const { return mode_; }

    void Started(const TCliJob& job);
    void Progress(TCliJob& job);
    void Ended(const TCliJob& job);
    // Redraws the terminal's lines (at most a few times a second).
    void Tick(const std::vector<TCliJob*>& jobs, bool force = false);
    // The closing line (terminal and plain) or event (json).
    void Summary(const std::vector<TCliJob*>& jobs);
    // A remark that belongs to no task (json: a "message" event).
    void Note(const QString& text);

private:
    void Line(const QString& text);
    void Event(const QString& json);
    void ClearDrawn();

    TMode mode_;
    std::FILE* out_;
    int drawnLines_ = 0;
    QElapsedTimer sinceDraw_;
};

// Remaining seconds of a job from its progress and the time it has run; -1 when unknown.
double RemainingSeconds(const TCliJob& job);
