/*
 * Loads shared libraries and looks up their symbols. The reason for a failure is kept per thread,
 * so a caller has to ask for it on the thread where the call failed.
 */
#include "platform/platform.h"

#include <cerrno>
#include <dlfcn.h>

static thread_local std::string t_lib_error;
static thread_local unsigned long t_lib_errno;

void* pf_lib_open(const char* path) {
    // RTLD_NOW: an unresolved import shows up here, not in the middle of a frame.
    errno = 0;
    void* lib = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        t_lib_errno = (unsigned long)errno;
        const char* e = dlerror();
        t_lib_error = e ? e : "unknown error";
    }
    return lib;
}

void* pf_lib_symbol(void* lib, const char* name) {
    // Drops any older message, so the one read below belongs to this lookup.
    dlerror();
    void* sym = dlsym(lib, name);
    if (!sym) {
        const char* e = dlerror();
        t_lib_error = e ? e : "symbol not found";
    }
    return sym;
}

std::string pf_lib_error() { return t_lib_error; }

unsigned long pf_lib_error_code() { return t_lib_errno; }
