// The maker's web addresses: settings of "Web.ini" in the program folder, section Links
// (Home, Product, Guide, ChangeLog, UpdateLog, NoUpdates, Support, SupportMail, Facebook,
// Twitter, Uninstall, UpdateHost, LinkServiceYouTube, LinkServiceOther).
#pragma once

#include <QString>

// The address under key, empty when the file or key is missing.
QString WebLink(const QString& key);
// Opens the address under key with the desktop's default handler; false when there is none.
bool OpenWebLink(const QString& key);
// Tests read another file; an empty name returns to the program folder's.
void SetWebLinksFile(const QString& file);
