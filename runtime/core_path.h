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

// The folder a file's path names ("/" separated, as the runtime keeps paths);
// "." for a bare name.
inline std::string rt_folder_of(const std::string& path) {
    const size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}
