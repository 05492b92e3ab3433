// The settings file's share of the command line: recognised keys become
// options placed before the command line's own, so the command line wins.
#include <sstream>
#include <string_view>

#include "launcher/kestrun_args.h"
#include "runtime/core.h"

namespace {

// Changes ASCII letters only; other bytes, such as those of UTF-8 text, pass through unchanged.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool equals_nocase(std::string_view a, std::string_view b) { return lower(a) == lower(b); }

}  // namespace

std::string kestrun_ini_path(const std::vector<std::string>& args) {
    std::string path = args[1] + "/../plumbrook.ini";
    // Stops one short of the end, so a trailing --ini with no word after it leaves the default
    // path. Needs the disc folder in args[1].
    for (size_t i = 2; i + 1 < args.size(); ++i)
        if (args[i] == "--ini") path = args[i + 1];
    return path;
}

std::string kestrun_read_settings(const std::string& path) {
    std::string text;
    rt_read_text(path, text);
    return text;
}

std::vector<std::string> kestrun_merge_settings(const std::vector<std::string>& args,
                                                const std::string& settings_text) {
    std::vector<std::string> work{args[0], args[1]};
    bool windowed = false;
    std::istringstream lines(settings_text);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        // An empty line has no '=' and is skipped before line[0] is looked at. A '#' counts only
        // in the first column.
        if (eq == std::string::npos || line[0] == '#') continue;
        std::string_view key = rt_trim(std::string_view(line).substr(0, eq));
        // The split is at the first '=', so a value may contain more of them.
        std::string value(rt_trim(std::string_view(line).substr(eq + 1)));

        if (key == "face") {
            work.insert(work.end(), {"--face", lower(value)});
        } else if (key == "card") {
            if (value == "0") work.push_back("--no-card");
        } else if (key == "scale") {
            // "auto" and 0 inject nothing, which leaves the scale at the default in VideoOptions.
            if (!equals_nocase(value, "auto") && value != "0") work.insert(work.end(), {"--scale", value});
        } else if (key == "input") {
            // The word is not checked here: kestrun_parse_options rejects a bad one and returns 2,
            // just as for the command line.
            work.insert(work.end(), {"--input", value});
        } else if (key == "vsync") {
            if (value == "1") work.push_back("--vsync");
        } else if (key == "aniso") {
            if (value != "0" && value != "1") work.insert(work.end(), {"--aniso", value});
        } else if (key == "audio") {
            if (value == "0") work.push_back("--no-audio");
        } else if (key == "aspect") {
            work.insert(work.end(), {"--aspect", value});
        } else if (key == "fullscreen") {
            // Only noted here, because the choice is made once after the loop. With no such line,
            // or no file at all, --fullscreen is added.
            if (value == "0") windowed = true;
        } else if (key == "button_icons") {
            work.insert(work.end(), {"--button-icons", lower(value)});
        } else if (key == "fps_cap") {
            if (value != "0" && !equals_nocase(value, "off")) work.insert(work.end(), {"--fps-cap", value});
        }
    }
    // The runtime starts full screen unless the settings say otherwise.
    if (!windowed) work.push_back("--fullscreen");
    // Skips the program name and disc folder, which already lead the list. With scale=2 in the
    // file and --scale 3 typed, the list holds "--scale 2 --fullscreen --scale 3" and the parser
    // ends with 3.
    work.insert(work.end(), args.begin() + 2, args.end());
    return work;
}
