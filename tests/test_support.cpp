#include "tests/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "runtime/mem.h"

extern char** environ;

void test_guest_memory() {
    static bool ok = mem_init();
    if (!ok) throw std::runtime_error("mem_init failed");
}

namespace {
volatile int g_fault_zero = 0;
volatile uintptr_t g_fault_non_canonical = uintptr_t(1) << 63;
volatile int g_fault_sink;
}  // namespace

__attribute__((no_sanitize("undefined"), noinline)) void test_divide_by_zero() { g_fault_sink = 100 / g_fault_zero; }

__attribute__((no_sanitize("address", "undefined"), noinline)) void test_read_non_canonical() {
    g_fault_sink = *reinterpret_cast<volatile int*>(g_fault_non_canonical);
}

std::string test_dir(const std::string& name) {
    // ctest runs every test in a process of its own, several at once: tests
    // sharing a folder name would empty each other's folder.
    std::filesystem::path p = std::filesystem::path(TEST_TMP);
    if (const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info()) {
        std::string test = std::string(t->test_suite_name()) + "." + t->name();
        for (char& c : test)
            if (c == '/') c = '_';
        p /= test;
    }
    p /= name;
    std::filesystem::remove_all(p);
    std::filesystem::create_directories(p);
    return p.string();
}

void test_program_folder(const std::string& dir) {
    namespace fs = std::filesystem;
    fs::copy_file(PLUMBROOK_EXE, dir + "/plumbrook");
    fs::create_directories(dir + "/python");
    fs::create_symlink(PLUMBROOK_PYTHON, dir + "/python/python");
    fs::create_directories(dir + "/fk");
    fs::copy_file(SETUP_SCRIPT, dir + "/fk/setup.py");
    fs::copy_file(SHIPPED_KEYS, dir + "/keys.txt");
    fs::create_directories(dir + "/tools/sys-files");
    fs::create_symlink(MAKE_DEMO_DISC, dir + "/tools/make_demo_disc");
    fs::create_directories(dir + "/demo/game");
    fs::create_symlink(DEMO_MODULE, dir + "/demo/game/plumbrook.dll");
    fs::create_symlink(SHIPPED_SHADER_LIST, dir + "/demo/game/shaderlist.txt");
}

std::string demo_game_copy(const std::string& name) {
    namespace fs = std::filesystem;
    const std::string dir = test_dir(name);
    const fs::path game = fs::path(DEMO_DISC).parent_path();
    for (const char* part : {"disc", "fonts", "plumbrook.dll", "symbols.tsv"})
        fs::copy(game / part, fs::path(dir) / part, fs::copy_options::recursive);
    return dir + "/disc";
}

void write_file(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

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
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    return r;
}

bool read_png_rgba(const std::string& path, int& w, int& h, std::vector<uint8_t>& pixels) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return false;
    w = int(image.width);
    h = int(image.height);
    return true;
}
