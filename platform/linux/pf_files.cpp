// Files and folders by path, for the emulated NAND.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

// Thin wrappers over system calls and std::filesystem that keep no state between calls and report
// failure as none, false or an empty string. A link whose target is missing is none to
// pf_path_kind, which follows it, yet true to pf_path_is_link.
PfPathKind pf_path_kind(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return PfPathKind::none;
    if (S_ISREG(st.st_mode)) return PfPathKind::file;
    if (S_ISDIR(st.st_mode)) return PfPathKind::folder;
    return PfPathKind::other;
}

bool pf_path_is_link(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string pf_resolve_path(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
    return ec ? std::string() : p.string();
}

bool pf_make_dir(const std::string& path) { return mkdir(path.c_str(), 0755) == 0; }

bool pf_create_file(const std::string& path) {
    // O_EXCL does not follow a link in the last component: a link there counts as existing.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// A missing path counts as success: remove_all then deletes nothing and sets no error.
bool pf_remove_all(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
    return !ec;
}

// Replaces an existing file at `to`, unlike pf_rename_new.
bool pf_rename(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool pf_list_dir(const std::string& path, std::vector<std::string>& names) {
    // Cleared before the open, so a failed call leaves no names from an earlier one.
    names.clear();
    DIR* d = opendir(path.c_str());
    if (!d) return false;
    while (dirent* e = readdir(d)) {
        // Copied because the next readdir may overwrite the entry.
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    closedir(d);
    return true;
}
