// The profile pictures: for every profile of the catalogue its 82x107 menu icon and its
// information-panel picture, and the small icon of every category page. Device kinds are
// drawn as plain silhouettes, formats as badges; nothing shows a maker's mark.
#pragma once

#include <QString>

// Reads the catalogue at formatDatPath and writes the pictures under outDir (the program
// folder, ending in "/"): Format/<Icon>.png, Format/Menu/<Icon>.png, Format/Category/<n>.png.
// Returns false with a message on stderr when the catalogue cannot be read or a file written.
bool DrawProfileArt(const QString& formatDatPath, const QString& outDir);
