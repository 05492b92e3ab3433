// The settings file: lenient reads, writes that keep every line they do not own.
#include "frontend/video_ini.h"

#include <SDL3/SDL_gamepad.h>

#include <cstdio>
#include <vector>

#include "frontend/ov.h"
#include "frontend/video.h"
#include "frontend/video_input.h"
#include "runtime/core.h"

namespace {

const char* const k_space = " \t\n\v\f\r";

// The file's lines, split at line feeds; a final line feed ends the last line
// rather than starting an empty one. A leading byte order mark is not part of
// the first line; `bom` gets it, so that a rewrite keeps it.
std::vector<std::string> read_lines(const std::string& path, std::string* bom = nullptr) {
    std::vector<uint8_t> bytes;
    std::vector<std::string> lines;
    if (!rt_read_file(path, bytes)) return lines;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const size_t mark = rt_text_bom(text);
    if (bom) bom->assign(text.substr(0, mark));
    text.remove_prefix(mark);
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace

std::string ini_get(const std::string& key, const std::string& fallback) {
    const std::string& path = video_options().ini_path;
    if (path.empty()) return fallback;
    for (const std::string& line : read_lines(path)) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos || line[0] == '#') continue;
        const std::string_view text(line);
        if (rt_trim(text.substr(0, eq)) == key) return std::string(rt_trim(text.substr(eq + 1)));
    }
    return fallback;
}

void ini_set(const std::string& key, const std::string& value) {
    const std::string& path = video_options().ini_path;
    if (path.empty()) return;
    std::string text;
    std::vector<std::string> lines = read_lines(path, &text), out;
    bool stored = false;
    for (std::string& line : lines) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t eq = line.find('=');
        if (eq != std::string::npos && line[0] != '#') {
            // Only trailing space goes: an indented key is another key here.
            std::string k = line.substr(0, eq);
            k.erase(k.find_last_not_of(k_space) + 1);
            if (k == key) {
                if (!stored) out.push_back(key + " = " + value);
                stored = true;
                continue;
            }
        }
        out.push_back(std::move(line));
    }
    if (!stored) out.push_back(key + " = " + value);
    for (const std::string& line : out) text += line + "\r\n";
    if (std::FILE* f = std::fopen(rt_host_path(path).c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

void video_read_settings() {
    rumble_enabled = ini_get("rumble", "1") != "0";
    // An empty or unknown name is SDL's invalid button, -1: the default mapping.
    for (int i = 0; i < k_ov_act_count; ++i)
        pad_bind[i] = SDL_GetGamepadButtonFromString(ini_get(std::string("pad_") + ov_acts[i].key, "").c_str());
    ov_scale_text = ini_get("scale", "auto");
}
