// The sampling profiler: samples of real threads, image lookup, charging
// samples to executable buckets, the report, and the profiler thread itself.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"
#include "runtime/os_profile.h"
#include "tests/test_support.h"

namespace {

constexpr uint64_t kMarker[4] = {0x1122334455667788, 0x0F1E2D3C4B5A6978, 0xDEADBEEFCAFEF00D,
                                 0x0123456789ABCDEF};

// A thread that writes a marker on its own stack and spins until told to stop.
struct Busy {
    bool stop = false;   // read and written with __atomic builtins: no calls in the loop
    bool ready = false;
    bool done = false;
    uintptr_t marker = 0;
    uintptr_t stack_low = 0, stack_high = 0;
};

// Not instrumented, so that the marker lies on the thread's real stack and the
// loop makes no calls. The marker sits in the caller's frame: a leaf function
// may keep its locals below the stack pointer.
__attribute__((noinline, no_sanitize("address"))) void spin(Busy& b) {
    __atomic_store_n(&b.ready, true, __ATOMIC_RELEASE);
    while (!__atomic_load_n(&b.stop, __ATOMIC_RELAXED)) {
    }
}

__attribute__((noinline, no_sanitize("address"))) void spin_with_marker(Busy& b) {
    volatile uint64_t marker[4];
    for (int i = 0; i < 4; ++i) marker[i] = kMarker[i];
    b.marker = uintptr_t(&marker[0]);
    spin(b);
    marker[0] = marker[1];
}

// Moves the spinning frame more than 64 KiB below the top of the stack.
__attribute__((noinline, no_sanitize("address"))) void pad_then_spin(Busy& b) {
    volatile uint8_t pad[100 * 1024];
    pad[0] = 1;
    pad[sizeof pad - 1] = 1;
    spin_with_marker(b);
    pad[1] = pad[0];
}

void record_stack(Busy& b) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    void* base;
    size_t size;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    b.stack_low = uintptr_t(base);
    b.stack_high = uintptr_t(base) + size;
}

void busy_main(void* arg) {
    Busy& b = *static_cast<Busy*>(arg);
    record_stack(b);
    spin_with_marker(b);
    __atomic_store_n(&b.done, true, __ATOMIC_RELEASE);
}

void padded_busy_main(void* arg) {
    Busy& b = *static_cast<Busy*>(arg);
    record_stack(b);
    pad_then_spin(b);
    __atomic_store_n(&b.done, true, __ATOMIC_RELEASE);
}

void wait_until(const bool& flag) {
    while (!__atomic_load_n(&flag, __ATOMIC_ACQUIRE)) std::this_thread::yield();
}

void stop(Busy& b) {
    __atomic_store_n(&b.stop, true, __ATOMIC_RELAXED);
    wait_until(b.done);
}

// The thread answers unless the machine keeps it from running for 50 ms;
// a few tries take that out of the result.
bool sample_of(PfThread thread, PfSample& sample) {
    for (int tries = 0; tries < 100; ++tries)
        if (pf_thread_sample(thread, sample)) return true;
    return false;
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

uintptr_t libc_function() {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    void* f = libc ? dlsym(libc, "getpid") : nullptr;
    if (libc) dlclose(libc);
    return uintptr_t(f);
}

bool in_exe(uintptr_t address) {
    const PfImage& exe = pf_exe_image();
    return address >= exe.low && address < exe.high;
}

// In the spinning loop, or a library it calls: libc, or under ThreadSanitizer
// its runtime, which carries out the loop's atomic loads.
bool in_spin_loop(uintptr_t ip) {
    std::string file;
    uintptr_t base = 0;
    std::string lib = pf_module_of(ip, file, base) ? base_name(file) : "";
    return in_exe(ip) || lib.rfind("libc.so", 0) == 0 || lib.rfind("libtsan.so", 0) == 0;
}

#if defined(__SANITIZE_THREAD__)
// Its per-thread state is static thread-local storage, which lies at the end of
// every thread's stack: no frame is within 64 KiB of that end.
constexpr bool kFramesNearTheStacksEnd = false;
#else
constexpr bool kFramesNearTheStacksEnd = true;
#endif

TEST(ThreadSample, CopiesRegistersAndTheStackUpToItsEndOrSixtyFourKiB) {
    struct Case {
        const char* name;
        PfThreadFn body;
        bool capped;  // the spinning frame lies more than 64 KiB below the stack's end
    } cases[] = {
        {"near the top of the stack", busy_main, false},
        {"deep in the stack", padded_busy_main, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_unique<Busy>();
        PfThread thread = 0;
        ASSERT_TRUE(pf_thread_start(c.body, b.get(), 1 << 20, &thread));
        wait_until(b->ready);
        auto sample = std::make_unique<PfSample>();
        bool got = sample_of(thread, *sample);
        stop(*b);
        ASSERT_TRUE(got);

        EXPECT_TRUE(in_spin_loop(sample->ip)) << std::hex << sample->ip;
        ASSERT_GE(sample->sp, b->stack_low);
        ASSERT_LT(sample->sp, b->stack_high);
        EXPECT_EQ(sample->stack_bytes, std::min<size_t>(b->stack_high - sample->sp, 65536));
        if (kFramesNearTheStacksEnd || c.capped) {
            EXPECT_EQ(sample->stack_bytes == 65536, c.capped);
        }

        // The marker lies in a frame of the spinning thread, above the interrupted sp.
        ASSERT_LE(sample->sp, b->marker);
        size_t at = b->marker - sample->sp;
        ASSERT_LE(at + sizeof kMarker, sample->stack_bytes);
        EXPECT_EQ(memcmp(sample->stack + at, kMarker, sizeof kMarker), 0);
    }
}

TEST(ThreadSample, AThreadWithUnknownStackBoundsGivesRegistersOnly) {
    Busy b;
    std::thread other([&b] { busy_main(&b); });  // not started by the platform layer
    wait_until(b.ready);
    auto sample = std::make_unique<PfSample>();
    bool got = sample_of(PfThread(other.native_handle()), *sample);
    stop(b);
    other.join();
    ASSERT_TRUE(got);
    EXPECT_GE(sample->sp, b.stack_low);
    EXPECT_LT(sample->sp, b.stack_high);
    EXPECT_EQ(sample->stack_bytes, 0u);
}

// Blocks every signal until told to stop blocking, then spins.
struct Deaf {
    Busy busy;
    bool hear = false, hearing = false;
};

__attribute__((no_sanitize("address"))) void deaf_main(void* arg) {
    Deaf& d = *static_cast<Deaf*>(arg);
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    __atomic_store_n(&d.busy.ready, true, __ATOMIC_RELEASE);
    wait_until(d.hear);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);  // the withdrawn request arrives here
    __atomic_store_n(&d.hearing, true, __ATOMIC_RELEASE);
    spin(d.busy);
    __atomic_store_n(&d.busy.done, true, __ATOMIC_RELEASE);
}

TEST(ThreadSample, AThreadThatDoesNotAnswerGivesNoSampleAndItsLateAnswerIsDropped) {
    auto d = std::make_unique<Deaf>();
    PfThread thread = 0;
    ASSERT_TRUE(pf_thread_start(deaf_main, d.get(), 1 << 20, &thread));
    wait_until(d->busy.ready);
    auto sample = std::make_unique<PfSample>();
    sample->ip = 1;
    sample->stack_bytes = 3;
    memset(sample->stack, 0xAB, sizeof sample->stack);
    EXPECT_FALSE(pf_thread_sample(thread, *sample));

    __atomic_store_n(&d->hear, true, __ATOMIC_RELEASE);
    wait_until(d->hearing);
    EXPECT_EQ(sample->ip, 1u);
    EXPECT_EQ(sample->stack_bytes, 3u);
    EXPECT_TRUE(std::all_of(sample->stack, sample->stack + sizeof sample->stack,
                            [](uint8_t b) { return b == 0xAB; }));

    // The next request is answered by the thread itself, not by the stale one.
    bool got = sample_of(thread, *sample);
    stop(d->busy);
    ASSERT_TRUE(got);
    EXPECT_TRUE(in_spin_loop(sample->ip)) << std::hex << sample->ip;
    EXPECT_GT(sample->stack_bytes, 0u);
}

TEST(ImageLookup, ModuleOfAnAddressNamesItsFileAndLoadAddress) {
    const PfImage& exe = pf_exe_image();
    std::string file;
    uintptr_t base = 0;

    ASSERT_TRUE(pf_module_of(uintptr_t(&busy_main), file, base));
    EXPECT_EQ(base_name(file), "plumbrook_tests");
    EXPECT_EQ(base, exe.low);

    uintptr_t getpid_address = libc_function();
    ASSERT_NE(getpid_address, 0u);
    ASSERT_TRUE(pf_module_of(getpid_address, file, base));
    EXPECT_EQ(base_name(file), "libc.so.6");
    EXPECT_LT(base, getpid_address);
    EXPECT_EQ(memcmp(reinterpret_cast<const void*>(base), ELFMAG, SELFMAG), 0);

    auto heap = std::make_unique<uint64_t[]>(1 << 20);
    EXPECT_FALSE(pf_module_of(uintptr_t(heap.get()), file, base));
}

TEST(ImageLookup, TheExecutableImageAndItsLinkedAddresses) {
    const PfImage& exe = pf_exe_image();
    ASSERT_LT(exe.low, exe.high);
    EXPECT_LE(exe.low, exe.text_low);
    EXPECT_LT(exe.text_low, exe.text_high);
    EXPECT_LE(exe.text_high, exe.high);
    EXPECT_GE(uintptr_t(&busy_main), exe.text_low);
    EXPECT_LT(uintptr_t(&busy_main), exe.text_high);

    auto* header = reinterpret_cast<const ElfW(Ehdr)*>(exe.low);
    ASSERT_EQ(memcmp(header->e_ident, ELFMAG, SELFMAG), 0);
    EXPECT_EQ(exe.linked_base, header->e_type == ET_DYN ? 0 : exe.low);

    // An exported function's symbol holds its address as linked: buckets use that.
    Dl_info info;
    void* entry = nullptr;
    void* function = dlsym(RTLD_DEFAULT, "_Z17ppc_call_indirectR10PPCContextj");
    ASSERT_NE(function, nullptr);
    ASSERT_TRUE(dladdr1(function, &info, &entry, RTLD_DL_SYMENT));
    auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    ASSERT_NE(symbol, nullptr);
    for (uintptr_t offset : {0, 5, 17, 40})
        EXPECT_EQ(os_profile_bucket(exe, uintptr_t(function) + offset), (symbol->st_value + offset) & ~15ull)
            << offset;
}

// The unwinder's library defines the functions C++ exceptions are thrown
// through as well; the process must keep using the compiler's own for those
// (a sanitizer's runtime may stand before it, passing the calls on).
TEST(ProfileTraceBack, ExceptionsKeepTheCompilersUnwinder) {
    for (const char* name : {"_Unwind_RaiseException", "_Unwind_Resume", "_Unwind_Backtrace"}) {
        std::string file;
        uintptr_t base = 0;
        void* function = dlsym(RTLD_DEFAULT, name);
        ASSERT_NE(function, nullptr) << name;
        ASSERT_TRUE(pf_module_of(uintptr_t(function), file, base)) << name;
        EXPECT_EQ(base_name(file).rfind("libunwind", 0), std::string::npos) << name << " from " << file;
    }
}

// A sample outside the executable whose unwound frames after the first are
// `fill`, with the executable address in frame `at`.
struct TraceCase {
    const char* name;
    int at;      // -1: nowhere
    int frames;  // unwound
    uintptr_t fill;
    bool traced;
};

std::unique_ptr<PfSample> traced_sample(const TraceCase& c, uintptr_t exe_address) {
    auto sample = std::make_unique<PfSample>();
    sample->ip = libc_function();
    sample->sp = 0x7f0000001000;
    sample->trace_frames = c.frames;
    for (int i = 0; i < kPfTraceFrames; ++i) sample->trace[i] = i == c.at ? exe_address : i ? c.fill : sample->ip;
    return sample;
}

TEST(ProfileTraceBack, TakesTheFirstUnwoundFrameInExecutableCode) {
    const PfImage& exe = pf_exe_image();
    static int data_in_exe;
    uint64_t exe_code = uintptr_t(&busy_main) + 3;
    TraceCase cases[] = {
        {"the caller", 1, 32, 0, true},
        {"the 32nd frame", 31, 32, 0, true},
        {"beyond the frames unwound", 5, 5, 0, false},
        {"the last frame unwound", 4, 5, 0, true},
        {"no frame unwound", 0, 0, 0, false},
        {"nowhere", -1, 32, 0, false},
        {"after data of the executable", 20, 32, uintptr_t(&data_in_exe), true},
        {"after library code", 20, 32, libc_function(), true},
        {"after the end of the code", 20, 32, exe.text_high, true},
        {"after the address below the code", 20, 32, exe.text_low - 1, true},
        {"only data of the executable", -1, 32, uintptr_t(&data_in_exe), false},
    };
    for (const TraceCase& c : cases) {
        auto sample = traced_sample(c, exe_code);
        EXPECT_EQ(os_profile_trace_back(*sample, exe), c.traced ? exe_code : 0) << c.name;
    }
}

// A platform thread that calls the test module's function with a frame of more
// than 256 bytes (fn_nap_big_frame) from the executable, and naps there.
constexpr uint32_t kNapBigFrame = 0x80003600;
constexpr uint32_t kNapStop = 0x80002100, kNapReady = 0x80002104, kNapReturn = 0x80002108;

struct BigFrame {
    HostThread host;
    bool done = false;
};

void big_frame_main(void* arg) {
    PPCContext ctx{};
    ppc_call_indirect(ctx, kNapBigFrame);
    __atomic_store_n(&static_cast<BigFrame*>(arg)->done, true, __ATOMIC_RELEASE);
}

uint32_t* guest_word(uint32_t address) { return reinterpret_cast<uint32_t*>(g_mem + address); }

// Starts the thread once the module is loaded; false when it could not start.
bool start_big_frame(BigFrame& b) {
    __atomic_store_n(guest_word(kNapStop), 0u, __ATOMIC_RELAXED);
    __atomic_store_n(guest_word(kNapReady), 0u, __ATOMIC_RELAXED);
    if (!pf_thread_start(big_frame_main, &b, 1 << 20, &b.host.handle)) return false;
    while (!__atomic_load_n(guest_word(kNapReady), __ATOMIC_ACQUIRE)) std::this_thread::yield();
    return true;
}

// Where the module's function returns to in the executable.
uintptr_t big_frame_caller() {
    uintptr_t back;
    memcpy(&back, g_mem + kNapReturn, sizeof back);
    return back;
}

void stop_big_frame(BigFrame& b) {
    __atomic_store_n(guest_word(kNapStop), 1u, __ATOMIC_RELEASE);
    wait_until(b.done);
}

TEST(ProfileTraceBack, FindsTheExecutableCallerOfAGameModuleFunctionWithALargeFrame) {
    test_guest_memory();
    ASSERT_TRUE(ppc_module_load(TEST_MODULE));
    const PfImage& exe = pf_exe_image();
    BigFrame b;
    ASSERT_TRUE(start_big_frame(b));
    auto sample = std::make_unique<PfSample>();
    bool got = sample_of(b.host.handle, *sample);
    stop_big_frame(b);
    ASSERT_TRUE(got);

    uintptr_t caller = big_frame_caller();
    ASSERT_TRUE(in_exe(caller)) << std::hex << caller;
    EXPECT_FALSE(in_exe(sample->ip)) << std::hex << sample->ip;
    ASSERT_GT(sample->trace_frames, 0);
    EXPECT_EQ(sample->trace[0], sample->ip);
    EXPECT_EQ(os_profile_trace_back(*sample, exe), caller) << "frames unwound: " << sample->trace_frames;
}

TEST(ProfileCount, ChargesLibrarySamplesToTheExecutableFrameBelowThem) {
    const PfImage& exe = pf_exe_image();
    uintptr_t libc = libc_function();
    std::string libc_file;
    uintptr_t libc_base = 0;
    ASSERT_TRUE(pf_module_of(libc, libc_file, libc_base));
    uint64_t caller = uintptr_t(&busy_main) + 21;
    auto heap = std::make_unique<uint64_t[]>(1 << 20);

    struct Case {
        const char* name;
        uintptr_t ip;
        int return_at;  // frame of the trace that is `caller`; -1 for none
        uint64_t exe_bucket, lib_module;
        const char* lib_file;
        bool untraced;
    } cases[] = {
        {"in the executable", uintptr_t(&spin_with_marker) + 9, 3,
         os_profile_bucket(exe, uintptr_t(&spin_with_marker) + 9), 0, nullptr, false},
        {"in libc, called from the executable", libc, 3, 0, libc_base, "libc.so.6", false},
        {"in libc, no executable frame", libc, -1, 0, 0, nullptr, true},
        {"in no module", uintptr_t(heap.get()), 7, 0, 0, "?", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto sample = traced_sample({c.name, c.return_at, 32, 0, false}, caller);
        sample->ip = sample->trace[0] = c.ip;
        OsProfileCounts counts;
        os_profile_count(counts, *sample, exe);
        EXPECT_EQ(counts.samples, 1u);
        bool in_library = !c.exe_bucket;
        EXPECT_EQ(counts.library, in_library ? 1u : 0u);
        EXPECT_EQ(counts.untraced, c.untraced ? 1u : 0u);
        if (c.exe_bucket) {
            ASSERT_EQ(counts.exe.size(), 1u);
            EXPECT_EQ(counts.exe[c.exe_bucket], 1u);
        } else {
            EXPECT_TRUE(counts.exe.empty());
        }
        if (c.lib_file) {
            ASSERT_EQ(counts.lib.size(), 1u);
            auto key = std::make_pair(uintptr_t(c.lib_module), os_profile_bucket(exe, caller));
            EXPECT_EQ(counts.lib[key], 1u);
            EXPECT_EQ(base_name(counts.files[c.lib_module]), c.lib_file);
        } else {
            EXPECT_TRUE(counts.lib.empty());
        }
    }
}

TEST(ProfileReport, HeadlineAndEntriesByDescendingCount) {
    OsProfileCounts none;
    OsProfileCounts all_exe;
    all_exe.samples = 10;
    all_exe.exe = {{0x40, 3}, {0x80, 7}};

    OsProfileCounts mixed;
    mixed.samples = 8;
    mixed.library = 4;
    mixed.untraced = 1;
    mixed.exe = {{0x401230, 4}};
    mixed.lib = {{{0x7f0000000000, 0x100}, 1}, {{0x7f1000000000, 0x200}, 2}};
    mixed.files = {{0x7f0000000000, "/lib/x86_64-linux-gnu/libc.so.6"},
                   {0x7f1000000000, "/games/fk/plumbrook.dll"}};

    OsProfileCounts thirds;
    thirds.samples = 3;
    thirds.library = 1;
    thirds.untraced = 1;

    OsProfileCounts ties;
    ties.samples = 6;
    ties.library = 3;
    ties.exe = {{0x90, 1}, {0x30, 1}, {0x60, 1}};
    ties.lib = {{{2, 0x50}, 1}, {{1, 0x70}, 1}, {{1, 0x20}, 1}};
    ties.files = {{1, "a.so"}, {2, "/b/b.so"}};

    struct Case {
        const char* name;
        const OsProfileCounts& counts;
        std::string text;
    } cases[] = {
        {"no samples", none, "profile: 0 samples, 0.0% in DLLs (0.0% of those not traced back)\n"},
        {"none outside the executable", all_exe,
         "profile: 10 samples, 0.0% in DLLs (0.0% of those not traced back)\n"
         "profile-raw: 80 7\n"
         "profile-raw: 40 3\n"},
        {"executable and libraries", mixed,
         "profile: 8 samples, 50.0% in DLLs (25.0% of those not traced back)\n"
         "profile-raw: 401230 4\n"
         "profile-raw: 200 2 plumbrook.dll\n"
         "profile-raw: 100 1 libc.so.6\n"},
        {"shares rounded to a tenth", thirds,
         "profile: 3 samples, 33.3% in DLLs (100.0% of those not traced back)\n"},
        {"equal counts in address order", ties,
         "profile: 6 samples, 50.0% in DLLs (0.0% of those not traced back)\n"
         "profile-raw: 30 1\n"
         "profile-raw: 60 1\n"
         "profile-raw: 90 1\n"
         "profile-raw: 20 1 a.so\n"
         "profile-raw: 70 1 a.so\n"
         "profile-raw: 50 1 b.so\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(os_profile_report(c.counts), c.text) << c.name;
}

TEST(ProfileReport, AtMostEightyExecutableAndFortyLibraryEntries) {
    OsProfileCounts counts;
    for (uint32_t i = 0; i < 100; ++i) counts.exe[0x1000 + 0x10 * i] = i + 1;
    for (uint32_t i = 0; i < 50; ++i) counts.lib[{0x5000, 0x2000 + 0x10 * i}] = i + 1;
    counts.files[0x5000] = "/usr/lib/libGLX_mesa.so.0";
    counts.samples = 5050 + 1275;
    counts.library = 1275;

    std::string expected = "profile: 6325 samples, 20.2% in DLLs (0.0% of those not traced back)\n";
    char line[80];
    for (uint32_t i = 100; i > 20; --i) {
        snprintf(line, sizeof line, "profile-raw: %x %u\n", 0x1000 + 0x10 * (i - 1), i);
        expected += line;
    }
    for (uint32_t i = 50; i > 10; --i) {
        snprintf(line, sizeof line, "profile-raw: %x %u libGLX_mesa.so.0\n", 0x2000 + 0x10 * (i - 1), i);
        expected += line;
    }
    EXPECT_EQ(os_profile_report(counts), expected);
}

// In a child: standard error goes to a pipe, standing in for it; the real one
// stays open for passing the report on.
struct ReportPipe {
    int read_fd, real_stderr;
};

ReportPipe capture_stderr() {
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) std::_Exit(2);
    int real_stderr = dup(2);
    dup2(pipe_fds[1], 2);
    return {pipe_fds[0], real_stderr};
}

// Makes `host` the token's holder, starts the profiler and reads its first
// report (one write, smaller than a pipe's atomic size).
std::string first_report(HostThread& host, int read_fd) {
    {
        std::lock_guard<std::mutex> lock(g_mx);
        g_running = &host;
    }
    pf_setenv("TOVRIK_PROFILE", "1");
    os_profile();
    std::string report;
    char buffer[4096];
    while (report.find("profile:") == std::string::npos || report.back() != '\n') {
        ssize_t n = read(read_fd, buffer, sizeof buffer);
        if (n <= 0) std::_Exit(4);
        report.append(buffer, size_t(n));
    }
    return report;
}

[[noreturn]] void pass_on(const std::string& report, int real_stderr) {
    if (write(real_stderr, report.data(), report.size()) < 0) std::_Exit(5);
    std::_Exit(0);
}

// A report's entries: executable buckets (no file) and library samples by
// the executable bucket they were charged to.
struct ReportEntry {
    unsigned long long address;
    unsigned count;
    bool library;
};

std::vector<ReportEntry> report_entries(const std::string& report) {
    std::vector<ReportEntry> entries;
    for (size_t at = report.find("profile-raw: "); at != std::string::npos; at = report.find("profile-raw: ", at + 1)) {
        char file[256];
        ReportEntry e{};
        int fields = sscanf(report.c_str() + at, "profile-raw: %llx %u %255s", &e.address, &e.count, file);
        e.library = fields == 3;
        if (fields >= 2) entries.push_back(e);
    }
    return entries;
}

// The token's holder is a spinning thread; the report is passed on with a
// verdict on its top entry. (Under ThreadSanitizer the loop's atomic loads
// are calls into its runtime: most samples are library samples charged to the loop.)
void profile_the_running_thread() {
    ReportPipe out = capture_stderr();
    static Busy b;
    static HostThread host;
    if (!pf_thread_start(busy_main, &b, 1 << 20, &host.handle)) std::_Exit(3);
    wait_until(b.ready);
    std::string report = first_report(host, out.read_fd);
    unsigned long long top = 0;
    unsigned most = 0;
    for (const ReportEntry& e : report_entries(report))
        if (e.count > most) std::tie(top, most) = std::make_pair(e.address, e.count);
    uint64_t spin_bucket = os_profile_bucket(pf_exe_image(), uintptr_t(&spin));
    std::string verdict = top >= spin_bucket && top < spin_bucket + 256 ? "top entry: the spinning function\n"
                                                           : "top entry: elsewhere\n";
    pass_on(report + verdict, out.real_stderr);
}

// The token's holder naps in the test module's function with a large frame;
// the report is passed on with a verdict on its library entries.
void profile_the_big_frame() {
    ReportPipe out = capture_stderr();
    test_guest_memory();
    if (!ppc_module_load(TEST_MODULE)) std::_Exit(3);
    static BigFrame b;
    if (!start_big_frame(b)) std::_Exit(3);
    std::string report = first_report(b.host, out.read_fd);
    uint64_t caller = os_profile_bucket(pf_exe_image(), big_frame_caller());
    int charged = 0, elsewhere = 0;
    for (const ReportEntry& e : report_entries(report))
        if (e.library) ++(e.address == caller ? charged : elsewhere);
    std::string verdict = charged && !elsewhere ? "library entries: the module function's caller\n"
                                                : "library entries: elsewhere\n";
    pass_on(report + verdict, out.real_stderr);
}

// Under ThreadSanitizer a sampling signal is delivered late, with the registers
// from when it was sent, so now and then a walk starts on a stack that has moved on.
#if defined(__SANITIZE_THREAD__)
#define UNTRACED "0\\.[0-9]%"
#else
#define UNTRACED "0\\.0%"
#endif

// The first report, for a thread running in the executable and for one in a
// game-module function with a frame larger than 256 bytes, charged to its caller.
TEST(Profiler, ReportsTheRunningThreadAfterTenSeconds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        void (*child)();
        const char* report;
    } cases[] = {
        {"in the executable", profile_the_running_thread,
         "^profile: [1-9][0-9]* samples, [0-9.]+% in DLLs \\(" UNTRACED " of those not traced back\\)\n"
         "(profile-raw: [0-9a-f]+ [1-9][0-9]*( [^ \n]+)?\n)+"
         "top entry: the spinning function\n$"},
        {"in a game-module function with a large frame", profile_the_big_frame,
         "^profile: [1-9][0-9]* samples, 100\\.0% in DLLs \\(" UNTRACED " of those not traced back\\)\n"
         "(profile-raw: [0-9a-f]+ [1-9][0-9]* [^ \n]+\n)+"
         "library entries: the module function's caller\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.child(), testing::ExitedWithCode(0), c.report);
    }
}

}  // namespace
