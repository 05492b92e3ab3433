// The keyboard page's one-entry rewrite of the keys file: every other line
// stays as it was, and the file goes back with CR LF after each line.
#include <SDL3/SDL_stdinc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/ov.h"
#include "frontend/video_input.h"
#include "runtime/core.h"

namespace {

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    return lines;
}

bool has_classic_header(const std::vector<std::string>& lines) {
    std::string section;
    for (const std::string& l : lines)
        if (keys_header(l, section) && keys_classic_section(section)) return true;
    return false;
}

}  // namespace

bool ov_rewrite_keys(const std::string& path, const char* classic, const std::string& key) {
    std::string text;
    rt_read_text(path, text);
    std::vector<std::string> lines = split_lines(text);
    // A file without the section reads the default one in its place: add that
    // here, or the new entry would land among the Wii Remote's and bind nothing.
    if (!has_classic_header(lines)) {
        const char* part = std::strstr(k_default_keys, "\n[Classic Controller]");
        for (std::string& l : split_lines(part)) lines.push_back(std::move(l));
    }
    bool in_classic = false, replaced = false;
    // After the section's last entry; without one, after the section's last line.
    size_t after_entry = 0, section_end = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        // Sections as the keys file's reader sees them, so that the entry is read where it is written.
        std::string section;
        const bool header = keys_header(line, section);
        if (header) in_classic = keys_classic_section(section);
        if (!in_classic) continue;
        section_end = i + 1;
        const size_t eq = line.find('=');
        if (header || eq == std::string::npos || line[0] == '#') continue;
        after_entry = i + 1;
        std::string name = line.substr(0, eq);
        name.erase(name.find_last_not_of(" \t") + 1);
        if (SDL_strcasecmp(name.c_str(), classic) == 0) {
            line = std::string(classic) + " = " + key;
            replaced = true;
        }
    }
    const size_t insert_at = after_entry ? after_entry : section_end;
    if (!replaced) lines.insert(lines.begin() + long(insert_at), std::string(classic) + " = " + key);
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    std::FILE* f = std::fopen(rt_host_path(path).c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}
