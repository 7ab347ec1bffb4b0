// What the maker's update file says, read without any network: its first line is the newest
// version; the text up to "<download>" is the message, in which "<link>" introduces the
// download address. The file comes from outside: every part is checked.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct TUpdateNotice {
    QString Version;          // the first line, trimmed
    bool HasDownload = false; // the "<download>" marker is there
    QString Message;
    QString Link;        // an http or https address with a host, or empty
    QString RefusedLink; // an address of another kind, which is not offered
};

TUpdateNotice ParseUpdateFile(const QByteArray& body);

// A version as dot-separated integers ("7.10" is 7, 10); a text that is not one counts as 1.
QList<int> VersionNumbers(const QString& text);
// Negative, 0 or positive as a is older than, the same as or newer than b (missing parts are 0).
int CompareVersions(const QString& a, const QString& b);

// The host of an address as the windows show it ("www.example.com", with a port when one is given).
QString LinkHost(const QString& link);
