// Where the demo title lives in guest memory. The game module and the disc
// builder both compile this header, so the DOL the builder writes and the
// addresses the module's code uses cannot drift apart.
#pragma once

#include <cstdint>

// ---- Text: every guest function, in address order ----
//
// X(id, guest name, size in bytes). The module implements function `id` as
// the host function demo_<id>; the builder names it in symbols.tsv.
#define DEMO_FUNCTIONS(X)                                         \
    X(start, "__start", 0x20)                                     \
    X(main, "main", 0x80)                                         \
    X(stage_threads, "demo_stage_threads", 0x80)                  \
    X(stage_recreate, "demo_stage_recreate", 0x40)                \
    X(stage_finish, "demo_stage_finish", 0x40)                    \
    X(stage_video, "demo_stage_video", 0xA0)                      \
    X(stage_disc, "demo_stage_disc", 0x80)                        \
    X(create_worker, "demo_create_worker", 0x40)                  \
    X(wait_exit, "demo_wait_exit", 0x40)                          \
    X(print_disc, "demo_print_disc", 0x80)                        \
    X(print_summary, "demo_print_summary", 0x80)                  \
    X(print_fields, "demo_print_fields", 0xC0)                    \
    X(print_period, "demo_print_period", 0x40)                    \
    X(print_level, "demo_print_level", 0x80)                      \
    X(vi_setup, "demo_vi_setup", 0xC0)                            \
    X(wait_retrace, "demo_wait_retrace", 0x40)                    \
    X(fst_find, "demo_fst_find", 0xE0)                            \
    X(di_read, "demo_di_read", 0xA0)                              \
    X(checksum, "demo_checksum", 0x40)                            \
    X(append_bytes, "demo_append_bytes", 0x20)                    \
    X(append_text, "demo_append_text", 0x40)                      \
    X(append_number, "demo_append_number", 0x60)                  \
    X(append_hex, "demo_append_hex", 0x50)                        \
    X(counter_thread, "demo_counter_thread", 0x80)                \
    X(spinner_thread, "demo_spinner_thread", 0x60)                \
    X(fault, "demo_fault", 0x40)                                  \
    X(read_unmapped, "demo_read_unmapped", 0x10)                  \
    X(trap, "demo_trap", 0x20)                                    \
    X(unimplemented, "demo_unimplemented", 0x20)                  \
    X(icall, "demo_icall", 0x30)                                  \
    X(hollywood_write, "demo_hollywood_write", 0x20)              \
    X(callback, "demo_callback", 0x10)                            \
    X(fk_write_console, "fk_write_console", 0x40)                 \
    X(OSInit, "OSInit", 0x80)                                     \
    X(OSReport, "OSReport", 0x60)                                 \
    X(OSDisableInterrupts, "OSDisableInterrupts", 0x10)           \
    X(OSEnableInterrupts, "OSEnableInterrupts", 0x10)             \
    X(OSRestoreInterrupts, "OSRestoreInterrupts", 0x20)           \
    X(OSSaveContext, "OSSaveContext", 0xC0)                       \
    X(OSLoadContext, "OSLoadContext", 0xC0)                       \
    X(OSCreateThread, "OSCreateThread", 0x80)                     \
    X(OSExitThread, "OSExitThread", 0x40)                         \
    X(OSYieldThread, "OSYieldThread", 0x60)                       \
    X(OSNextThread, "__OSNextThread", 0x60)                       \
    X(OSSwitchThread, "__OSSwitchThread", 0x40)                   \
    X(OSDecrementerHandler, "__OSDecrementerHandler", 0x60)       \
    X(OSExternalHandler, "__OSExternalHandler", 0x80)             \
    X(VIRetraceHandler, "__VIRetraceHandler", 0x50)               \
    X(DVDInterruptHandler, "__DVDInterruptHandler", 0x30)         \
    X(write_console, "__write_console", 0x20)                     \
    X(PPCHalt, "PPCHalt", 0x10)                                   \
    X(OSFatal, "OSFatal", 0x20)                                   \
    X(OSReturnToMenu, "OSReturnToMenu", 0x10)                     \
    X(OSRestart, "OSRestart", 0x10)                               \
    X(OSShutdownSystem, "OSShutdownSystem", 0x10)                 \
    X(OSReboot, "__OSReboot", 0x20)                               \
    X(RealMode, "RealMode", 0x20)

#define DEMO_AS_ENUM(id, name, size) id,
enum class DemoFn : int { DEMO_FUNCTIONS(DEMO_AS_ENUM) count };
#undef DEMO_AS_ENUM

struct DemoFnInfo {
    const char* name;
    uint32_t size;
};
#define DEMO_AS_INFO(id, name, size) {name, size},
inline constexpr DemoFnInfo kDemoFns[] = {DEMO_FUNCTIONS(DEMO_AS_INFO)};
#undef DEMO_AS_INFO

constexpr uint32_t DEMO_TEXT = 0x80004000;

constexpr uint32_t demo_fn(DemoFn f) {
    uint32_t a = DEMO_TEXT;
    for (int i = 0; i < int(f); ++i) a += kDemoFns[i].size;
    return a;
}
constexpr uint32_t DEMO_TEXT_END = demo_fn(DemoFn::count);

// ---- Data section 0 (.rodata): the strings the demo prints ----

#define DEMO_STRINGS(X)                                                   \
    X(hello, "plumbrook demo: start\n")                                   \
    X(layer, "plumbrook demo: game layer console\n")                      \
    X(disc, "os: disc ")                                                  \
    X(comma, ", ")                                                        \
    X(entries, " file system entries\n")                                  \
    X(os_ready, "os: exception handlers installed\n")                     \
    X(creating, "main: creating worker threads\n")                        \
    X(counter_started, "counter: started\n")                              \
    X(counter_finished, "counter: finished\n")                            \
    X(spinner_started, "spinner: started\n")                              \
    X(spinner_stopped, "spinner: stopped\n")                              \
    X(counter_exited, "main: counter exited\n")                           \
    X(recreating, "main: creating the counter again\n")                   \
    X(counter_exited_again, "main: counter exited again\n")               \
    X(stopping, "main: stopping the spinner\n")                           \
    X(spinner_exited, "main: spinner exited\n")                           \
    X(summary, "demo: ")                                                  \
    X(switches, " thread switches, ")                                     \
    X(interrupts, " decrementer interrupts\n")                            \
    X(video_ntsc, "main: video interface set for NTSC\n")                 \
    X(video_pal, "main: video interface set for PAL\n")                   \
    X(fields, " fields, mean period ")                                    \
    X(ns_end, " ns\n")                                                    \
    X(spread, "demo: period spread ")                                     \
    X(field, "demo: field ")                                              \
    X(spread_min, " ns (min ")                                            \
    X(spread_max, " ns, max ")                                            \
    X(spread_end, " ns)\n")                                               \
    X(level_path, "data/levels/level1.bin")                               \
    X(space, " ")                                                         \
    X(checksum, " bytes, checksum ")                                      \
    X(newline, "\n")                                                      \
    X(done, "demo: done\n")                                               \
    X(name_main, "main")                                                  \
    X(name_counter, "counter")                                            \
    X(name_spinner, "spinner")                                            \
    X(no_table, "demo: the thread table is missing")                      \
    X(no_thread, "os: no thread can run")                                 \
    X(create_failed, "demo: a worker thread cannot be created")           \
    X(no_level, "demo: data/levels/level1.bin is not on the disc")        \
    X(level_too_big, "demo: data/levels/level1.bin does not fit its buffer")

#define DEMO_AS_ENUM(id, text) id,
enum class DemoStr : int { DEMO_STRINGS(DEMO_AS_ENUM) count };
#undef DEMO_AS_ENUM
#define DEMO_AS_TEXT(id, text) text,
inline constexpr const char* kDemoStrs[] = {DEMO_STRINGS(DEMO_AS_TEXT)};
#undef DEMO_AS_TEXT

constexpr uint32_t demo_strlen(const char* s) {
    uint32_t n = 0;
    while (s[n]) ++n;
    return n;
}
constexpr uint32_t demo_strlen(DemoStr s) { return demo_strlen(kDemoStrs[int(s)]); }

constexpr uint32_t DEMO_RODATA = 0x80006000;

// Each string is NUL-terminated and starts on a word boundary.
constexpr uint32_t demo_str(DemoStr s) {
    uint32_t a = DEMO_RODATA;
    for (int i = 0; i < int(s); ++i) a += (demo_strlen(kDemoStrs[i]) + 1 + 3) & ~3u;
    return a;
}
constexpr uint32_t DEMO_RODATA_SIZE = demo_str(DemoStr::count) - DEMO_RODATA;

// ---- Data section 1 (.data): the stages, a broken callback, the video timings ----

constexpr uint32_t DEMO_DATA = 0x80007000;
constexpr uint32_t DEMO_STAGES = DEMO_DATA;            // u32 count, then that many function addresses
constexpr uint32_t DEMO_STAGE_COUNT = 5;
constexpr uint32_t DEMO_BAD_CALLBACK = DEMO_DATA + 0x20;  // u32: points inside demo_callback
constexpr uint32_t DEMO_BAD_TARGET = demo_fn(DemoFn::callback) + 4;

// Video timings, NTSC then PAL: the u16 register values the video setup
// writes, at these offsets within a mode.
constexpr uint32_t DEMO_VI_MODES = DEMO_DATA + 0x40;
constexpr uint32_t DEMO_VI_MODE_SIZE = 0x18;
constexpr uint32_t DEMO_VI_MODE_NTSC = 0, DEMO_VI_MODE_PAL = 1;
constexpr uint32_t DEMO_VIM_VTR = 0x00, DEMO_VIM_DCR = 0x02, DEMO_VIM_HTR0 = 0x04,  // HTR0: two halves
                   DEMO_VIM_VTO = 0x08, DEMO_VIM_VTE = 0x0C,                         // two halves each
                   DEMO_VIM_DI0 = 0x10, DEMO_VIM_PICCONF = 0x14;                     // DI0: two halves
struct DemoViMode {
    uint16_t words[DEMO_VI_MODE_SIZE / 2];
};
// 59.94 and 50 fields per second at the 13.5 MHz VI clock: HLW 429 x 525
// half lines, HLW 432 x 625 half lines.
inline constexpr DemoViMode kDemoViModes[2] = {
    {{0x0F06, 0x0001, 0x4769, 0x01AD, 0x0003, 0x0018, 0x0002, 0x0019, 0x1107, 0x01AE, 0x2828, 0}},
    {{0x11F5, 0x0101, 0x4B6A, 0x01B0, 0x0001, 0x0023, 0x0000, 0x0024, 0x1139, 0x01AE, 0x2828, 0}},
};
constexpr uint32_t DEMO_DATA_SIZE = 0x80;
static_assert(DEMO_STAGES + 4 + 4 * DEMO_STAGE_COUNT <= DEMO_BAD_CALLBACK);
static_assert(DEMO_BAD_CALLBACK + 4 <= DEMO_VI_MODES);
static_assert(DEMO_VI_MODES + 2 * DEMO_VI_MODE_SIZE <= DEMO_DATA + DEMO_DATA_SIZE);

// ---- BSS, with data section 2 (.sdata, the thread table) inside its range ----

constexpr uint32_t DEMO_BSS = 0x80008000;
constexpr uint32_t DEMO_BSS_END = 0x80024000;

// Thread objects: the guest context record at the start, then the OS's fields.
constexpr uint32_t DEMO_THREAD_SIZE = 0x300;
constexpr uint32_t DEMO_CONTEXT_SIZE = 0x2C8;
constexpr uint32_t DEMO_THREAD_STATE = 0x2C8;     // u16, DEMO_STATE_*
constexpr uint32_t DEMO_THREAD_SWITCHES = 0x2CC;  // u32, times switched in since created
constexpr uint32_t DEMO_THREAD_STACK_TOP = 0x2D0;
constexpr uint32_t DEMO_THREAD_STACK_END = 0x2D4; // lowest address of its stack
constexpr uint32_t DEMO_THREAD_RUNS = 0x2D8;      // u32, times created
constexpr uint16_t DEMO_STATE_READY = 1, DEMO_STATE_RUNNING = 2, DEMO_STATE_EXITED = 4;

constexpr uint32_t DEMO_THREAD_MAIN = DEMO_BSS;
constexpr uint32_t DEMO_THREAD_COUNTER = DEMO_BSS + DEMO_THREAD_SIZE;
constexpr uint32_t DEMO_THREAD_SPINNER = DEMO_BSS + 2 * DEMO_THREAD_SIZE;

// The OS's and the game's counters and flags (u32 each).
constexpr uint32_t DEMO_GLOBALS = 0x80008A00;
constexpr uint32_t DEMO_G_SWITCHES = DEMO_GLOBALS + 0x00;
constexpr uint32_t DEMO_G_DEC_INTERRUPTS = DEMO_GLOBALS + 0x04;
constexpr uint32_t DEMO_G_EXT_INTERRUPTS = DEMO_GLOBALS + 0x08;
constexpr uint32_t DEMO_G_STOP_SPINNER = DEMO_GLOBALS + 0x0C;
constexpr uint32_t DEMO_G_COUNTER_WORK = DEMO_GLOBALS + 0x10;
constexpr uint32_t DEMO_G_SPINNER_WORK = DEMO_GLOBALS + 0x14;
constexpr uint32_t DEMO_G_RETRACES = DEMO_GLOBALS + 0x18;     // display interrupts taken
constexpr uint32_t DEMO_G_DI_DONE = DEMO_GLOBALS + 0x1C;      // the disc transfer has completed
constexpr uint32_t DEMO_G_RETRACE_TB = DEMO_GLOBALS + 0x20;   // u64: time base at the last one

// A line being put together for OSReport.
constexpr uint32_t DEMO_LINE = 0x80008B00;
constexpr uint32_t DEMO_LINE_SIZE = 0x100;

// The thread table: u32 magic, u32 count, then count entries of
// {thread object, entry function, stack top, stack size, name}.
constexpr uint32_t DEMO_SDATA = 0x80009000;
constexpr uint32_t DEMO_TABLE_MAGIC = 0x504C4D42;  // "PLMB"
constexpr uint32_t DEMO_TABLE_COUNT = 3;
constexpr uint32_t DEMO_TABLE_ENTRY = 0x14;
constexpr uint32_t DEMO_TABLE_ENTRIES = DEMO_SDATA + 8;
constexpr uint32_t DEMO_SDATA_SIZE = 8 + DEMO_TABLE_COUNT * DEMO_TABLE_ENTRY;

// Where the disc interface puts the level file: 32-byte aligned, as the drive's DMA needs.
constexpr uint32_t DEMO_LEVEL_BUFFER = 0x8000A000;
constexpr uint32_t DEMO_LEVEL_BUFFER_SIZE = 0x1000;

constexpr uint32_t DEMO_WORKER_STACK_SIZE = 0x4000;
constexpr uint32_t DEMO_COUNTER_STACK_TOP = 0x80010000;
constexpr uint32_t DEMO_SPINNER_STACK_TOP = 0x80014000;
constexpr uint32_t DEMO_MAIN_STACK_SIZE = 0x10000;
constexpr uint32_t DEMO_MAIN_STACK_TOP = 0x80024000;

static_assert(DEMO_TEXT_END <= DEMO_RODATA, "the text runs into the strings");
static_assert(DEMO_RODATA + DEMO_RODATA_SIZE <= DEMO_DATA, "the strings run into .data");
static_assert(DEMO_DATA + DEMO_DATA_SIZE <= DEMO_BSS);
static_assert(DEMO_THREAD_SPINNER + DEMO_THREAD_SIZE <= DEMO_GLOBALS);
static_assert(DEMO_G_RETRACE_TB + 8 <= DEMO_LINE);
static_assert(DEMO_LINE + DEMO_LINE_SIZE <= DEMO_SDATA);
static_assert(DEMO_SDATA + DEMO_SDATA_SIZE <= DEMO_LEVEL_BUFFER && DEMO_LEVEL_BUFFER % 32 == 0);
static_assert(DEMO_LEVEL_BUFFER + DEMO_LEVEL_BUFFER_SIZE <= DEMO_COUNTER_STACK_TOP - DEMO_WORKER_STACK_SIZE);
static_assert(DEMO_SPINNER_STACK_TOP - DEMO_WORKER_STACK_SIZE == DEMO_COUNTER_STACK_TOP);
static_assert(DEMO_MAIN_STACK_TOP - DEMO_MAIN_STACK_SIZE == DEMO_SPINNER_STACK_TOP);
static_assert(DEMO_MAIN_STACK_TOP == DEMO_BSS_END);

// ---- Timing and machine state ----

// One time slice: 1 ms of the GameCube time base (40.5 MHz).
constexpr uint32_t DEMO_DEC_PERIOD = 40500;
// A new thread starts with FP, IR, DR, RI and EE set.
constexpr uint32_t DEMO_THREAD_MSR = 0xA032;
// The counter finishes once it has been switched in this many times.
constexpr uint32_t DEMO_COUNTER_SLICES = 3;
// The video stage paces its loop by this many display interrupts.
constexpr uint32_t DEMO_RETRACE_FIELDS = 60;
// The external frame buffer the video interface is pointed at (640 x 574 at most, 2 bytes a pixel).
constexpr uint32_t DEMO_XFB = 0x80100000;

// ---- The deliberate ends (PLUMBROOK_DEMO_FAULT) ----

enum DemoFault : uint32_t { DEMO_FAULT_NONE, DEMO_FAULT_UNMAPPED, DEMO_FAULT_TRAP,
                            DEMO_FAULT_UNIMPLEMENTED, DEMO_FAULT_ICALL, DEMO_FAULT_HOLLYWOOD };
constexpr uint32_t DEMO_UNMAPPED_ADDRESS = 0x00001000;
// A Wii register that takes whole words only.
constexpr uint32_t DEMO_HOLLYWOOD_REGISTER = 0xCD000004;

// Return addresses, as offsets into their functions, of the calls on the way
// to a fault, and where in their functions the faults are. A guest backtrace
// of a fault shows exactly these.
constexpr uint32_t DEMO_START_CALL_MAIN = 0x14;      // __start: bl main
constexpr uint32_t DEMO_MAIN_CALL_FAULT = 0x2C;      // main: bl demo_fault
constexpr uint32_t DEMO_FAULT_CALL[6] = {0, 0x14, 0x1C, 0x24, 0x2C, 0x34};  // demo_fault: bl per mode
constexpr uint32_t DEMO_TRAP_AT = 0x10;              // demo_trap: the trap instruction
constexpr uint32_t DEMO_UNIMPLEMENTED_AT = 0x0C;     // demo_unimplemented: dcbz_l
constexpr uint32_t DEMO_ICALL_CALL = 0x1C;           // demo_icall: bctrl

// ---- The disc ----

constexpr char DEMO_GAME_CODE[] = "GPBE01";
constexpr char DEMO_GAME_NAME[] = "Plumbrook Demo";
constexpr uint32_t DEMO_FST_ENTRIES = 6;  // root, 2 directories, 3 files
