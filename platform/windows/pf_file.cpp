// Files read and written in place: positioned reads and writes, a whole-file
// lock, and flushes to the device.
#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

namespace {

HANDLE handle_of(PfFile file) { return reinterpret_cast<HANDLE>(file); }

// The lock is a byte far beyond any data: the system's locks keep other opens
// from reading and writing the range they cover, and readers of the data
// (a copy of the card) must not be refused.
constexpr uint64_t kLockOffset = uint64_t(1) << 62;

OVERLAPPED at(uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = DWORD(offset);
    o.OffsetHigh = DWORD(offset >> 32);
    return o;
}

// ReadFile or WriteFile at an offset until all the bytes are through; false at
// an error or the file's end.
template <class Io, class Byte>
bool whole(Io io, PfFile file, uint64_t offset, Byte* p, size_t bytes) {
    while (bytes) {
        OVERLAPPED o = at(offset);
        DWORD n = 0;
        if (!io(handle_of(file), p, DWORD(bytes < 0x40000000 ? bytes : 0x40000000), &n, &o) || n == 0) return false;
        p += n;
        offset += n;
        bytes -= n;
    }
    return true;
}

}  // namespace

PfFile pf_file_open(const std::string& path, bool create) {
    // Not inheritable: no security attributes asking for it.
    HANDLE h = CreateFileW(pf_win_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? PF_NO_FILE : PfFile(h);
}

bool pf_file_lock(PfFile file) {
    // Locks belong to the handle: a second open in this process is refused too.
    OVERLAPPED o = at(kLockOffset);
    return LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o);
}

bool pf_file_read_at(PfFile file, uint64_t offset, void* data, size_t bytes) {
    return whole(ReadFile, file, offset, static_cast<char*>(data), bytes);
}

bool pf_file_write_at(PfFile file, uint64_t offset, const void* data, size_t bytes) {
    return whole(WriteFile, file, offset, static_cast<const char*>(data), bytes);
}

bool pf_file_resize(PfFile file, uint64_t bytes) {
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = LONGLONG(bytes);
    return SetFileInformationByHandle(handle_of(file), FileEndOfFileInfo, &info, sizeof info);
}

bool pf_file_sync(PfFile file) { return FlushFileBuffers(handle_of(file)); }

void pf_file_close(PfFile file) {
    if (file != PF_NO_FILE) CloseHandle(handle_of(file));
}

bool pf_rename_new(const std::string& from, const std::string& to) {
    // Without MOVEFILE_REPLACE_EXISTING the move is refused when `to` exists.
    return MoveFileExW(pf_win_wide(from).c_str(), pf_win_wide(to).c_str(), MOVEFILE_WRITE_THROUGH);
}

bool pf_folder_sync(const std::string& path) {
    // The file system journals a folder's entries itself; a flush of the folder
    // is asked for where the system allows it, and its absence is no failure.
    HANDLE h = CreateFileW(pf_win_wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return pf_path_kind(path) == PfPathKind::folder;
    FlushFileBuffers(h);
    CloseHandle(h);
    return true;
}
