// Where the program and the user's files live. Every folder ends in "/".
#pragma once

#include <QString>

namespace platform {

// The folder holding the running executable (format.dat, pictures, Data/ beside it).
QString ProgramFolder();
// Tests and tools that run outside the program folder name it here (ends in "/"); empty
// returns to the executable's folder.
void SetProgramFolder(const QString& folder);

// Documents + "Tarnwick/Ravelstone/"; the program folder when that cannot be created.
// Creating the sub-folders on first start is the start-up's job.
QString DataFolder();

// Documents + "Tarnwick/Ravelstone/", nothing created: lets start-up tell a first start.
QString DocumentsDataFolder();

} // namespace platform
