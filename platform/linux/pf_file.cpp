// Files read and written in place: positioned reads and writes, a whole-file
// lock, and flushes to the device.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"

namespace {

int fd_of(PfFile file) { return int(file); }

// pread or pwrite until all the bytes are through; false at an error or the file's end.
template <class Io, class Byte>
bool whole(Io io, PfFile file, uint64_t offset, Byte* p, size_t bytes) {
    while (bytes) {
        ssize_t n = io(fd_of(file), p, bytes, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        offset += uint64_t(n);
        bytes -= size_t(n);
    }
    return true;
}

}  // namespace

PfFile pf_file_open(const std::string& path, bool create) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0666);  // less the umask, as fopen makes files
    return fd < 0 ? PF_NO_FILE : PfFile(fd);
}

bool pf_file_lock(PfFile file) {
    // flock, not fcntl's record locks: those belong to the process, so a second
    // open here would not be refused and closing any descriptor of the file
    // would drop the lock.
    for (;;) {
        if (flock(fd_of(file), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool pf_file_read_at(PfFile file, uint64_t offset, void* data, size_t bytes) {
    return whole(pread, file, offset, static_cast<char*>(data), bytes);
}

bool pf_file_write_at(PfFile file, uint64_t offset, const void* data, size_t bytes) {
    return whole(pwrite, file, offset, static_cast<const char*>(data), bytes);
}

bool pf_file_resize(PfFile file, uint64_t bytes) {
    while (ftruncate(fd_of(file), off_t(bytes)) != 0)
        if (errno != EINTR) return false;
    return true;
}

bool pf_file_sync(PfFile file) {
    // The size is all the metadata a reader needs, and fdatasync keeps it.
    while (fdatasync(fd_of(file)) != 0)
        if (errno != EINTR) return false;
    return true;
}

void pf_file_close(PfFile file) {
    if (file != PF_NO_FILE) close(fd_of(file));
}

bool pf_rename_new(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that flag: a hard link is refused just as atomically
    // when `to` exists.
    if (link(from.c_str(), to.c_str()) != 0) return false;
    unlink(from.c_str());
    return true;
}

bool pf_folder_sync(const std::string& path) {
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}
