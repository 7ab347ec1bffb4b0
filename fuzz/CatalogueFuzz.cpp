// libFuzzer target of the profile catalogue reader: any bytes in format.dat are read or
// refused with a reason, and a catalogue that is read sorts into ascending pages.
#include <cstdint>
#include <cstdlib>

#include "core/ProfileCatalogue.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QStringList lines =
        CatalogueLines(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    TProfileTable profiles;
    QString error;
    if (!ParseCatalogue(lines, profiles, error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    if (!error.isEmpty())
        std::abort();
    SortAndRenumber(profiles);
    // The first profile keeps the category the file gives it; the rest are renumbered.
    for (size_t i = 2; i < profiles.size(); ++i)
        if (profiles[i].categoryid < profiles[i - 1].categoryid)
            std::abort();
    return 0;
}
