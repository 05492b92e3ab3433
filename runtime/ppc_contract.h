// The binary contract between the runtime executable and a game module.
//
// This is the only runtime header a game module includes. Every layout here is
// shared with code built outside this tree, so widths, offsets and names are
// binding: the static_asserts below keep them that way.
#pragma once

#include <cstddef>
#include <cstdint>

struct PPCContext {
    uint32_t gpr[32];      // r0..r31
    uint64_t fpr[32];      // raw f64 patterns; ps0 for paired-single code
    uint64_t ps1[32];      // second halves of paired singles
    uint8_t cr[32];        // one byte per CR bit, cr[0] = cr0 LT (the word's MSB)
    uint32_t lr;
    uint32_t ctr;
    uint8_t xer_so;
    uint8_t xer_ov;
    uint8_t xer_ca;
    uint8_t xer_count;     // 0..127, byte count for string loads and stores
    uint32_t fpscr;
    uint32_t msr;          // 0x8000 (EE) enables external and decrementer interrupts
    uint32_t gqr[8];
    uint8_t module_state[4164];  // owned by the translated code; never interpreted here
};

static_assert(sizeof(PPCContext) == 4888);
static_assert(offsetof(PPCContext, gpr) == 0);
static_assert(offsetof(PPCContext, fpr) == 128);
static_assert(offsetof(PPCContext, ps1) == 384);
static_assert(offsetof(PPCContext, cr) == 640);
static_assert(offsetof(PPCContext, lr) == 672);
static_assert(offsetof(PPCContext, ctr) == 676);
static_assert(offsetof(PPCContext, xer_so) == 680);
static_assert(offsetof(PPCContext, xer_ov) == 681);
static_assert(offsetof(PPCContext, xer_ca) == 682);
static_assert(offsetof(PPCContext, xer_count) == 683);
static_assert(offsetof(PPCContext, fpscr) == 684);
static_assert(offsetof(PPCContext, msr) == 688);
static_assert(offsetof(PPCContext, gqr) == 692);
static_assert(offsetof(PPCContext, module_state) == 724);

// The part of the context the runtime reads and writes.
constexpr size_t PPC_RUNTIME_BYTES = 724;
constexpr uint32_t PPC_MSR_EE = 0x8000;

using PPCFunc = void (*)(PPCContext&);

struct PPCFunctionEntry {
    uint32_t address;
    uint32_t reserved;
    PPCFunc function;
};

struct PPCHookEntry {
    const char* name;      // null ends the table
    const void* unused;
    PPCFunc translated;
    PPCFunc* slot;         // every translated call of the function goes through *slot
};

struct PPCSymbolEntry {
    const char* name;      // null ends the table
    uint32_t address;
    uint32_t reserved;
};

struct PPCRsoEntry {
    const char* name;      // as the guest's module loader knows it, possibly a path
    uint32_t base;         // the virtual address the module was recompiled for
    uint32_t size;
};

struct PPCModule {
    const PPCFunctionEntry* functions;  // sorted by address, no duplicates
    uint64_t function_count;
    const PPCHookEntry* hooks;
    const PPCSymbolEntry* symbols;
    const PPCRsoEntry* rso_modules;
    uint64_t rso_count;
    uint32_t* rso_linked;               // written by the runtime; 0 = not linked
};

static_assert(sizeof(PPCFunctionEntry) == 16 && offsetof(PPCFunctionEntry, function) == 8);
static_assert(sizeof(PPCHookEntry) == 32 && offsetof(PPCHookEntry, translated) == 16 &&
              offsetof(PPCHookEntry, slot) == 24);
static_assert(sizeof(PPCSymbolEntry) == 16 && offsetof(PPCSymbolEntry, address) == 8);
static_assert(sizeof(PPCRsoEntry) == 16 && offsetof(PPCRsoEntry, base) == 8 &&
              offsetof(PPCRsoEntry, size) == 12);
static_assert(offsetof(PPCModule, function_count) == 8 && offsetof(PPCModule, hooks) == 16 &&
              offsetof(PPCModule, symbols) == 24 && offsetof(PPCModule, rso_modules) == 32 &&
              offsetof(PPCModule, rso_count) == 40 && offsetof(PPCModule, rso_linked) == 48 &&
              sizeof(PPCModule) == 56);

// What the executable exports. The module binds to the decorated names g++
// gives these declarations, so the signatures must not change. A Windows
// executable exports them through its module-definition file, and a DLL
// exports what is marked dllexport.
#ifdef _WIN32
#define PPC_EXPORT __declspec(dllexport)
#else
#define PPC_EXPORT __attribute__((visibility("default")))
#endif

extern "C++" {
PPC_EXPORT extern uint8_t* g_mem;
PPC_EXPORT extern uint32_t g_ppc_spr[1024];
PPC_EXPORT extern int g_ppc_pending;

PPC_EXPORT void ppc_call_indirect(PPCContext& ctx, uint32_t target);
PPC_EXPORT PPCFunc ppc_hook(const char* name, PPCFunc function);
PPC_EXPORT uint32_t ppc_symbol(const char* name);
PPC_EXPORT uint32_t ppc_io_read(uint32_t address, int size);
PPC_EXPORT void ppc_io_write(uint32_t address, uint32_t value, int size);
PPC_EXPORT uint32_t ppc_mmio_read(uint32_t address, int size);
PPC_EXPORT void ppc_mmio_write(uint32_t address, uint32_t value, int size);
PPC_EXPORT void ppc_wpar_write(uint32_t value);
PPC_EXPORT uint32_t ppc_lc_dma(uint32_t dma_upper, uint32_t dma_lower);
PPC_EXPORT void ppc_lswx(PPCContext& ctx, int first_register, uint32_t address, uint32_t count);
PPC_EXPORT void ppc_stswx(PPCContext& ctx, int first_register, uint32_t address, uint32_t count);
PPC_EXPORT uint64_t ppc_timebase();
PPC_EXPORT void ppc_mttb(int upper, uint32_t value);
PPC_EXPORT void ppc_mtdec(uint32_t value);
PPC_EXPORT uint32_t ppc_mfdec();
PPC_EXPORT void ppc_poll(PPCContext& ctx);
PPC_EXPORT void ppc_idle(PPCContext& ctx);
PPC_EXPORT void ppc_syscall(PPCContext& ctx, uint32_t address);
PPC_EXPORT void ppc_trap(PPCContext& ctx, uint32_t address);
PPC_EXPORT void ppc_unimplemented(PPCContext& ctx, uint32_t address, const char* what);
}

// The one function a game module exports, undecorated:
//   extern "C" PPC_EXPORT const PPCModule* ppc_module();
using PPCModuleEntryFn = const PPCModule* (*)();
