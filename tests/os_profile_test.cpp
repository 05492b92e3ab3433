// The sampling profiler: samples of real threads, image lookup, charging
// samples to executable buckets, the report, and the profiler thread itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <regex>
#include <sstream>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"
#include "runtime/os_profile.h"
#include "tests/os_profile_busy.h"
#include "tests/test_support.h"

namespace {

std::string base_name(const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); }

bool in_exe(uintptr_t address) {
    const PfImage& exe = pf_exe_image();
    return address >= exe.low && address < exe.high;
}

#if defined(__SANITIZE_THREAD__)
// Its per-thread state is static thread-local storage, which lies at the end of
// every thread's stack: no frame is within 64 KiB of that end.
constexpr bool kFramesNearTheStacksEnd = false;
#else
constexpr bool kFramesNearTheStacksEnd = true;
#endif

// A sample with no readable memory after it: walking the frames reads nothing
// beyond what the sample holds.
PfSample* sample_at_the_end_of_memory() {
    const size_t bytes = (sizeof(PfSample) + 4095) & ~size_t(4095);
    auto* memory = static_cast<uint8_t*>(pf_vm_reserve(bytes + 65536));
    if (!memory || !pf_vm_commit(memory, bytes)) return nullptr;
    return new (memory + bytes - sizeof(PfSample)) PfSample;
}

TEST(ThreadSample, CopiesRegistersAndTheStackUpToItsEndOrSixtyFourKiB) {
    struct Case {
        const char* name;
        PfThreadFn body;
        bool capped;  // the spinning frame lies more than 64 KiB below the stack's end
    } cases[] = {
        {"near the top of the stack", busy_main, false},
        {"deep in the stack", busy_padded_main, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = std::make_unique<Busy>();
        PfThread thread = 0;
        ASSERT_TRUE(pf_thread_start(c.body, b.get(), 1 << 20, &thread));
        busy_wait_until(b->ready);
        PfSample* sample = sample_at_the_end_of_memory();
        ASSERT_NE(sample, nullptr);
        bool got = busy_sample(thread, *sample);
        busy_stop(*b);
        ASSERT_TRUE(got);

        EXPECT_TRUE(busy_in_loop(sample->ip)) << std::hex << sample->ip;
        // The frames are walked up to the function the thread started in, past
        // the part of the stack handed back.
        ASSERT_GT(sample->trace_frames, 1);
        EXPECT_EQ(sample->trace[0], sample->ip);
        EXPECT_NE(std::find(sample->trace + 1, sample->trace + sample->trace_frames, b->return_to_main),
                  sample->trace + sample->trace_frames)
            << "frames unwound: " << sample->trace_frames;
        ASSERT_GE(sample->sp, b->stack_low);
        ASSERT_LT(sample->sp, b->stack_high);
        EXPECT_EQ(sample->stack_bytes, std::min<size_t>(b->stack_high - sample->sp, 65536));
        if (kFramesNearTheStacksEnd || c.capped) {
            EXPECT_EQ(sample->stack_bytes == 65536, c.capped);
        }

        // The marker lies in a frame of the spinning thread, above the interrupted sp.
        ASSERT_LE(sample->sp, b->marker);
        size_t at = b->marker - sample->sp;
        ASSERT_LE(at + sizeof kBusyMarker, sample->stack_bytes);
        EXPECT_EQ(memcmp(sample->stack + at, kBusyMarker, sizeof kBusyMarker), 0);
    }
}

TEST(ImageLookup, ModuleOfAnAddressNamesItsFileAndLoadAddress) {
    const PfImage& exe = pf_exe_image();
    std::string file;
    uintptr_t base = 0;

    ASSERT_TRUE(pf_module_of(uintptr_t(&busy_main), file, base));
    EXPECT_EQ(base_name(file), base_name(pf_exe_path()));
    EXPECT_EQ(base, exe.low);

    uintptr_t c_function = test_c_library_function();
    ASSERT_NE(c_function, 0u);
    ASSERT_TRUE(pf_module_of(c_function, file, base));
    EXPECT_EQ(base_name(file), kTestCLibrary);
    EXPECT_LT(base, c_function);
    EXPECT_EQ(memcmp(reinterpret_cast<const void*>(base), kTestImageMagic, strlen(kTestImageMagic)), 0);

    auto heap = std::make_unique<uint64_t[]>(1 << 20);
    EXPECT_FALSE(pf_module_of(uintptr_t(heap.get()), file, base));
}

TEST(ImageLookup, TheExecutableImageHoldsItsCode) {
    const PfImage& exe = pf_exe_image();
    ASSERT_LT(exe.low, exe.high);
    EXPECT_LE(exe.low, exe.text_low);
    EXPECT_LT(exe.text_low, exe.text_high);
    EXPECT_LE(exe.text_high, exe.high);
    EXPECT_GE(uintptr_t(&busy_main), exe.text_low);
    EXPECT_LT(uintptr_t(&busy_main), exe.text_high);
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
    sample->ip = test_c_library_function();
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
        {"after library code", 20, 32, test_c_library_function(), true},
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
    busy_wait_until(b.done);
}

TEST(ProfileTraceBack, FindsTheExecutableCallerOfAGameModuleFunctionWithALargeFrame) {
    test_guest_memory();
    ASSERT_TRUE(ppc_module_load(TEST_MODULE));
    const PfImage& exe = pf_exe_image();
    BigFrame b;
    ASSERT_TRUE(start_big_frame(b));
    auto sample = std::make_unique<PfSample>();
    bool got = busy_sample(b.host.handle, *sample);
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
    uintptr_t c_function = test_c_library_function();
    std::string c_file;
    uintptr_t c_base = 0;
    ASSERT_TRUE(pf_module_of(c_function, c_file, c_base));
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
        {"in the executable", uintptr_t(&busy_spin) + 9, 3, os_profile_bucket(exe, uintptr_t(&busy_spin) + 9), 0,
         nullptr, false},
        {"in the C library, called from the executable", c_function, 3, 0, c_base, kTestCLibrary, false},
        {"in the C library, no executable frame", c_function, -1, 0, 0, nullptr, true},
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

// In a child whose standard error goes to the file `out`: makes `host` the
// token's holder, starts the profiler and gives back its first report.
std::string first_report(HostThread& host, const std::string& out) {
    {
        std::lock_guard<std::mutex> lock(g_mx);
        g_running = &host;
    }
    pf_setenv("TOVRIK_PROFILE", "1");
    os_profile();
    while (read_file(out).find("profile:") == std::string::npos) pf_sleep_ns(1000000);
    // The report is one write, and stdio holds a stream's lock for all of a
    // call: once our own flush of the stream returns, the report is whole.
    fflush(stderr);
    return read_file(out);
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

// The child's last line, after the report: its verdict on the entries.
[[noreturn]] void pass_on(const char* verdict) {
    fputs(verdict, stderr);
    fflush(stderr);
    std::_Exit(0);
}

// The token's holder is a spinning thread; the verdict is on the report's top
// entry. (Under ThreadSanitizer the loop's atomic loads are calls into its
// runtime: most samples are library samples charged to the loop.)
void profile_the_running_thread(const std::string& out) {
    if (!pf_redirect_output(out)) std::_Exit(2);
    static Busy b;
    static HostThread host;
    if (!pf_thread_start(busy_main, &b, 1 << 20, &host.handle)) std::_Exit(3);
    busy_wait_until(b.ready);
    std::string report = first_report(host, out);
    unsigned long long top = 0;
    unsigned most = 0;
    for (const ReportEntry& e : report_entries(report))
        if (e.count > most) std::tie(top, most) = std::make_pair(e.address, e.count);
    uint64_t spin_bucket = os_profile_bucket(pf_exe_image(), uintptr_t(&busy_spin));
    pass_on(top >= spin_bucket && top < spin_bucket + 256 ? "top entry: the spinning function\n"
                                                          : "top entry: elsewhere\n");
}

// The token's holder naps in the test module's function with a large frame;
// the verdict is on the report's library entries.
void profile_the_big_frame(const std::string& out) {
    if (!pf_redirect_output(out)) std::_Exit(2);
    test_guest_memory();
    if (!ppc_module_load(TEST_MODULE)) std::_Exit(3);
    static BigFrame b;
    if (!start_big_frame(b)) std::_Exit(3);
    std::string report = first_report(b.host, out);
    uint64_t caller = os_profile_bucket(pf_exe_image(), big_frame_caller());
    int charged = 0, elsewhere = 0;
    for (const ReportEntry& e : report_entries(report))
        if (e.library) ++(e.address == caller ? charged : elsewhere);
    pass_on(charged && !elsewhere ? "library entries: the module function's caller\n"
                                  : "library entries: elsewhere\n");
}

// Under ThreadSanitizer a sampling signal is delivered late, with the registers
// from when it was sent, so now and then a walk starts on a stack that has moved on.
#if defined(__SANITIZE_THREAD__)
#define UNTRACED "0\\.[0-9]%"
#else
#define UNTRACED "0\\.0%"
#endif

// Runs `child` in a child process and checks what it left in its file: the
// headline, at least one entry, each as `entry` says, and the verdict.
void expect_first_report(void (*child)(const std::string& out), const char* headline, const char* entry,
                         const char* verdict) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string out = test_dir("report") + "/stderr.txt";
    EXPECT_EXIT(child(out), testing::ExitedWithCode(0), "");
    std::istringstream text(read_file(out));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u) << text.str();
    EXPECT_TRUE(std::regex_match(lines.front(), std::regex(headline))) << lines.front();
    for (size_t i = 1; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(entry))) << lines[i];
    EXPECT_EQ(lines.back(), verdict) << text.str();
}

// The first report, for a thread running in the executable and for one in a
// game-module function with a frame larger than 256 bytes, charged to its caller.
TEST(Profiler, ReportsTheRunningThreadAfterTenSeconds) {
    expect_first_report(profile_the_running_thread,
                        "profile: [1-9][0-9]* samples, [0-9.]+% in DLLs \\(" UNTRACED " of those not traced back\\)",
                        "profile-raw: [0-9a-f]+ [1-9][0-9]*( [^ ]+)?", "top entry: the spinning function");
}

TEST(Profiler, ChargesAGameModuleFunctionWithALargeFrameToItsCaller) {
    expect_first_report(profile_the_big_frame,
                        "profile: [1-9][0-9]* samples, 100\\.0% in DLLs \\(" UNTRACED " of those not traced back\\)",
                        "profile-raw: [0-9a-f]+ [1-9][0-9]* [^ ]+",
                        "library entries: the module function's caller");
}

}  // namespace
