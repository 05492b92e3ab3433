// The host's own answers on a POSIX host, for the tests of the platform layer.
#include <dlfcn.h>
#include <elf.h>
#include <pthread.h>

#include "tests/test_support.h"

const char* const kTestCLibrary = "libc.so.6";
const char* const kTestImageMagic = ELFMAG;

void test_thread_stack(uintptr_t& low, uintptr_t& high) {
    pthread_attr_t attr;
    void* base = nullptr;
    size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &base, &size);
        pthread_attr_destroy(&attr);
    }
    low = uintptr_t(base);
    high = uintptr_t(base) + size;
}

uintptr_t test_c_library_function() {
    void* libc = dlopen(kTestCLibrary, RTLD_NOW | RTLD_NOLOAD);
    void* f = libc ? dlsym(libc, "getpid") : nullptr;
    if (libc) dlclose(libc);
    return uintptr_t(f);
}
