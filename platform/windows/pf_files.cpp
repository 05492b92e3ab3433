// Files and folders by path, for the emulated NAND. Paths come and go in
// UTF-8; resolved paths use "/", which every call here accepts like "\".
#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

namespace {

// A handle on what a path names, links followed; for reading its attributes only.
HANDLE open_for_query(const std::wstring& path) {
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

DWORD attributes_of(const std::string& path) { return GetFileAttributesW(pf_win_wide(path).c_str()); }

bool is_reparse(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT); }

std::string forward_slashes(std::string s) {
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// The final path of an open handle, without the "\\?\" the system puts before it.
std::wstring final_path(HANDLE h) {
    std::wstring out(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(h, out.data(), DWORD(out.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return std::wstring();
        if (n < out.size()) {
            out.resize(n);
            break;
        }
        out.resize(n);
    }
    if (out.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + out.substr(8);
    if (out.compare(0, 4, L"\\\\?\\") == 0) return out.substr(4);
    return out;
}

bool remove_tree(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        DWORD e = GetLastError();
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND;
    }
    if (a & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(path.c_str(), a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    // A link to a folder is itself a folder entry: removed, not followed.
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(path.c_str());
    if (!(a & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW e;
        HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &e);
        if (find != INVALID_HANDLE_VALUE) {
            bool ok = true;
            do {
                std::wstring name = e.cFileName;
                if (name != L"." && name != L"..") ok = remove_tree(path + L"\\" + name) && ok;
            } while (FindNextFileW(find, &e));
            FindClose(find);
            if (!ok) return false;
        }
    }
    return RemoveDirectoryW(path.c_str());
}

}  // namespace

PfPathKind pf_path_kind(const std::string& path) {
    HANDLE h = open_for_query(pf_win_wide(path));
    if (h == INVALID_HANDLE_VALUE) return PfPathKind::none;
    PfPathKind kind = PfPathKind::other;
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info))
        kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PfPathKind::folder : PfPathKind::file;
    CloseHandle(h);
    return kind;
}

bool pf_path_is_link(const std::string& path) { return is_reparse(attributes_of(path)); }

std::string pf_resolve_path(const std::string& path) {
    // The system takes "." and ".." by the letter, before any link: so does this.
    std::wstring wide = pf_win_wide(path);
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFullPathNameW(wide.c_str(), DWORD(full.size()), full.data(), nullptr);
        if (n == 0) return std::string();
        if (n < full.size()) {
            full.resize(n);
            break;
        }
        full.resize(n);
    }
    // The longest part that exists, through its links; the rest as written.
    std::wstring rest;
    for (;;) {
        HANDLE h = open_for_query(full);
        if (h != INVALID_HANDLE_VALUE) {
            std::wstring real = final_path(h);
            CloseHandle(h);
            if (real.empty()) return std::string();
            if (!real.empty() && real.back() == L'\\' && !rest.empty()) real.pop_back();
            return forward_slashes(pf_win_utf8(real + rest));
        }
        size_t cut = full.find_last_of(L"\\/");
        if (cut == std::wstring::npos || cut + 1 >= full.size()) return forward_slashes(pf_win_utf8(full + rest));
        rest = full.substr(cut) + rest;
        full.erase(cut);
        // A drive's root keeps its separator.
        if (full.size() == 2 && full[1] == L':') full += L'\\';
    }
}

bool pf_make_dir(const std::string& path) { return CreateDirectoryW(pf_win_wide(path).c_str(), nullptr); }

bool pf_create_file(const std::string& path) {
    // CREATE_NEW fails on anything there, a link included.
    HANDLE h = CreateFileW(pf_win_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool pf_remove_all(const std::string& path) { return remove_tree(pf_win_wide(path)); }

bool pf_rename(const std::string& from, const std::string& to) {
    return MoveFileExW(pf_win_wide(from).c_str(), pf_win_wide(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

bool pf_list_dir(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    if (pf_path_kind(path) != PfPathKind::folder) return false;
    WIN32_FIND_DATAW e;
    HANDLE find = FindFirstFileW((pf_win_wide(path) + L"\\*").c_str(), &e);
    if (find == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        std::wstring name = e.cFileName;
        if (name != L"." && name != L"..") names.push_back(pf_win_utf8(name));
    } while (FindNextFileW(find, &e));
    FindClose(find);
    return true;
}
