// The process itself, its standard streams, and the programs it starts.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "platform/pf_common.h"
#include "platform/platform.h"

extern char** environ;

bool pf_setenv(const char* name, const char* value) { return setenv(name, value, 1) == 0; }
bool pf_unsetenv(const char* name) { return unsetenv(name) == 0; }

std::vector<std::string> pf_args(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

std::string pf_exe_path() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length. A failed
    // read gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

bool pf_stdout_attached() {
    struct stat st;
    // fstat fails on a closed descriptor, whatever kind of file an open one refers to.
    return fstat(1, &st) == 0;
}

bool pf_redirect_output(const std::string& path) {
    // One open for both streams: they share one file offset, so standard error's
    // lines and standard output's stay in the order they were written. The
    // descriptors stay 1 and 2, which the crash report writes to directly.
    std::fflush(stdout);
    std::fflush(stderr);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = dup2(fd, 1) == 1 && dup2(fd, 2) == 2;
    if (fd != 1 && fd != 2) close(fd);
    if (!ok) return false;
    // Writes to the missing descriptor before this may have marked the streams failed.
    std::clearerr(stdout);
    std::clearerr(stderr);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    return true;
}

namespace {

// Ties the action list to a scope, so both early and normal returns from spawn release it.
struct SpawnActions {
    posix_spawn_file_actions_t fa;
    SpawnActions() { posix_spawn_file_actions_init(&fa); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&fa); }
};

// Starts argv[0] in cwd with standard input on /dev/null; out_fd (when not -1)
// becomes its standard output and error. Returns the child or -1.
pid_t spawn(const std::vector<std::string>& args, const std::string& cwd, int out_fd) {
    if (args.empty()) return -1;
    SpawnActions a;
    posix_spawn_file_actions_addopen(&a.fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        // The copies made by dup2 do not inherit close-on-exec. They stay open in the new program,
        // while the pipe's own descriptors from pipe2 close there.
        posix_spawn_file_actions_adddup2(&a.fa, out_fd, 1);
        posix_spawn_file_actions_adddup2(&a.fa, out_fd, 2);
    }
    // The child changes folder before it executes the program, so a relative args[0] is looked up
    // from cwd.
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&a.fa, cwd.c_str());
    std::vector<char*> argv;
    // These pointers borrow the strings in args, which outlive the posix_spawn call. The list has
    // to end with a null pointer.
    for (const std::string& s : args) argv.push_back(const_cast<char*>(s.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, args[0].c_str(), &a.fa, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

}  // namespace

int pf_run_lines(const std::vector<std::string>& argv, const std::string& cwd,
                 void (*on_line)(const std::string& line, void* data), void* data) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    pid_t pid = spawn(argv, cwd, fds[1]);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    PfLineSplitter lines{on_line, data, {}};
    char buf[4096];
    for (;;) {
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        lines.feed(buf, size_t(n));
    }
    close(fds[0]);
    lines.finish();
    int status;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

bool pf_start(const std::string& program, const std::string& cwd) {
    struct stat st;
    if (stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return spawn({program}, cwd, -1) > 0;
}

PfSystem pf_system() {
    PfSystem s;
    struct utsname u;
    if (uname(&u) == 0) {
        s.name = u.sysname;
        s.release = u.release;
    }
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 for a value it cannot tell, hence the checks before the conversion to
    // unsigned.
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    s.cpus = cpus > 0 ? (unsigned long)cpus : 0;
    // The product is formed in 64 bits before the shift: 4194304 pages of 4096 bytes give 16384
    // MiB.
    if (pages > 0 && page > 0) s.memory_mib = (unsigned long long)pages * (unsigned long long)page >> 20;
    return s;
}
