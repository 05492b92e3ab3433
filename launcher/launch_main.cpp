// The process entry: the bare runtime, or the launcher front and its modes.
#include <cstring>

#include "launcher/kestrun.h"
#include "launcher/launch.h"
#include "runtime/core_path.h"

namespace {

// "--name value" or "--name=value": true and the value when args[i] is that
// option (i moves past a separate value).
bool option_value(const std::vector<std::string>& args, size_t& i, const char* name, std::string& value) {
    const std::string& a = args[i];
    size_t n = std::strlen(name);
    if (a.compare(0, n, name) != 0) return false;
    if (a.size() > n && a[n] == '=') {
        value = a.substr(n + 1);
        return true;
    }
    if (a.size() == n && i + 1 < args.size()) {
        value = args[++i];
        return true;
    }
    return false;
}

// The setup runs in the program folder and play mode moves into the data
// folder, so a relative data folder or disc image is made absolute while the
// current folder is still the one it was given in. An absolute path starts
// with "/" (or a drive), so the setup cannot take it for an option either.
// Its parts are "/" separated, as the program folder's are and as every path
// the launcher joins and cuts.
std::string absolute(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(rt_fs_path(path), ec);
    if (ec) return path;
    const std::u8string text = p.lexically_normal().generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

int launcher_main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    if (args.size() >= 2 && args[1].rfind("-", 0) != 0) return kestrun_main(argc, argv);

    bool launcher = false, check = false, prep = false, force = false, dump_textures = false;
    std::string game = "none", data;
    std::vector<std::string> passed_on;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--launcher") launcher = true;
        else if (a == "--check") check = true;
        else if (a == "--prepare") prep = true;
        else if (a == "--force") force = true;
        else if (a == "--dump-textures") dump_textures = true;
        else if (option_value(args, i, "--game", game) || option_value(args, i, "--data", data)) continue;
        else passed_on.push_back(a);
    }

    LaunchPaths paths;
    std::string exe = pf_exe_path();
    paths.program = rt_folder_of(exe.empty() ? args[0] : exe);
    if (data.empty()) {
        const char* env = pf_getenv("PLUMBROOKLAUNCHER_DATA");
        size_t n = env ? std::strlen(env) : 0;
        data = n >= 1 && n <= 519 ? std::string(env) : paths.program + "/data";
    }
    paths.data = absolute(data);
    if (game != "none") game = absolute(game);

    if (launcher) return start_launcher(paths.program) ? 0 : 1;
    if (check) return is_ready(paths) ? 0 : 3;
    if (prep) return prepare(paths, game, force);
    return play(paths, dump_textures, passed_on);
}
