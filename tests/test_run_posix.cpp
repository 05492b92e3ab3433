// run_program on a POSIX host: posix_spawn with the output on two pipes, read
// through poll until the program ends or its time is up.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <stdexcept>

#include "tests/test_support.h"

extern char** environ;

RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, double timeout_s, bool stdout_closed,
                      const std::string& timeout_after, const std::string& cwd) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (stdout_closed)
        posix_spawn_file_actions_addclose(&fa, 1);
    else
        posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());

    std::vector<std::string> argv_s{program};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The child's environment: ours, with the given entries replacing same-named ones.
    std::vector<std::string> env_s;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e, key = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (auto& x : env) replaced |= x.substr(0, x.find('=')) == key;
        if (!replaced) env_s.push_back(entry);
    }
    env_s.insert(env_s.end(), env.begin(), env.end());
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's lock-order detector counts the locks a thread holds,
    // at most 64, and llvmpipe's shader compiler leaves some counted as held
    // for every program it builds, so a child that draws enough kinds of
    // things stops in the detector's own check. Races are still reported;
    // the in-process tests keep the lock-order checks.
    for (auto& e : env_s)
        if (e.rfind("TSAN_OPTIONS=", 0) == 0) e += " detect_deadlocks=0";
#endif
    std::vector<char*> envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw std::runtime_error("cannot start " + program);
    }

    RunResult r;
    auto after = [](double s) { return std::chrono::steady_clock::now() + std::chrono::duration<double>(s); };
    bool timing = timeout_after.empty();
    auto deadline = after(timing ? timeout_s : 120);
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    bool killed = false;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0 && !killed) {
            // What it wrote before the kill is still read, up to the pipes' end.
            kill(pid, SIGKILL);
            killed = true;
        }
        if (poll(fds, 2, killed ? 1000 : int(left)) <= 0) {
            if (killed) break;
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i ? r.err : r.out).append(buf, size_t(n));
                if (!timing && r.out.find(timeout_after) != std::string::npos) {
                    timing = true;
                    deadline = after(timeout_s);
                }
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
        r.signal = WTERMSIG(status);
        r.fault = unsigned(r.signal);
    }
    return r;
}

RunResult run_unix_program(const std::string& path, const std::vector<std::string>& args,
                           const std::vector<std::string>& env, double timeout_s) {
    return run_program(path, args, env, timeout_s);
}

const char* test_shared_x_display() { return nullptr; }

const char* test_x_video_driver() { return "x11"; }
