// Run-time bindings of libc: one typed pointer per function the engine calls.
// Call them as ff::name(...); nothing links against the library itself.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "StubSupport.h"

// X(name) for required functions, O(name) for optional ones (tested against nullptr before use).
#define RAVEL_C_FUNCTIONS(X, O) \
    X(atoi) \
    X(fclose) \
    X(ferror) \
    X(fopen) \
    X(fprintf) \
    X(fread) \
    X(fseek) \
    X(ftell) \
    X(fwrite) \
    X(snprintf) \
    X(sscanf) \
    X(strcmp) \
    X(strcspn) \
    X(strncmp) \
    X(strtod) \
    X(strtok) \
    X(strtol) \
    X(vsnprintf) \
    X(vsprintf)

namespace ff {
RAVEL_C_FUNCTIONS(RAVEL_DECLARE_FN, RAVEL_DECLARE_FN)

namespace stubs {
void BindMyUtil(const std::string& libraryFileName, void* handle);
void UnbindMyUtil();
} // namespace stubs
} // namespace ff
