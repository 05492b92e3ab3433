// Play mode: make sure the game is built, bring the player's files up to date,
// log the system and the settings, and run the runtime on the built game.
#include <cstdio>
#include <cstring>

#include "launcher/kestrun.h"
#include "launcher/launch.h"
#include "runtime/core.h"
#include "runtime/core_path.h"

namespace {

const char kKeysMark[] = "keys-version: 2";

// Set by nothing: the crash test reads through it as through a stray null pointer.
volatile uintptr_t g_crash_test_address = 0;

// An unhandled host access fault, through the real signal path. The sanitizers
// would stop at the null pointer first, so they stay out of this one read.
__attribute__((no_sanitize("address", "undefined"), noinline)) void crash_test() {
    (void)*reinterpret_cast<volatile int*>(g_crash_test_address);
}

bool has_keys_mark(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return true;  // nothing to set aside
    char head[256];
    size_t n = std::fread(head, 1, 255, f);
    std::fclose(f);
    return std::string(head, n).find(kKeysMark) != std::string::npos;
}

}  // namespace

void launch_update_keys(const LaunchPaths& paths) {
    namespace fs = std::filesystem;
    const std::string user = paths.data + "/keys.txt";
    std::error_code ec;
    if (!has_keys_mark(user)) {
        fs::rename(rt_fs_path(user), rt_fs_path(paths.data + "/keys.old.txt"), ec);
        if (ec) std::fprintf(stderr, "kestrun: cannot set %s aside: %s\n", user.c_str(), ec.message().c_str());
    }
    fs::copy_file(rt_fs_path(paths.program + "/keys.txt"), rt_fs_path(user), fs::copy_options::skip_existing, ec);
}

std::string launch_settings_line(std::FILE* f) {
    if (!f) return "";
    std::string line = "settings:";
    char buffer[256];
    for (bool first = true; std::fgets(buffer, sizeof buffer, f); first = false) {
        char* piece = buffer + (first ? rt_text_bom(buffer) : 0);
        size_t n = std::strlen(piece);
        while (n > 0 && (piece[n - 1] == '\n' || piece[n - 1] == '\r')) piece[--n] = 0;
        // Paths can name the player; they stay out of a log that gets sent around.
        if (n == 0 || std::strchr(piece, '\\') || std::strchr(piece, '/')) continue;
        line += " [" + std::string(piece) + "]";
    }
    return line + "\n";
}

int play(const LaunchPaths& paths, bool dump_textures, const std::vector<std::string>& passed_on) {
    if (!is_ready(paths)) {
        if (!start_launcher(paths.program))
            pf_message_box("Plumbrook",
                           "The game is not built yet. Open \"Plumbrook Launcher\" and choose your disc.");
        return 0;
    }

    pf_make_dirs(paths.data);
    if (dump_textures) {
        std::string dir = paths.data + "/texdump";
        pf_make_dirs(dir);
        pf_setenv("TOVRIK_TEXDUMP", dir.c_str());
        pf_setenv("TOVRIK_TEXDUMP_MIN", "256");
    }
    launch_update_keys(paths);

    std::error_code ec;
    std::filesystem::current_path(rt_fs_path(paths.data), ec);
    if (!pf_stdout_attached()) pf_redirect_output(paths.data + "/run.log");
    pf_crash_install(crash_filter);

    PfSystem sys = pf_system();
    std::fprintf(stderr, "Plumbrook 1.1 | %s %s | %lu logical CPUs | %llu MB RAM\n", sys.name.c_str(),
                 sys.release.c_str(), sys.cpus, sys.memory_mib);
    if (std::FILE* ini = std::fopen((paths.data + "/plumbrook.ini").c_str(), "rb")) {
        std::fputs(launch_settings_line(ini).c_str(), stderr);
        std::fclose(ini);
    }
    std::fflush(stderr);

    if (pf_getenv("PLUMBROOK_CRASHTEST")) crash_test();

    std::vector<std::string> args{paths.program + "/" + k_exe_name, paths.data + "/orig",
                                  "--module", paths.data + "/plumbrook.dll",
                                  "--symbols", paths.data + "/symbols.tsv",
                                  "--fonts", paths.program + "/tools/sys-files"};
    args.insert(args.end(), passed_on.begin(), passed_on.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return kestrun_main(int(args.size()), argv.data());
}
