// What every translated function of the demo shares: big-endian guest memory,
// frames on the guest stack, calls with their return addresses, the safe-point
// test, the hook slots and the declarations of all guest functions.
#pragma once

#include <cstdint>
#include <cstring>

#include "demo/demo_layout.h"
#include "runtime/ppc_contract.h"

// ---- Guest memory ----

inline uint32_t demo_r32(uint32_t a) { uint32_t v; std::memcpy(&v, g_mem + a, 4); return __builtin_bswap32(v); }
inline uint16_t demo_r16(uint32_t a) { uint16_t v; std::memcpy(&v, g_mem + a, 2); return __builtin_bswap16(v); }
inline uint8_t demo_r8(uint32_t a) { return g_mem[a]; }
inline uint64_t demo_r64(uint32_t a) { uint64_t v; std::memcpy(&v, g_mem + a, 8); return __builtin_bswap64(v); }
inline void demo_w32(uint32_t a, uint32_t v) { v = __builtin_bswap32(v); std::memcpy(g_mem + a, &v, 4); }
inline void demo_w16(uint32_t a, uint16_t v) { v = __builtin_bswap16(v); std::memcpy(g_mem + a, &v, 2); }
inline void demo_w8(uint32_t a, uint8_t v) { g_mem[a] = v; }
inline void demo_w64(uint32_t a, uint64_t v) { v = __builtin_bswap64(v); std::memcpy(g_mem + a, &v, 8); }

// ---- What the OS keeps in guest memory ----

// Low-memory words.
constexpr uint32_t DEMO_LOW_DISC_ID = 0x80000000;
constexpr uint32_t DEMO_LOW_FST = 0x80000038;
constexpr uint32_t DEMO_LOW_BUS_CLOCK = 0x800000F8;  // Hz
constexpr uint32_t DEMO_LOW_CURRENT_CONTEXT = 0x800000D4;
constexpr uint32_t DEMO_LOW_CURRENT_THREAD = 0x800000E4;
constexpr uint32_t DEMO_EXCEPTION_TABLE = 0x80003000;  // + 4 x exception number
constexpr uint32_t DEMO_EXC_EXTERNAL = 4, DEMO_EXC_DECREMENTER = 8;

// The context record at the start of a thread object.
constexpr uint32_t DEMO_CTX_GPR = 0x000, DEMO_CTX_CR = 0x080, DEMO_CTX_LR = 0x084,
                   DEMO_CTX_CTR = 0x088, DEMO_CTX_XER = 0x08C, DEMO_CTX_FPR = 0x090,
                   DEMO_CTX_FPSCR = 0x194, DEMO_CTX_SRR0 = 0x198, DEMO_CTX_SRR1 = 0x19C,
                   DEMO_CTX_STATE = 0x1A2, DEMO_CTX_GQR = 0x1A4, DEMO_CTX_PS1 = 0x1C8;
constexpr uint16_t DEMO_CTX_STATE_EXC = 0x0002;

// Processor-interface registers.
constexpr uint32_t DEMO_PI_CAUSE = 0xCC003000, DEMO_PI_MASK = 0xCC003004, DEMO_PI_RESET = 0xCC003024;
constexpr uint32_t DEMO_PI_RESET_SWITCH = 0x00010000, DEMO_PI_VI = 0x00000100, DEMO_PI_DI = 0x00000004,
                   DEMO_PI_PE_FINISH = 0x00000400;

// Video-interface registers (16 bits each; the 32-bit ones are written as one word).
constexpr uint32_t DEMO_VI_VTR = 0xCC002000, DEMO_VI_DCR = 0xCC002002, DEMO_VI_HTR0 = 0xCC002004,
                   DEMO_VI_VTO = 0xCC00200C, DEMO_VI_VTE = 0xCC002010, DEMO_VI_TFBL = 0xCC00201C,
                   DEMO_VI_BFBL = 0xCC002024, DEMO_VI_DI0 = 0xCC002030, DEMO_VI_PICCONF = 0xCC002048,
                   DEMO_VI_CLOCK = 0xCC00206C;
constexpr uint16_t DEMO_VI_DI_STATUS = 0x8000;  // in a display interrupt's high half
constexpr uint32_t DEMO_VI_FB_PAGES = 0x10000000;  // TFBL/BFBL: the address is in 32-byte units

// Disc-interface registers.
constexpr uint32_t DEMO_DI_SR = 0xCD006000, DEMO_DI_CMDBUF0 = 0xCD006008, DEMO_DI_CMDBUF1 = 0xCD00600C,
                   DEMO_DI_CMDBUF2 = 0xCD006010, DEMO_DI_MAR = 0xCD006014, DEMO_DI_LENGTH = 0xCD006018,
                   DEMO_DI_CR = 0xCD00601C;
constexpr uint32_t DEMO_DI_SR_TC_MASK = 0x08, DEMO_DI_SR_TC = 0x10;
constexpr uint32_t DEMO_DI_SR_MASKS = 0x2A, DEMO_DI_SR_RAISED = 0x54;  // the three mask and interrupt bits
constexpr uint32_t DEMO_DI_CMD_READ = 0xA8000000, DEMO_DI_CR_START = 1;

// DSP, ARAM and audio-interface registers.
constexpr uint32_t DEMO_DSP_MAIL_IN = 0xCC005000, DEMO_DSP_MAIL_OUT_HI = 0xCC005004, DEMO_DSP_MAIL_OUT_LO = 0xCC005006,
                   DEMO_DSP_CR = 0xCC00500A, DEMO_AR_MAIN = 0xCC005020, DEMO_AR_ARAM = 0xCC005024,
                   DEMO_AR_COUNT = 0xCC005028, DEMO_AI_DMA_ADDR = 0xCC005030, DEMO_AI_DMA_LEN = 0xCC005036,
                   DEMO_AI_CR = 0xCD006C00;
constexpr uint32_t DEMO_PI_DSP = 0x00000040;
constexpr uint16_t DEMO_DSP_CR_RESET = 0x0001, DEMO_DSP_CR_HALT = 0x0004, DEMO_DSP_CR_AID = 0x0008,
                   DEMO_DSP_CR_AID_MASK = 0x0010, DEMO_DSP_CR_AR = 0x0020, DEMO_DSP_CR_DSP = 0x0080,
                   DEMO_DSP_CR_INIT = 0x0800;
constexpr uint32_t DEMO_AI_CR_PLAY = 0x01, DEMO_AI_CR_32K = 0x40;

// ---- Frames: stwu r1,-N(r1); mflr r0; stw r0,N+4(r1) and the way back ----

inline void demo_enter(PPCContext& ctx, uint32_t frame) {
    uint32_t sp = ctx.gpr[1];
    demo_w32(sp - frame, sp);
    ctx.gpr[1] = sp - frame;
    ctx.gpr[0] = ctx.lr;
    demo_w32(sp + 4, ctx.gpr[0]);
}

inline void demo_leave(PPCContext& ctx, uint32_t frame) {
    ctx.gpr[0] = demo_r32(ctx.gpr[1] + frame + 4);
    ctx.lr = ctx.gpr[0];
    ctx.gpr[1] += frame;
}

// stmw / lmw: registers first..31 at r1 + offset.
inline void demo_save_gprs(PPCContext& ctx, int first, uint32_t offset) {
    for (int r = first; r < 32; ++r) demo_w32(ctx.gpr[1] + offset + 4 * (r - first), ctx.gpr[r]);
}
inline void demo_restore_gprs(PPCContext& ctx, int first, uint32_t offset) {
    for (int r = first; r < 32; ++r) ctx.gpr[r] = demo_r32(ctx.gpr[1] + offset + 4 * (r - first));
}

// ---- Calls ----

// bl: the callee returns to the instruction after the call.
inline void demo_bl(PPCContext& ctx, uint32_t return_address, PPCFunc callee) {
    ctx.lr = return_address;
    callee(ctx);
}

// mtctr; bctrl: a computed call.
inline void demo_bctrl(PPCContext& ctx, uint32_t return_address, uint32_t target) {
    ctx.ctr = target;
    ctx.lr = return_address;
    ppc_call_indirect(ctx, target);
}

// A loop head: deliver what is due. The flag is set from other host threads.
inline void demo_poll(PPCContext& ctx) {
    if (__atomic_load_n(&g_ppc_pending, __ATOMIC_RELAXED)) ppc_poll(ctx);
}

// Whether the scene goes on until the run ends (PLUMBROOK_DEMO_PLAY=1).
bool demo_play_request();

// ---- Guest functions ----

#define DEMO_AS_DECL(id, name, size) void demo_##id(PPCContext& ctx);
DEMO_FUNCTIONS(DEMO_AS_DECL)
#undef DEMO_AS_DECL

// Addresses of the guest functions, for return addresses and tables.
#define DEMO_AS_ADDR(id, name, size) constexpr uint32_t A_##id = demo_fn(DemoFn::id);
DEMO_FUNCTIONS(DEMO_AS_ADDR)
#undef DEMO_AS_ADDR

// Hook slots: every call of these goes through its slot, which the runtime may redirect.
extern PPCFunc g_slot_OSLoadContext;
extern PPCFunc g_slot_OSSaveContext;
extern PPCFunc g_slot_OSCreateThread;
extern PPCFunc g_slot_write_console;
extern PPCFunc g_slot_PPCHalt;
extern PPCFunc g_slot_OSFatal;
extern PPCFunc g_slot_OSReturnToMenu;
extern PPCFunc g_slot_OSRestart;
extern PPCFunc g_slot_OSShutdownSystem;
extern PPCFunc g_slot_OSReboot;
extern PPCFunc g_slot_RealMode;
extern PPCFunc g_slot_fk_write_console;
extern PPCFunc g_slot_AIDHandler;
extern PPCFunc g_slot_VIRetraceHandler;
// The Wii Remote libraries and the hosted game's choice of controllers, all
// replaced by the runtime on a Wii.
extern PPCFunc g_slot_KPADInit;
extern PPCFunc g_slot_KPADRead;
extern PPCFunc g_slot_KPADSetConnectCallback;
extern PPCFunc g_slot_WPADSetConnectCallback;
extern PPCFunc g_slot_WPADSetExtensionCallback;
extern PPCFunc g_slot_WPADProbe;
extern PPCFunc g_slot_WPADControlMotor;
extern PPCFunc g_slot_WPADEnableMotor;
extern PPCFunc g_slot_fk_wii_controllers;

// The end the demo was asked to take (PLUMBROOK_DEMO_FAULT), as a DemoFault.
uint32_t demo_fault_request();
// PLUMBROOK_DEMO_RSO=1: main links, calls and unlinks its relocatable module.
bool demo_rso_request();
// The relocatable module's function, recompiled at DEMO_RSO_VIRTUAL + DEMO_RSO_GREET.
void demo_rso_greet(PPCContext& ctx);
extern PPCFunc g_slot_RSOLinkListFixed;
extern PPCFunc g_slot_RSOUnLinkList;

// PLUMBROOK_DEMO_STAY: whether the game stays after its stages, and how.
enum DemoStay { DEMO_STAY_NO, DEMO_STAY_SOUNDING, DEMO_STAY_IDLE };
DemoStay demo_stay_mode();
