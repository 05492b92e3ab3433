// Paths are UTF-8 text everywhere in the runtime. std::filesystem reads a
// narrow string in the C library's multibyte encoding, which on Windows is
// not UTF-8 even where the system's code page is: a path enters and leaves
// std::filesystem through these two, as UTF-8 on every host.
#pragma once

#include <filesystem>
#include <string>

inline std::filesystem::path rt_fs_path(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string rt_fs_text(const std::filesystem::path& path) {
    const std::u8string utf8 = path.u8string();
    return std::string(utf8.begin(), utf8.end());
}
