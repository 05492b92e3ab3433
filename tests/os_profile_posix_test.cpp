// The profiler's sampling and image facts where they rest on a POSIX host: a
// sampling signal the thread may block, stack bounds known only for threads the
// platform layer started, ELF symbols, and the unwinder's library.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "platform/platform.h"
#include "runtime/os_profile.h"
#include "tests/os_profile_busy.h"

namespace {

TEST(ThreadSamplePosix, AThreadWithUnknownStackBoundsGivesRegistersOnly) {
    Busy b;
    std::thread other([&b] { busy_main(&b); });  // not started by the platform layer
    busy_wait_until(b.ready);
    auto sample = std::make_unique<PfSample>();
    bool got = busy_sample(PfThread(other.native_handle()), *sample);
    busy_stop(b);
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
    busy_wait_until(d.hear);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);  // the withdrawn request arrives here
    __atomic_store_n(&d.hearing, true, __ATOMIC_RELEASE);
    busy_spin(d.busy);
    __atomic_store_n(&d.busy.done, true, __ATOMIC_RELEASE);
}

TEST(ThreadSamplePosix, AThreadThatDoesNotAnswerGivesNoSampleAndItsLateAnswerIsDropped) {
    auto d = std::make_unique<Deaf>();
    PfThread thread = 0;
    ASSERT_TRUE(pf_thread_start(deaf_main, d.get(), 1 << 20, &thread));
    busy_wait_until(d->busy.ready);
    auto sample = std::make_unique<PfSample>();
    sample->ip = 1;
    sample->stack_bytes = 3;
    memset(sample->stack, 0xAB, sizeof sample->stack);
    EXPECT_FALSE(pf_thread_sample(thread, *sample));

    __atomic_store_n(&d->hear, true, __ATOMIC_RELEASE);
    busy_wait_until(d->hearing);
    EXPECT_EQ(sample->ip, 1u);
    EXPECT_EQ(sample->stack_bytes, 3u);
    EXPECT_TRUE(std::all_of(sample->stack, sample->stack + sizeof sample->stack,
                            [](uint8_t b) { return b == 0xAB; }));

    // The next request is answered by the thread itself, not by the stale one.
    bool got = busy_sample(thread, *sample);
    busy_stop(d->busy);
    ASSERT_TRUE(got);
    EXPECT_TRUE(busy_in_loop(sample->ip)) << std::hex << sample->ip;
    EXPECT_GT(sample->stack_bytes, 0u);
}

TEST(ImageLookupElf, TheExecutablesLinkedAddressesAreItsSymbolsValues) {
    const PfImage& exe = pf_exe_image();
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
TEST(ProfileTraceBackPosix, ExceptionsKeepTheCompilersUnwinder) {
    for (const char* name : {"_Unwind_RaiseException", "_Unwind_Resume", "_Unwind_Backtrace"}) {
        std::string file;
        uintptr_t base = 0;
        void* function = dlsym(RTLD_DEFAULT, name);
        ASSERT_NE(function, nullptr) << name;
        ASSERT_TRUE(pf_module_of(uintptr_t(function), file, base)) << name;
        EXPECT_EQ(std::filesystem::path(file).filename().string().rfind("libunwind", 0), std::string::npos)
            << name << " from " << file;
    }
}

}  // namespace
