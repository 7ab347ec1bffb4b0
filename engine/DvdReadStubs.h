// Run-time bindings of libdvdread: one typed pointer per function the DVD reader calls.
// Call them as ff::name(...); nothing links against the library itself.
#pragma once

#include <dvdread/dvd_reader.h>

#include "StubSupport.h"

// X(name) for required functions, O(name) for optional ones (tested against nullptr before use).
#define RAVEL_DVDREAD_FUNCTIONS(X, O)                                                                        \
    X(DVDOpen2)                                                                                              \
    X(DVDClose)                                                                                              \
    X(DVDOpenFile)                                                                                           \
    X(DVDCloseFile)                                                                                          \
    X(DVDReadBlocks)                                                                                         \
    X(DVDFileSeek)                                                                                           \
    X(DVDReadBytes)                                                                                          \
    X(DVDFileSize)                                                                                           \
    X(DVDFileStat)                                                                                           \
    X(DVDUDFVolumeInfo)                                                                                      \
    X(DVDISOVolumeInfo)

namespace ff {
RAVEL_DVDREAD_FUNCTIONS(RAVEL_DECLARE_FN, RAVEL_DECLARE_FN)

namespace stubs {
void BindDvdRead(const std::string& libraryFileName, void* handle);
void UnbindDvdRead();
} // namespace stubs
} // namespace ff
