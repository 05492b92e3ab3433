// The host's own answers on Windows, for the tests of the platform layer.
#include <windows.h>

#include "tests/test_support.h"

const char* const kTestCLibrary = "msvcrt.dll";
const char* const kTestImageMagic = "MZ";

void test_thread_stack(uintptr_t& low, uintptr_t& high) {
    ULONG_PTR l = 0, h = 0;
    GetCurrentThreadStackLimits(&l, &h);
    low = uintptr_t(l);
    high = uintptr_t(h);
}

uintptr_t test_c_library_function() {
    HMODULE crt = GetModuleHandleA(kTestCLibrary);
    return crt ? uintptr_t(reinterpret_cast<void*>(GetProcAddress(crt, "getenv"))) : 0;
}
