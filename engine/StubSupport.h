// Shared plumbing of the per-library binding modules.
#pragma once

#include <string>

namespace ff::stubs {

// Resolves one exported symbol. A missing required symbol throws EngineError
// "Load function %s@%s error: %s"; a missing optional one leaves *slot null.
void BindFunction(const std::string& libraryFileName, void* handle, const char* name, bool optional,
                  void** slot);

} // namespace ff::stubs

#define RAVEL_DECLARE_FN(name) extern decltype(&::name) name;
#define RAVEL_DEFINE_FN(name) decltype(&::name) name = nullptr;
#define RAVEL_BIND_REQUIRED(name)                                                                            \
    ::ff::stubs::BindFunction(libraryFileName, handle, #name, false, reinterpret_cast<void**>(&::ff::name));
#define RAVEL_BIND_OPTIONAL(name)                                                                            \
    ::ff::stubs::BindFunction(libraryFileName, handle, #name, true, reinterpret_cast<void**>(&::ff::name));
#define RAVEL_UNBIND_FN(name) ::ff::name = nullptr;
