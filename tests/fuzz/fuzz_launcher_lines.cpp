// The launcher's readers of outside text: the setup's output lines and the
// settings file it logs. Input: the setup's output, a NUL, then the settings file.
#include <cstdio>
#include <string>

#include "launcher/launch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The progress lines go to standard output; the fuzzer's own report is on standard error.
    return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string output = input.substr(0, nul);

    SetupProgress progress;
    for (size_t at = 0; at < output.size();) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos) end = output.size();
        setup_line(progress, output.substr(at, end - at));
        at = end + 1;
    }

    if (nul != std::string::npos && nul + 1 < input.size()) {
        std::string settings = input.substr(nul + 1);
        if (std::FILE* f = fmemopen(settings.data(), settings.size(), "rb")) {
            launch_settings_line(f);
            std::fclose(f);
        }
    }
    return 0;
}
