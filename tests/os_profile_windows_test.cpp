// The profiler's sampling and image facts where they rest on Windows: every
// thread's stack bounds are known, a handle may lack the right to suspend, and
// the executable's image and linked addresses are the PE file's.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "runtime/os_profile.h"
#include "tests/os_profile_busy.h"
#include "tests/test_support.h"

namespace {

// The thread is made by std::thread rather than pf_thread_start, so no start routine of the layer
// has run on it. The sample must still stop at this thread's real stack end.
TEST(ThreadSampleWindows, AThreadNotStartedByTheLayerHasItsStackCopiedToo) {
    Busy b;
    PfThread handle = 0;
    bool named = false;
    std::thread other([&] {
        // The handle is a plain variable, so it is written before the release store to named. The
        // test waits for that flag before it reads the handle.
        handle = pf_thread_self();
        __atomic_store_n(&named, true, __ATOMIC_RELEASE);
        busy_main(&b);
    });
    busy_wait_until(named);
    busy_wait_until(b.ready);
    auto sample = std::make_unique<PfSample>();
    bool got = busy_sample(handle, *sample);
    // Stopping and joining come before the first ASSERT. A failed ASSERT returns from the test,
    // and destroying a std::thread that is still joinable ends the process.
    busy_stop(b);
    other.join();
    ASSERT_TRUE(got);
    EXPECT_TRUE(busy_in_loop(sample->ip)) << std::hex << sample->ip;
    ASSERT_GE(sample->sp, b.stack_low);
    ASSERT_LT(sample->sp, b.stack_high);
    // With sp 0x3000 bytes below the stack's end, 12288 bytes are copied; from 65536 bytes below
    // it upwards, the count stays at 65536.
    EXPECT_EQ(sample->stack_bytes, std::min<size_t>(b.stack_high - sample->sp, 65536));
    ASSERT_LE(sample->sp, b.marker);
    size_t at = b.marker - sample->sp;
    // Keeps the memcmp below within the bytes that were copied.
    ASSERT_LE(at + sizeof kBusyMarker, sample->stack_bytes);
    EXPECT_EQ(memcmp(sample->stack + at, kBusyMarker, sizeof kBusyMarker), 0);
}

TEST(ThreadSampleWindows, AHandleWithoutTheRightToSuspendGivesNoSampleAndLeavesItAlone) {
    auto b = std::make_unique<Busy>();
    PfThread thread = 0;
    ASSERT_TRUE(pf_thread_start(busy_main, b.get(), 1 << 20, &thread));
    busy_wait_until(b->ready);
    // A second handle to the same thread, opened with a query right only. Suspending a thread
    // needs THREAD_SUSPEND_RESUME, which this handle lacks.
    HANDLE limited = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, GetThreadId(HANDLE(uintptr_t(thread))));
    ASSERT_NE(limited, nullptr);
    auto sample = std::make_unique<PfSample>();
    // Recognisable values in the fields checked below: a refused call must leave them as they
    // were, so a partly written sample shows up.
    sample->ip = 1;
    sample->stack_bytes = 3;
    sample->trace_frames = 5;
    memset(sample->stack, 0xAB, sizeof sample->stack);
    bool got_limited = pf_thread_sample(PfThread(uintptr_t(limited)), *sample);
    CloseHandle(limited);
    EXPECT_FALSE(got_limited);
    EXPECT_EQ(sample->ip, 1u);
    EXPECT_EQ(sample->stack_bytes, 3u);
    EXPECT_EQ(sample->trace_frames, 5);
    EXPECT_TRUE(std::all_of(sample->stack, sample->stack + sizeof sample->stack,
                            [](uint8_t x) { return x == 0xAB; }));

    // The thread itself still answers through its own handle.
    bool got = busy_sample(thread, *sample);
    busy_stop(*b);
    ASSERT_TRUE(got);
    EXPECT_TRUE(busy_in_loop(sample->ip)) << std::hex << sample->ip;
    EXPECT_GT(sample->stack_bytes, 0u);
}

// The executable's file, read for its headers.
struct PeFile {
    // Owns the memory that nt and the pointers from at_rva point into, so it must stay unchanged,
    // and a PeFile must not be copied, once read_pe has set nt.
    std::string bytes;
    const IMAGE_NT_HEADERS64* nt = nullptr;

    const IMAGE_SECTION_HEADER* sections() const { return IMAGE_FIRST_SECTION(nt); }
    // The file's bytes at a virtual address relative to the image; null outside every section.
    const uint8_t* at_rva(uint32_t rva) const {
        // A section at address 0x1000 with its data at file offset 0x400 turns rva 0x1010 into
        // offset 0x410. The range is SizeOfRawData, because memory beyond it has no bytes in the
        // file.
        const IMAGE_SECTION_HEADER* s = sections();
        for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++s)
            if (rva >= s->VirtualAddress && rva < s->VirtualAddress + s->SizeOfRawData &&
                s->PointerToRawData + (rva - s->VirtualAddress) < bytes.size())
                return reinterpret_cast<const uint8_t*>(bytes.data()) + s->PointerToRawData + (rva - s->VirtualAddress);
        return nullptr;
    }
    // The address relative to the image of an exported function; 0 when it exports none by that name.
    uint32_t export_rva(const char* name) const {
        const IMAGE_DATA_DIRECTORY& d = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        auto* dir = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(at_rva(d.VirtualAddress));
        if (!d.Size || !dir) return 0;
        auto* names = reinterpret_cast<const uint32_t*>(at_rva(dir->AddressOfNames));
        auto* ordinals = reinterpret_cast<const uint16_t*>(at_rva(dir->AddressOfNameOrdinals));
        auto* functions = reinterpret_cast<const uint32_t*>(at_rva(dir->AddressOfFunctions));
        // The name and ordinal tables run in parallel, and an ordinal indexes the function table:
        // if names[2] matches and ordinals[2] is 7, the answer is functions[7].
        for (DWORD i = 0; names && ordinals && functions && i < dir->NumberOfNames; ++i)
            if (const uint8_t* n = at_rva(names[i]); n && strcmp(reinterpret_cast<const char*>(n), name) == 0)
                return functions[ordinals[i]];
        return 0;
    }
};

bool read_pe(const std::string& path, PeFile& pe) {
    pe.bytes = read_file(path);
    // Each header's size is checked before it is read. Only a 64-bit image passes, since PeFile
    // reads the optional header in its 64-bit layout.
    if (pe.bytes.size() < sizeof(IMAGE_DOS_HEADER)) return false;
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(pe.bytes.data());
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > pe.bytes.size())
        return false;
    pe.nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(pe.bytes.data() + dos->e_lfanew);
    return pe.nt->Signature == IMAGE_NT_SIGNATURE &&
           pe.nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC;
}

TEST(ImageLookupPe, TheExecutableImageIsThePeFilesImageWhereTheLoaderPutIt) {
    PeFile pe;
    ASSERT_TRUE(read_pe(pf_exe_path(), pe));
    const PfImage& exe = pf_exe_image();
    EXPECT_EQ(exe.low, uintptr_t(GetModuleHandleW(nullptr)));
    EXPECT_EQ(exe.high - exe.low, pe.nt->OptionalHeader.SizeOfImage);
    // Starting from the opposite extremes lets the first executable section set both bounds.
    // Sections at 0x1000 (size 0x500) and 0x3000 (size 0x200) give 0x1000 to 0x3200, gap included.
    uintptr_t text_low = UINTPTR_MAX, text_high = 0;
    const IMAGE_SECTION_HEADER* s = pe.sections();
    for (unsigned i = 0; i < pe.nt->FileHeader.NumberOfSections; ++i, ++s) {
        if (!(s->Characteristics & IMAGE_SCN_MEM_EXECUTE)) continue;
        text_low = std::min<uintptr_t>(text_low, exe.low + s->VirtualAddress);
        text_high = std::max<uintptr_t>(text_high, exe.low + s->VirtualAddress + s->Misc.VirtualSize);
    }
    EXPECT_EQ(exe.text_low, text_low);
    EXPECT_EQ(exe.text_high, text_high);
    // The expected value comes from the file, not from memory, because the loader may place the
    // image at another address than the one it was linked for.
    EXPECT_EQ(exe.linked_base, pe.nt->OptionalHeader.ImageBase);
}

TEST(ImageLookupPe, TheExecutablesLinkedAddressesAreItsExportsAtItsLinkedBase) {
    PeFile pe;
    ASSERT_TRUE(read_pe(pf_exe_path(), pe));
    const PfImage& exe = pf_exe_image();
    // The mangled name of ppc_call_indirect(PPCContext&, unsigned int). The executable has to
    // export it, or both lookups below find nothing.
    const char* name = "_Z17ppc_call_indirectR10PPCContextj";
    uint32_t rva = pe.export_rva(name);
    ASSERT_NE(rva, 0u) << name;
    auto function = uintptr_t(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(nullptr), name)));
    ASSERT_NE(function, 0u);
    // A bucket is the linked address rounded down to 16 bytes. For a function that starts on a
    // 16-byte boundary, these offsets fall into the buckets at +0, +0, +16 and +32.
    for (uintptr_t offset : {0, 5, 17, 40})
        EXPECT_EQ(os_profile_bucket(exe, function + offset),
                  (pe.nt->OptionalHeader.ImageBase + rva + offset) & ~15ull)
            << offset;
}

}  // namespace
