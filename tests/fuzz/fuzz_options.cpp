// The settings file and the command line. Input: the settings text, a NUL,
// then the command line's words separated by NULs (after the program name and
// the disc folder, which the launcher always has).
#include <string>
#include <vector>

#include "launcher/kestrun_args.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string settings = input.substr(0, nul);
    std::vector<std::string> args{"plumbrook", "disc"};
    if (nul != std::string::npos) {
        std::string rest = input.substr(nul + 1);
        for (size_t at = 0; at <= rest.size();) {
            size_t end = rest.find('\0', at);
            if (end == std::string::npos) end = rest.size();
            args.push_back(rest.substr(at, end - at));
            at = end + 1;
        }
    }
    // --symbols reads the file it names: the symbols parser has its own target,
    // and here the fuzzer must not read whatever the host has (/dev/zero...).
    for (size_t i = 2; i + 1 < args.size(); ++i)
        if (args[i] == "--symbols") args[i + 1] = "/nonexistent/symbols.tsv";

    kestrun_ini_path(args);
    const std::vector<std::string> work = kestrun_merge_settings(args, settings);
    KestrunOptions options;
    kestrun_parse_options(work, options);
    return 0;
}
