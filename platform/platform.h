// The host layer: everything the runtime needs from the operating system.
// Nothing outside platform/ includes system headers for these services, so a
// second implementation can sit beside platform/linux/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// printf-style format checking. MinGW's own printf archetype is Microsoft's,
// which lacks %zu and %lld; the Windows build prints through MinGW's C99
// functions (__USE_MINGW_ANSI_STDIO), checked as GNU ones.
#ifdef __MINGW32__
#define PF_PRINTF_FORMAT(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define PF_PRINTF_FORMAT(f, a) __attribute__((format(printf, f, a)))
#endif

// Dynamic libraries.
void* pf_lib_open(const char* path);         // null on failure
void* pf_lib_symbol(void* lib, const char* name);
std::string pf_lib_error();                  // the host's reason for the last failure
unsigned long pf_lib_error_code();           // errno at that failure, 0 when there was none

// Virtual memory: reserve address space with no access, then commit parts of it.
void* pf_vm_reserve(size_t bytes);           // null on failure
bool pf_vm_commit(void* address, size_t bytes);  // read-write, zero-filled

// Threads. The stack is reserved at this size; pages are committed as touched.
// Every thread started here can take fault signals on a stack of its own.
using PfThreadFn = void (*)(void* arg);
using PfThread = uint64_t;   // opaque handle, valid while the thread runs
bool pf_thread_start(PfThreadFn fn, void* arg, size_t stack_bytes, PfThread* handle = nullptr);
PfThread pf_thread_self();
void pf_thread_yield();
// The calling thread's timed waits wake as close to their deadline as the host
// allows (no timer slack).
void pf_thread_precise_waits();
// The calling thread keeps time: its waits are precise, and where the host
// permits it runs ahead of ordinary threads.
void pf_thread_timing_critical();
// A hint inside a busy-wait loop.
void pf_spin_pause();

// Host faults (bad memory accesses, stack overflow, illegal instructions,
// arithmetic faults). The handler runs on the faulting thread, on a stack of
// its own, possibly inside the allocator or stdio: it allocates nothing and
// writes with pf_write_err. It does not return when it handles the fault; when
// it returns, the fault takes its default course. A second fault on the same
// thread while the handler runs ends the process with exit code 1.
// protection: a general-protection fault (a non-canonical pointer, a privileged
// instruction), for which the processor gives no address.
enum class PfFaultKind { access, stack_overflow, protection, illegal_instruction, arithmetic, other };
struct PfFault {
    PfFaultKind kind;
    uintptr_t address;  // the address accessed (access faults) or the faulting instruction
    bool write;         // the access was a write
};
using PfFaultHandler = void (*)(const PfFault& fault);
void pf_fault_install(PfFaultHandler handler);

// The last handler of a host fault, after the runtime's own has declined it,
// and of an abort (an uncaught C++ exception ends in one): it only reports,
// and the fault then takes its default course. It runs in the signal
// handler, so it may only use what is safe there (no heap, no locks).
struct PfCrash {
    int code;            // the signal number, or where the host has them the exception's code
                         // (for an abort there, the fast-fail status 0xC0000409 it ends with)
    uintptr_t pc;        // the faulting instruction
    uintptr_t address;   // the address accessed, for access faults
    int access;          // access faults: 0 read, 1 write, 2 execute, 3 address unknown; -1 for other faults
};
using PfCrashHandler = void (*)(const PfCrash& crash);
void pf_crash_install(PfCrashHandler handler);
// Up to max return addresses of the calling thread, starting at the caller of
// this function; safe in a signal handler once pf_crash_install has run.
int pf_backtrace(uintptr_t* out, int max);
// The image holding an address: its file as loaded and its load address,
// without allocating (safe in a signal handler). False when none holds it.
bool pf_module_at(uintptr_t address, const char** file, uintptr_t* base);

// Sampling another thread, for the profiler. The thread is interrupted only
// while its registers and the top of its stack are copied; it may hold any
// lock meanwhile, and the copy takes none. One sample is taken at a time.
constexpr int kPfTraceFrames = 32;
struct PfSample {
    uintptr_t ip = 0, sp = 0, fp = 0;
    // Program counters of the interrupted frame (ip) and its callers, from the
    // unwind tables, while the stack pointer stays on the thread's own stack.
    uintptr_t trace[kPfTraceFrames];
    int trace_frames = 0;
    size_t stack_bytes = 0;    // copied from sp towards the stack's end; 0 when its bounds are unknown
    uint8_t stack[65536];
};
// False when the thread gives no sample (it did not answer within 50 ms).
// `in_thread`, when given, runs while the thread is interrupted, so that it can
// copy state the thread changes as it runs; it runs either on that thread (in
// a signal handler) or on the caller while the thread is suspended, so it must
// be async-signal-safe and must not use thread-locals. Its writes are visible
// to the caller once this returns true.
bool pf_thread_sample(PfThread thread, PfSample& out, void (*in_thread)(void* arg) = nullptr,
                      void* arg = nullptr);

// Loaded images. pf_module_of gives the file (as loaded, with its folder) and
// load address of the image holding an address; false when none holds it.
bool pf_module_of(uintptr_t address, std::string& file, uintptr_t& base);
struct PfImage {
    uintptr_t low = 0, high = 0;            // the image as mapped
    uintptr_t text_low = 0, text_high = 0;  // its executable part
    uintptr_t linked_base = 0;              // where it was linked to load: 0 when position-independent
};
const PfImage& pf_exe_image();              // the main executable

// The monotonic clock and sleeping.
int64_t pf_now_ns();
// Wall-clock time: whole seconds since 1970-01-01 00:00 UTC.
int64_t pf_wall_seconds();
void pf_sleep_ns(int64_t ns);
void pf_sleep_until_ns(int64_t deadline_ns);

// The environment and files.
const char* pf_getenv(const char* name);      // null when unset
bool pf_setenv(const char* name, const char* value);
bool pf_unsetenv(const char* name);
bool pf_make_dirs(const std::string& path);   // creates missing parents too
// The folder the system keeps its own fonts in ("/" separators); "" when it has none.
std::string pf_system_font_dir();
void pf_raise_file_limit();                   // open-file limit: soft up to hard
// A folder tree kept as files: the emulated NAND. Symbolic links are followed
// except where said. pf_path_kind gives none for a missing path.
enum class PfPathKind { none, file, folder, other };
PfPathKind pf_path_kind(const std::string& path);
bool pf_path_is_link(const std::string& path);   // the last component itself is a symbolic link
// Absolute, with "." and ".." and every symbolic link resolved as far as the
// path exists, the missing rest appended as written; "" when it cannot be formed.
std::string pf_resolve_path(const std::string& path);
bool pf_make_dir(const std::string& path);       // one level; fails when anything exists there
bool pf_create_file(const std::string& path);    // empty; fails when anything exists there
bool pf_remove_all(const std::string& path);     // a link is removed, not what it names
bool pf_rename(const std::string& from, const std::string& to);
// The names of a folder's entries (without "." and ".."), in the order the host lists them.
bool pf_list_dir(const std::string& path, std::vector<std::string>& names);
[[noreturn]] void pf_exit_now(int code);      // no exit handlers, no destructors: only pf_at_exit's routines
void pf_at_exit(void (*routine)());           // run by pf_exit_now, newest first (files finishing their headers)
// Bytes straight to standard error with write(2): safe inside a fault handler.
void pf_write_err(const char* data, size_t bytes);

// The process and the programs it starts.
// The program's arguments in UTF-8, from main's (where the host gives them in
// another encoding, from its own command line).
std::vector<std::string> pf_args(int argc, char** argv);
std::string pf_exe_path();                   // this executable's own file, symbolic links resolved
// Standard output is an open file, pipe or terminal (not closed).
bool pf_stdout_attached();
// Puts standard output (line-buffered) and standard error (unbuffered) on one
// open of a file, truncated, so that their lines land in the order written.
bool pf_redirect_output(const std::string& path);
// Runs a program with an argument vector (argv[0] is the program's file) in a
// working folder, standard input empty, standard output and error on one pipe
// whose lines (without "\n" and trailing "\r") go to on_line. Returns the exit
// code (1 when the program did not exit normally), or -1 when it could not start.
int pf_run_lines(const std::vector<std::string>& argv, const std::string& cwd,
                 void (*on_line)(const std::string& line, void* data), void* data);
// Starts a program in a working folder without waiting for it; false when it cannot start.
bool pf_start(const std::string& program, const std::string& cwd);
// A dialog for the player (standard error when there is no display).
void pf_message_box(const char* title, const char* text);

struct PfSystem {
    std::string name, release;   // the kernel's name and release (on Windows "10.0 build 19045")
    unsigned long cpus = 0;      // logical processors
    unsigned long long memory_mib = 0;
};
PfSystem pf_system();
// CPU time this process has used, user and system together, in seconds.
double pf_process_cpu_seconds();

// The system's random source; false when it gives fewer than n bytes.
bool pf_random_bytes(void* out, size_t n);

// Files read and written in place (the memory-card image). A handle is not
// passed on to the programs this process starts.
using PfFile = intptr_t;
constexpr PfFile PF_NO_FILE = -1;
PfFile pf_file_open(const std::string& path, bool create);  // read and write; create: made when missing
// An exclusive lock on the whole file until it is closed, against every other
// open of it, in another process or in this one; false at once when another
// holds it.
bool pf_file_lock(PfFile file);
bool pf_file_read_at(PfFile file, uint64_t offset, void* data, size_t bytes);  // all of them, or false
bool pf_file_write_at(PfFile file, uint64_t offset, const void* data, size_t bytes);
bool pf_file_resize(PfFile file, uint64_t bytes);
// What was written is on the device, with what it takes to read it back, so
// that it survives a power cut. Takes as long as the device does: never on a
// thread that keeps the game's time.
bool pf_file_sync(PfFile file);
void pf_file_close(PfFile file);
// Renames a file without ever replacing one: false, and nothing changed, when
// `to` exists or the rename fails.
bool pf_rename_new(const std::string& from, const std::string& to);
// The folder's entries (a file just renamed into it) are on the device.
bool pf_folder_sync(const std::string& path);
