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
    X(stage_scene, "demo_stage_scene", 0xC0)                      \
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
    X(stage_rso, "demo_stage_rso", 0xA8)                          \
    X(RSOLinkListFixed, "RSOLinkListFixed", 0x20)                 \
    X(RSOUnLinkList, "RSOUnLinkList", 0x30)                       \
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
    X(RealMode, "RealMode", 0x20)                                 \
    X(scene_frame, "demo_scene_frame", 0x140)                     \
    X(scene_matrices, "demo_scene_matrices", 0x160)               \
    X(scene_setup, "demo_scene_setup", 0x100)                     \
    X(print_scene, "demo_print_scene", 0x100)                     \
    X(draw_floor, "demo_draw_floor", 0xC0)                        \
    X(draw_torus, "demo_draw_torus", 0x180)                       \
    X(draw_gallery, "demo_draw_gallery", 0x180)                   \
    X(draw_picture, "demo_draw_picture", 0x140)                   \
    X(draw_bar, "demo_draw_bar", 0x100)                           \
    X(draw_ripple, "demo_draw_ripple", 0x180)                     \
    X(scene_fog, "demo_scene_fog", 0x80)                          \
    X(cpu_frame, "demo_cpu_frame", 0xC0)                          \
    X(make_torus, "demo_make_torus", 0x180)                       \
    X(build_floor_list, "demo_build_floor_list", 0x120)           \
    X(make_textures, "demo_make_textures", 0x80)                  \
    X(tex_encode, "demo_tex_encode", 0x180)                       \
    X(tex_cmpr_block, "demo_tex_cmpr_block", 0x140)               \
    X(tex_texel, "demo_tex_texel", 0x100)                         \
    X(tex_palette, "demo_tex_palette", 0x90)                      \
    X(gx_init, "demo_gx_init", 0xE0)                              \
    X(gx_cp, "demo_gx_cp", 0x20)                                  \
    X(gx_bp, "demo_gx_bp", 0x20)                                  \
    X(gx_xf, "demo_gx_xf", 0x50)                                  \
    X(gx_xf_word, "demo_gx_xf_word", 0x28)                        \
    X(gx_xf_indexed, "demo_gx_xf_indexed", 0x30)                  \
    X(gx_begin, "demo_gx_begin", 0x40)                            \
    X(gx_call_list, "demo_gx_call_list", 0x50)                    \
    X(gx_copy, "demo_gx_copy", 0x50)                              \
    X(gx_flush, "demo_gx_flush", 0x30)                            \
    X(gx_draw_done, "demo_gx_draw_done", 0x40)                    \
    X(gx_wait_draw_done, "demo_gx_wait_draw_done", 0x50)          \
    X(gx_finish_handler, "demo_gx_finish_handler", 0x30)          \
    X(gx_set_viewport, "demo_gx_set_viewport", 0xA0)              \
    X(gx_set_matrix, "demo_gx_set_matrix", 0x60)                  \
    X(gx_set_vertices, "demo_gx_set_vertices", 0x50)              \
    X(gx_set_channel, "demo_gx_set_channel", 0x50)                \
    X(gx_set_tev, "demo_gx_set_tev", 0x90)                        \
    X(gx_load_texture, "demo_gx_load_texture", 0x120)             \
    X(stage_card, "demo_stage_card", 0x140)                       \
    X(exi_imm, "demo_exi_imm", 0x40)                              \
    X(exi_dma, "demo_exi_dma", 0x60)                              \
    X(card_command, "demo_card_command", 0x50)                    \
    X(card_release, "demo_card_release", 0x30)                    \
    X(card_wait, "demo_card_wait", 0x70)                          \
    X(card_read, "demo_card_read", 0x60)                          \
    X(card_write_sector, "demo_card_write_sector", 0xA0)          \
    X(card_checksums, "demo_card_checksums", 0x50)                \
    X(card_pick, "demo_card_pick", 0x80)                          \
    X(card_find, "demo_card_find", 0x70)                          \
    X(card_save, "demo_card_save", 0x160)                         \
    X(card_print, "demo_card_print", 0x50)                        \
    X(read_clock, "demo_read_clock", 0x50)                        \
    X(EXIInterruptHandler, "__EXIInterruptHandler", 0x30)         \
    X(stage_sound, "demo_stage_sound", 0xA0)                      \
    X(sound_boot, "demo_sound_boot", 0xA0)                        \
    X(sound_upload, "demo_sound_upload", 0x60)                    \
    X(sound_make, "demo_sound_make", 0x100)                       \
    X(sound_frame, "demo_sound_frame", 0xC0)                      \
    X(DSPHandler, "__DSPHandler", 0x30)                           \
    X(AIDHandler, "__AIDHandler", 0x30)                           \
    X(scene_peek, "demo_scene_peek", 0xA0)                        \
    X(pads_init, "demo_pads_init", 0x30)                          \
    X(pads_command, "demo_pads_command", 0x80)                    \
    X(pads_read, "demo_pads_read", 0x80)                          \
    X(pads_take, "demo_pads_take", 0x80)                          \
    X(pads_apply, "demo_pads_apply", 0xC0)                        \
    X(print_pad, "demo_print_pad", 0x70)                          \
    X(draw_prompts, "demo_draw_prompts", 0x80)                   \
    X(stage_ios, "demo_stage_ios", 0x80)                         \
    X(ios_call, "demo_ios_call", 0x40)                            \
    X(ios_wait, "demo_ios_wait", 0x50)                            \
    X(append_signed, "demo_append_signed", 0x20)                 \
    X(stage_wii_remote, "demo_stage_wii_remote", 0xC0)           \
    X(stage_wii_classic, "demo_stage_wii_classic", 0xA0)         \
    X(wii_wait_connect, "demo_wii_wait_connect", 0x60)           \
    X(wii_read, "demo_wii_read", 0xC0)                           \
    X(kpad_print, "demo_kpad_print", 0x1C0)                      \
    X(wii_connect, "demo_wii_connect", 0x60)                     \
    X(wii_extension, "demo_wii_extension", 0x60)                 \
    X(sound_samples, "demo_sound_samples", 0xC0)                 \
    X(sound_play, "demo_sound_play", 0xC0)                       \
    X(stage_wii_sound, "demo_stage_wii_sound", 0x40)             \
    X(wii_sound_make, "demo_wii_sound_make", 0x140)              \
    X(wii_sound_frame, "demo_wii_sound_frame", 0xC0)             \
    X(KPADInit, "KPADInit", 0x10)                                \
    X(KPADRead, "KPADRead", 0x20)                                \
    X(KPADSetConnectCallback, "KPADSetConnectCallback", 0x20)    \
    X(WPADSetConnectCallback, "WPADSetConnectCallback", 0x20)    \
    X(WPADSetExtensionCallback, "WPADSetExtensionCallback", 0x20) \
    X(WPADProbe, "WPADProbe", 0x20)                              \
    X(WPADControlMotor, "WPADControlMotor", 0x10)                \
    X(WPADEnableMotor, "WPADEnableMotor", 0x10)                  \
    X(fk_wii_controllers, "fk_wii_controllers", 0x10)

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
    X(rso_name, "rso/extra.rel")                                          \
    X(rso_hello, "demo: hello from rso/extra.rel\n")                      \
    X(rso_answered, "demo: the module answered ")                         \
    X(rso_again, "demo: calling the unlinked module\n")                   \
    X(name_main, "main")                                                  \
    X(name_counter, "counter")                                            \
    X(name_spinner, "spinner")                                            \
    X(no_table, "demo: the thread table is missing")                      \
    X(no_thread, "os: no thread can run")                                 \
    X(create_failed, "demo: a worker thread cannot be created")           \
    X(no_level, "demo: data/levels/level1.bin is not on the disc")        \
    X(level_too_big, "demo: data/levels/level1.bin does not fit its buffer")  \
    X(scene, "demo: scene ")                                              \
    X(scene_frames, " frames, ")                                          \
    X(scene_draws, " draws (")                                            \
    X(scene_vertices, " vertices), ")                                     \
    X(scene_lists, " display lists, ")                                    \
    X(scene_copies, " EFB copies (")                                      \
    X(scene_xfb, " frames), ")                                            \
    X(scene_done, " draw-done, ")                                         \
    X(scene_textures, " textures\n")                                     \
    X(card_absent, "card: no card in slot A\n")                          \
    X(card_unformatted, "card: the card is not formatted\n")             \
    X(card_mbit, "card: Mbit ")                                           \
    X(card_loaded, "card: loaded save ")                                  \
    X(card_no_save, "card: no save\n")                                    \
    X(card_saved, "card: saved ")                                         \
    X(card_save_failed, "card: failed to save ")                          \
    X(card_clock, "card: clock ")                                         \
    X(card_file_name, "plumbrook demo save")                           \
    X(sound, "demo: sound ")                                              \
    X(sound_frames, " AX frames\n")                                      \
    X(peek, "demo: peek ")                                        \
    X(pad, "demo: pad ")                                                  \
    X(skipped, "demo: cutscene skipped\n")                                \
    X(ios, "demo: ios ")                                                  \
    X(dev_es, "/dev/es")                                                  \
    X(dev_fs, "/dev/fs")                                                  \
    X(dev_di, "/dev/di")                                                  \
    X(dev_event, "/dev/stm/eventhook")                                    \
    X(dev_immediate, "/dev/stm/immediate")                                \
    X(sysconf_path, "/shared2/sys/SYSCONF")                               \
    X(save_name, "/save.bin")                                             \
    X(save_text, "Plumbrook keeps this line in the NAND.")                \
    X(ipl_lng, "IPL.LNG")                                                 \
    X(es_title, "es title ")                                              \
    X(es_data, "es data ")                                                \
    X(nand_make, "nand make ")                                            \
    X(arrow, " -> ")                                                      \
    X(nand_wrote, "nand wrote ")                                          \
    X(nand_read, ", read ")                                               \
    X(nand_length, ", length ")                                           \
    X(nand_at, " at ")                                                    \
    X(colon, ": ")                                                        \
    X(nand_list, "nand list ")                                            \
    X(sysconf, "sysconf ")                                                \
    X(sysconf_language, " bytes, language ")                              \
    X(di_id, "di disc id ")                                               \
    X(di_read, "di read ")                                                \
    X(power, "power event armed: immediate ")                             \
    X(power_event, ", event ")                                            \
    X(ios_refused, "demo: IOS refused to open a device")                   \
    X(wii_nunchuk, "demo: wii a Nunchuk game\n")                           \
    X(wii_classic, "demo: wii a Classic Controller game\n")                \
    X(wii_connect, "demo: wii connect callback: channel ")                 \
    X(wii_extension, "demo: wii extension callback: channel ")             \
    X(wii_result, ", result ")                                             \
    X(wii_probe, "demo: wii probe channel 0 -> ")                          \
    X(wii_type, ", type ")                                                 \
    X(wii_nothing, "demo: wii nothing connected on channel 0\n")           \
    X(wii_motor_on, "demo: wii motor on\n")                                \
    X(wii_motor_off, "demo: wii motor off\n")                              \
    X(kpad, "demo: kpad ")                                                 \
    X(kpad_hold, "hold ")                                                  \
    X(kpad_trigger, " trigger ")                                           \
    X(kpad_release, " release ")                                           \
    X(kpad_stick, "stick ")                                                \
    X(kpad_shake, "shake")                                                 \
    X(kpad_still, "still")                                                 \
    X(kpad_pointer, "pointer ")                                            \
    X(kpad_pointer_off, "pointer off")                                     \
    X(kpad_classic, "classic ")                                            \
    X(kpad_sticks, "classic sticks ")                                      \
    X(kpad_triggers, " triggers ")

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

// The strings and .data sit above the BSS, so the text has 0x80004000-0x8000C000 to itself.
constexpr uint32_t DEMO_RODATA = 0x80028000;

// Each string is NUL-terminated and starts on a word boundary.
constexpr uint32_t demo_str(DemoStr s) {
    uint32_t a = DEMO_RODATA;
    for (int i = 0; i < int(s); ++i) a += (demo_strlen(kDemoStrs[i]) + 1 + 3) & ~3u;
    return a;
}
constexpr uint32_t DEMO_RODATA_SIZE = demo_str(DemoStr::count) - DEMO_RODATA;

// ---- Data section 1 (.data): the stages, a broken callback, the video timings, the textures ----

constexpr uint32_t DEMO_DATA = 0x80029000;
constexpr uint32_t DEMO_STAGES = DEMO_DATA;            // u32 count, then that many function addresses
constexpr uint32_t DEMO_STAGE_COUNT = 8;
// The Wii disc's stages: the threads, what a Wii title asks of IOS, its
// controllers (a Remote with a Nunchuk, then Classic Controllers) and its sound.
constexpr uint32_t DEMO_WII_STAGE_COUNT = 7;
constexpr uint32_t DEMO_BAD_CALLBACK = DEMO_DATA + 0x30;  // u32: points inside demo_callback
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

// The scene's textures: what each one holds and in which format, in the order
// the gallery shows them. The pictures are drawn by the demo's own code at
// start (demo_tex_texel); CI formats draw palette indices.
constexpr uint8_t DEMO_TF_I4 = 0, DEMO_TF_I8 = 1, DEMO_TF_IA4 = 2, DEMO_TF_IA8 = 3, DEMO_TF_RGB565 = 4,
                  DEMO_TF_RGB5A3 = 5, DEMO_TF_RGBA8 = 6, DEMO_TF_CI4 = 8, DEMO_TF_CI8 = 9, DEMO_TF_CI14X2 = 10,
                  DEMO_TF_CMPR = 14;
constexpr uint8_t DEMO_TLUT_IA8 = 0, DEMO_TLUT_RGB565 = 1, DEMO_TLUT_RGB5A3 = 2;
enum DemoPattern : uint8_t {
    DEMO_PAT_RINGS,          // grey rings
    DEMO_PAT_GRADIENT,       // grey diagonal ramp
    DEMO_PAT_CHECKER_ALPHA,  // grey checker, the dark squares see-through
    DEMO_PAT_RINGS_ALPHA,    // grey rings fading out towards the middle
    DEMO_PAT_COLOURS,        // red across, green down
    DEMO_PAT_GLASS,          // colours: the left half opaque, the right half translucent
    DEMO_PAT_CHECKER,        // two-colour checker, its squares a quarter of the width
    DEMO_PAT_STRIPES_CI,     // diagonal stripes through 16 palette entries
    DEMO_PAT_RINGS_CI,       // rings through 256 palette entries
    DEMO_PAT_FIELD_CI,       // a field of 1024 palette entries
    DEMO_PAT_HOLES,          // colours, every other 4 x 4 block with transparent holes
};

struct DemoTexture {
    uint8_t format, levels, pattern, palette_format;
    uint16_t width, height;
    uint16_t palette_entries;  // 0 for direct formats
    uint16_t tmem;             // where the palette goes in texture memory, in 512-byte units
};

inline constexpr DemoTexture kDemoTextures[] = {
    {DEMO_TF_I4, 1, DEMO_PAT_RINGS, 0, 30, 20, 0, 0},
    {DEMO_TF_I8, 1, DEMO_PAT_GRADIENT, 0, 32, 32, 0, 0},
    {DEMO_TF_IA4, 1, DEMO_PAT_CHECKER_ALPHA, 0, 20, 12, 0, 0},
    {DEMO_TF_IA8, 1, DEMO_PAT_RINGS_ALPHA, 0, 16, 16, 0, 0},
    {DEMO_TF_RGB565, 1, DEMO_PAT_COLOURS, 0, 18, 18, 0, 0},
    {DEMO_TF_RGB5A3, 1, DEMO_PAT_GLASS, 0, 24, 24, 0, 0},
    {DEMO_TF_RGBA8, 4, DEMO_PAT_CHECKER, 0, 32, 32, 0, 0},
    {DEMO_TF_CI4, 1, DEMO_PAT_STRIPES_CI, DEMO_TLUT_RGB565, 20, 12, 16, 0x100},
    {DEMO_TF_CI8, 1, DEMO_PAT_RINGS_CI, DEMO_TLUT_RGB5A3, 32, 16, 256, 0x104},
    {DEMO_TF_CI14X2, 1, DEMO_PAT_FIELD_CI, DEMO_TLUT_IA8, 24, 20, 1024, 0x110},
    {DEMO_TF_CMPR, 1, DEMO_PAT_HOLES, 0, 36, 28, 0, 0},
};
constexpr uint32_t DEMO_TEXTURE_COUNT = sizeof kDemoTextures / sizeof kDemoTextures[0];
// The torus wears the mipmapped one.
constexpr uint32_t DEMO_TORUS_TEXTURE = 6;

// Block width and height in texels, and bytes per block, of a texture format.
constexpr uint32_t demo_tex_block_w(uint8_t f) {
    return f == DEMO_TF_I4 || f == DEMO_TF_I8 || f == DEMO_TF_IA4 || f == DEMO_TF_CI4 || f == DEMO_TF_CI8 ||
                   f == DEMO_TF_CMPR ? 8 : 4;
}
constexpr uint32_t demo_tex_block_h(uint8_t f) {
    return f == DEMO_TF_I4 || f == DEMO_TF_CI4 || f == DEMO_TF_CMPR ? 8 : 4;
}
constexpr uint32_t demo_tex_block_bytes(uint8_t f) { return f == DEMO_TF_RGBA8 ? 64 : 32; }
constexpr uint32_t demo_tex_level_bytes(uint8_t f, uint32_t w, uint32_t h) {
    return (w + demo_tex_block_w(f) - 1) / demo_tex_block_w(f) * ((h + demo_tex_block_h(f) - 1) / demo_tex_block_h(f)) *
           demo_tex_block_bytes(f);
}
// Every level, each one half the size of the one before (never below 1).
constexpr uint32_t demo_tex_bytes(const DemoTexture& t) {
    uint32_t n = 0;
    for (uint32_t l = 0; l < t.levels; ++l) {
        uint32_t w = t.width >> l, h = t.height >> l;
        n += demo_tex_level_bytes(t.format, w ? w : 1, h ? h : 1);
    }
    return n;
}

// A row of the texture table as the guest reads it.
constexpr uint32_t DEMO_TEXTURE_TABLE = DEMO_DATA + 0x80;
constexpr uint32_t DEMO_TEXTURE_ENTRY = 0x14;
constexpr uint32_t DEMO_TEX_IMAGE = 0x00, DEMO_TEX_PALETTE = 0x04,  // u32 addresses (palette 0: none)
                   DEMO_TEX_WIDTH = 0x08, DEMO_TEX_HEIGHT = 0x0A,   // u16
                   DEMO_TEX_FORMAT = 0x0C, DEMO_TEX_LEVELS = 0x0D,  // u8
                   DEMO_TEX_PATTERN = 0x0E, DEMO_TEX_TLUT_FORMAT = 0x0F,
                   DEMO_TEX_TLUT_ENTRIES = 0x10, DEMO_TEX_TMEM = 0x12;  // u16

constexpr uint32_t DEMO_DATA_SIZE = (DEMO_TEXTURE_TABLE - DEMO_DATA + DEMO_TEXTURE_COUNT * DEMO_TEXTURE_ENTRY + 31) & ~31u;
static_assert(DEMO_STAGES + 4 + 4 * DEMO_STAGE_COUNT <= DEMO_BAD_CALLBACK);
static_assert(DEMO_WII_STAGE_COUNT <= DEMO_STAGE_COUNT);
static_assert(DEMO_BAD_CALLBACK + 4 <= DEMO_VI_MODES);
static_assert(DEMO_VI_MODES + 2 * DEMO_VI_MODE_SIZE <= DEMO_TEXTURE_TABLE);

// ---- BSS, with data section 2 (.sdata, the thread table) inside its range ----

constexpr uint32_t DEMO_BSS = 0x8000C000;
constexpr uint32_t DEMO_BSS_END = DEMO_BSS + 0x1C000;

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
constexpr uint32_t DEMO_GLOBALS = DEMO_BSS + 0xA00;
constexpr uint32_t DEMO_G_SWITCHES = DEMO_GLOBALS + 0x00;
constexpr uint32_t DEMO_G_DEC_INTERRUPTS = DEMO_GLOBALS + 0x04;
constexpr uint32_t DEMO_G_EXT_INTERRUPTS = DEMO_GLOBALS + 0x08;
constexpr uint32_t DEMO_G_STOP_SPINNER = DEMO_GLOBALS + 0x0C;
constexpr uint32_t DEMO_G_COUNTER_WORK = DEMO_GLOBALS + 0x10;
constexpr uint32_t DEMO_G_SPINNER_WORK = DEMO_GLOBALS + 0x14;
constexpr uint32_t DEMO_G_RETRACES = DEMO_GLOBALS + 0x18;     // display interrupts taken
constexpr uint32_t DEMO_G_DI_DONE = DEMO_GLOBALS + 0x1C;      // the disc transfer has completed
constexpr uint32_t DEMO_G_RETRACE_TB = DEMO_GLOBALS + 0x20;   // u64: time base at the last one
constexpr uint32_t DEMO_G_PE_FINISHED = DEMO_GLOBALS + 0x28;  // the pixel engine's finish interrupt came
// What the scene sent, counted as it goes: frames, draws, vertices, display-list
// calls, frame-buffer copies, of those the copies to the XFB, draw-done markers,
// and a bit for each texture table row drawn with.
constexpr uint32_t DEMO_G_SCENE_FRAMES = DEMO_GLOBALS + 0x2C;
constexpr uint32_t DEMO_G_SCENE_DRAWS = DEMO_GLOBALS + 0x30;
constexpr uint32_t DEMO_G_SCENE_VERTICES = DEMO_GLOBALS + 0x34;
constexpr uint32_t DEMO_G_SCENE_LISTS = DEMO_GLOBALS + 0x38;
constexpr uint32_t DEMO_G_SCENE_COPIES = DEMO_GLOBALS + 0x3C;
constexpr uint32_t DEMO_G_SCENE_XFB = DEMO_GLOBALS + 0x40;
constexpr uint32_t DEMO_G_SCENE_DRAW_DONE = DEMO_GLOBALS + 0x44;
constexpr uint32_t DEMO_G_SCENE_TEX_USED = DEMO_GLOBALS + 0x48;
// The floor's display list: its draws, their vertices and its padded size.
constexpr uint32_t DEMO_G_LIST_DRAWS = DEMO_GLOBALS + 0x4C;
constexpr uint32_t DEMO_G_LIST_VERTICES = DEMO_GLOBALS + 0x50;
constexpr uint32_t DEMO_G_LIST_SIZE = DEMO_GLOBALS + 0x54;
// The memory card: its ready interrupt came; which copy of the directory and
// of the allocation table is current (addresses of their buffers).
constexpr uint32_t DEMO_G_CARD_READY = DEMO_GLOBALS + 0x58;
constexpr uint32_t DEMO_G_CARD_DIR = DEMO_GLOBALS + 0x5C;
constexpr uint32_t DEMO_G_CARD_BAT = DEMO_GLOBALS + 0x60;
// AX frames the sound stage has sent.
constexpr uint32_t DEMO_G_SOUND_FRAMES = DEMO_GLOBALS + 0x64;
// The controllers: each port's two pad words as last read (0x80000000, 0 when
// nothing answered), a bit per port whose words have been read once, and what
// port 0 does to the scene: the object's offset and the camera's turn (floats),
// how far the light is dimmed (0 not at all, 255 to half), the pause flag with the frames it has held the
// animation, the scene's variant, and the ports whose motors run.
constexpr uint32_t DEMO_G_PAD_WORDS = DEMO_GLOBALS + 0x68;  // 4 x {word0, word1}
constexpr uint32_t DEMO_G_PAD_SEEN = DEMO_GLOBALS + 0x88;
constexpr uint32_t DEMO_G_PAD_OBJECT_X = DEMO_GLOBALS + 0x8C, DEMO_G_PAD_OBJECT_Y = DEMO_GLOBALS + 0x90;
constexpr uint32_t DEMO_G_PAD_CAMERA = DEMO_GLOBALS + 0x94;
constexpr uint32_t DEMO_G_PAD_DIM = DEMO_GLOBALS + 0x98;
constexpr uint32_t DEMO_G_PAD_PAUSED = DEMO_GLOBALS + 0x9C, DEMO_G_PAD_HELD_FRAMES = DEMO_GLOBALS + 0xA0;
constexpr uint32_t DEMO_G_PAD_VARIANT = DEMO_GLOBALS + 0xA4;
constexpr uint32_t DEMO_G_PAD_RUMBLE = DEMO_GLOBALS + 0xA8;
// The card reported a program or erase error since the save began.
constexpr uint32_t DEMO_G_CARD_ERROR = DEMO_GLOBALS + 0xAC;
// The skip-cutscene prompt shows; Z was held at the last frame.
constexpr uint32_t DEMO_G_PROMPT_UP = DEMO_GLOBALS + 0xB0, DEMO_G_PROMPT_Z = DEMO_GLOBALS + 0xB4;
// The Wii's controllers: a bit per channel the connect callback found
// connected, a bit per channel whose extension callback came; the sound
// stage that runs makes the Wii's lists.
constexpr uint32_t DEMO_G_WII_CONNECTED = DEMO_GLOBALS + 0xB8, DEMO_G_WII_EXTENDED = DEMO_GLOBALS + 0xBC;
constexpr uint32_t DEMO_G_SOUND_WII = DEMO_GLOBALS + 0xC0;
constexpr uint32_t DEMO_GLOBALS_END = DEMO_GLOBALS + 0xC4;

// A line being put together for OSReport.
constexpr uint32_t DEMO_LINE = DEMO_BSS + 0xC00;
constexpr uint32_t DEMO_LINE_SIZE = 0x100;

// The thread table: u32 magic, u32 count, then count entries of
// {thread object, entry function, stack top, stack size, name}.
constexpr uint32_t DEMO_SDATA = DEMO_BSS + 0x1000;
constexpr uint32_t DEMO_TABLE_MAGIC = 0x504C4D42;  // "PLMB"
constexpr uint32_t DEMO_TABLE_COUNT = 3;
constexpr uint32_t DEMO_TABLE_ENTRY = 0x14;
constexpr uint32_t DEMO_TABLE_ENTRIES = DEMO_SDATA + 8;
constexpr uint32_t DEMO_SDATA_SIZE = 8 + DEMO_TABLE_COUNT * DEMO_TABLE_ENTRY;

// Where the disc interface puts the level file: 32-byte aligned, as the drive's DMA needs.
constexpr uint32_t DEMO_LEVEL_BUFFER = DEMO_BSS + 0x2000;
constexpr uint32_t DEMO_LEVEL_BUFFER_SIZE = 0x1000;

constexpr uint32_t DEMO_WORKER_STACK_SIZE = 0x4000;
constexpr uint32_t DEMO_COUNTER_STACK_TOP = DEMO_BSS + 0x8000;
constexpr uint32_t DEMO_SPINNER_STACK_TOP = DEMO_BSS + 0xC000;
constexpr uint32_t DEMO_MAIN_STACK_SIZE = 0x10000;
constexpr uint32_t DEMO_MAIN_STACK_TOP = DEMO_BSS_END;

static_assert(DEMO_TEXT_END <= DEMO_BSS, "the text runs into the BSS");
static_assert(DEMO_BSS_END <= DEMO_RODATA);
static_assert(DEMO_RODATA + DEMO_RODATA_SIZE <= DEMO_DATA, "the strings run into .data");
static_assert(DEMO_THREAD_SPINNER + DEMO_THREAD_SIZE <= DEMO_GLOBALS);
static_assert(DEMO_G_SOUND_FRAMES + 4 <= DEMO_G_PAD_WORDS && DEMO_G_PROMPT_Z + 4 <= DEMO_G_WII_CONNECTED &&
              DEMO_GLOBALS_END <= DEMO_LINE);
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
static_assert(DEMO_DATA + DEMO_DATA_SIZE <= DEMO_XFB);

// ---- The scene (after the video stage): graphics data in MEM1 above the BSS ----

constexpr uint32_t DEMO_XFB_SIZE = 640 * 574 * 2;
// The command FIFO the write-gather pipe fills.
constexpr uint32_t DEMO_FIFO = 0x80200000;
constexpr uint32_t DEMO_FIFO_SIZE = 0x10000;
// The textures, packed in table order, each on a 32-byte boundary.
constexpr uint32_t DEMO_TEXTURE_AREA = 0x80210000;
constexpr uint32_t DEMO_TEXTURE_AREA_SIZE = 0x8000;
// The palettes of the CI textures, loaded into texture memory from here.
constexpr uint32_t DEMO_PALETTE_AREA = 0x80218000;
constexpr uint32_t DEMO_PALETTE_AREA_SIZE = 0x1000;
// The torus's vertex arrays: s16 positions (8 fraction bits), s16 normals,
// RGBA8 colours, s16 texture coordinates (8 fraction bits).
constexpr uint32_t DEMO_TORUS_MAJOR = 12, DEMO_TORUS_MINOR = 8;  // segments round the ring and the tube
constexpr uint32_t DEMO_TORUS_VERTICES = (DEMO_TORUS_MAJOR + 1) * (DEMO_TORUS_MINOR + 1);
constexpr uint32_t DEMO_TORUS_ARRAYS = 0x80219000;
constexpr uint32_t DEMO_TORUS_POSITIONS = DEMO_TORUS_ARRAYS + 0x000, DEMO_TORUS_NORMALS = DEMO_TORUS_ARRAYS + 0x400,
                   DEMO_TORUS_COLOURS = DEMO_TORUS_ARRAYS + 0x800, DEMO_TORUS_TEXCOORDS = DEMO_TORUS_ARRAYS + 0xC00;
constexpr uint32_t DEMO_TORUS_POSITION_STRIDE = 6, DEMO_TORUS_NORMAL_STRIDE = 6, DEMO_TORUS_COLOUR_STRIDE = 4,
                   DEMO_TORUS_TEXCOORD_STRIDE = 4;
// Matrices and transform parameters, big-endian floats. The torus's matrices
// form arrays 12 (position, 3 x 4) and 13 (normal, 3 x 3); frames use their
// two entries in turn.
constexpr uint32_t DEMO_XFORMS = 0x8021A000;
constexpr uint32_t DEMO_MTX_ARRAY = DEMO_XFORMS + 0x000, DEMO_MTX_STRIDE = 48;
constexpr uint32_t DEMO_NRM_ARRAY = DEMO_XFORMS + 0x080, DEMO_NRM_STRIDE = 36;
constexpr uint32_t DEMO_MTX_ENTRIES = 2;
constexpr uint32_t DEMO_MTX_FLOOR = DEMO_XFORMS + 0x100;
constexpr uint32_t DEMO_MTX_IDENTITY = DEMO_XFORMS + 0x140;
constexpr uint32_t DEMO_PROJ_PERSPECTIVE = DEMO_XFORMS + 0x180;  // six parameters and the type
constexpr uint32_t DEMO_PROJ_ORTHO = DEMO_XFORMS + 0x1A0;
constexpr uint32_t DEMO_LIGHT = DEMO_XFORMS + 0x1C0;  // colour, attenuations, position, direction: 13 words
// The torus's texture matrix (3 x 4), which scrolls its texture frame by frame.
constexpr uint32_t DEMO_MTX_SCROLL = DEMO_XFORMS + 0x200;
constexpr uint32_t DEMO_XFORMS_SIZE = 0x240;
// The floor, as a display list the frame calls.
constexpr uint32_t DEMO_FLOOR_CELLS = 6;  // squares along each side, one strip per row
constexpr uint32_t DEMO_FLOOR_LIST = 0x8021B000;
constexpr uint32_t DEMO_FLOOR_LIST_SIZE = 0x1000;
// Where the frame copies a corner of its 3D picture to, half size, as RGB565.
constexpr uint32_t DEMO_EFB_COPY = 0x80220000;
constexpr uint32_t DEMO_COPY_X = 192, DEMO_COPY_Y = 144, DEMO_COPY_W = 256, DEMO_COPY_H = 192;
constexpr uint32_t DEMO_EFB_COPY_SIZE = DEMO_COPY_W / 2 * DEMO_COPY_H / 2 * 2;
constexpr uint32_t DEMO_SCENE_END = 0x80228000;

// Frames the scene draws, one per retrace.
constexpr uint32_t DEMO_SCENE_FRAMES = 30;

// The bar at the top: vertex alpha rising from 0 at its left to 255 at its
// right, drawn without blending under an alpha test that keeps alpha above
// 127, so its left half is not drawn.
constexpr uint32_t DEMO_BAR_X0 = 208, DEMO_BAR_X1 = 432, DEMO_BAR_Y0 = 16, DEMO_BAR_Y1 = 48;
constexpr uint32_t DEMO_BAR_RGB = 0xF0A030, DEMO_BAR_ALPHA_REF = 127;
// The panel under it: the checker texture, its coordinates pushed about by an
// indirect stage reading the rings texture.
constexpr uint32_t DEMO_RIPPLE_X0 = 256, DEMO_RIPPLE_X1 = 384, DEMO_RIPPLE_Y0 = 60, DEMO_RIPPLE_Y1 = 124;
constexpr uint32_t DEMO_RIPPLE_TEXTURE = 6, DEMO_RIPPLE_BUMPS = 0;
// The floor is drawn through a scissor that ends above the frame's last rows,
// and fogged: linear fog from DEMO_FOG_START to DEMO_FOG_END units from the eye.
constexpr uint32_t DEMO_FLOOR_SCISSOR_BOTTOM = 455;
constexpr uint32_t DEMO_FOG_RGB = 0x405070;
constexpr float DEMO_FOG_START = 5.0f, DEMO_FOG_END = 9.0f;
// The torus is drawn with back faces culled (the hardware's cull mode 1).
constexpr uint32_t DEMO_TORUS_CULL = 1;

// The pixels the scene reads back from its last frame, through the EFB's
// colour and depth windows: a corner of the background, the picture showing
// the frame-buffer copy, the middle of the torus, the bar's left (not drawn)
// and right halves, the indirect panel, below the floor's scissor, and the
// fogged far floor.
struct DemoPeek {
    uint32_t x, y;
};
inline constexpr DemoPeek kDemoPeeks[] = {{2, 2},   {320, 416}, {320, 240}, {240, 32},
                                          {400, 32}, {320, 92},  {60, 470},  {540, 260}};
constexpr uint32_t DEMO_PEEK_COUNT = sizeof kDemoPeeks / sizeof kDemoPeeks[0];

// After the scene, the CPU writes a picture straight into a frame buffer of
// its own, in the video interface's YUV layout (Y0 U Y1 V for two pixels),
// and the video interface shows it for this many fields before it goes back
// to the frame buffer the scene's copies went to. The picture is four
// vertical bars of these colours, 160 pixels wide each.
constexpr uint32_t DEMO_CPU_XFB = 0x80300000;
constexpr uint32_t DEMO_CPU_XFB_LINES = 480;
constexpr uint32_t DEMO_CPU_FRAME_FIELDS = 60;
struct DemoYuv {
    uint8_t y, u, v;
};
inline constexpr DemoYuv kDemoCpuBars[4] = {{235, 128, 128}, {81, 90, 240}, {145, 54, 34}, {41, 240, 110}};
// Vertices of gallery picture i: quads, strips and fans take 4, triangles 6.
constexpr uint32_t demo_gallery_vertices(uint32_t i) { return i % 4 == 3 ? 6 : 4; }
// What one frame sends: the floor's strips (in the list), the torus's strips,
// the gallery, the quad showing the frame-buffer copy, the bar, the panel and
// the two prompts (while the skip prompt shows); one list call; a texture
// copy and the copy to the XFB.
constexpr uint32_t DEMO_SCENE_LISTS_PER_FRAME = 1;
constexpr uint32_t DEMO_SCENE_COPIES_PER_FRAME = 2;
constexpr uint32_t DEMO_SCENE_DRAWS_PER_FRAME = DEMO_FLOOR_CELLS + DEMO_TORUS_MAJOR + DEMO_TEXTURE_COUNT + 1 + 2 + 2;
constexpr uint32_t demo_gallery_vertex_total() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < DEMO_TEXTURE_COUNT; ++i) n += demo_gallery_vertices(i);
    return n;
}
constexpr uint32_t DEMO_SCENE_VERTICES_PER_FRAME = DEMO_FLOOR_CELLS * 2 * (DEMO_FLOOR_CELLS + 1) +
                                                   DEMO_TORUS_MAJOR * 2 * (DEMO_TORUS_MINOR + 1) +
                                                   demo_gallery_vertex_total() + 4 + 4 + 4 + 4 + 4;

constexpr uint32_t demo_texture_address(uint32_t i) {
    uint32_t a = DEMO_TEXTURE_AREA;
    for (uint32_t j = 0; j < i; ++j) a += (demo_tex_bytes(kDemoTextures[j]) + 31) & ~31u;
    return a;
}
constexpr uint32_t demo_palette_address(uint32_t i) {
    uint32_t a = DEMO_PALETTE_AREA;
    for (uint32_t j = 0; j < i; ++j) a += (2u * kDemoTextures[j].palette_entries + 31) & ~31u;
    return kDemoTextures[i].palette_entries ? a : 0;
}

static_assert(DEMO_XFB + DEMO_XFB_SIZE <= DEMO_FIFO && DEMO_BSS_END <= DEMO_XFB);
static_assert(DEMO_FIFO % 32 == 0 && DEMO_FIFO + DEMO_FIFO_SIZE <= DEMO_TEXTURE_AREA);
static_assert(DEMO_TEXTURE_AREA % 32 == 0 &&
              demo_texture_address(DEMO_TEXTURE_COUNT) <= DEMO_TEXTURE_AREA + DEMO_TEXTURE_AREA_SIZE);
static_assert(DEMO_TEXTURE_AREA + DEMO_TEXTURE_AREA_SIZE <= DEMO_PALETTE_AREA && DEMO_PALETTE_AREA % 32 == 0);
static_assert(demo_palette_address(DEMO_TEXTURE_COUNT - 1) + 2 * kDemoTextures[DEMO_TEXTURE_COUNT - 1].palette_entries
              <= DEMO_PALETTE_AREA + DEMO_PALETTE_AREA_SIZE);
static_assert(DEMO_PALETTE_AREA + DEMO_PALETTE_AREA_SIZE <= DEMO_TORUS_ARRAYS);
static_assert(DEMO_TORUS_VERTICES * DEMO_TORUS_POSITION_STRIDE <= 0x400 && DEMO_TORUS_VERTICES <= 256,
              "the torus's arrays overlap, or its 8-bit indices cannot reach every vertex");
static_assert(DEMO_TORUS_ARRAYS + 0x1000 <= DEMO_XFORMS);
static_assert(DEMO_MTX_ARRAY + DEMO_MTX_ENTRIES * DEMO_MTX_STRIDE <= DEMO_NRM_ARRAY &&
              DEMO_NRM_ARRAY + DEMO_MTX_ENTRIES * DEMO_NRM_STRIDE <= DEMO_MTX_FLOOR &&
              DEMO_MTX_FLOOR + 48 <= DEMO_MTX_IDENTITY && DEMO_MTX_IDENTITY + 48 <= DEMO_PROJ_PERSPECTIVE &&
              DEMO_PROJ_PERSPECTIVE + 28 <= DEMO_PROJ_ORTHO && DEMO_PROJ_ORTHO + 28 <= DEMO_LIGHT &&
              DEMO_LIGHT + 52 <= DEMO_MTX_SCROLL && DEMO_MTX_SCROLL + 48 <= DEMO_XFORMS + DEMO_XFORMS_SIZE);
static_assert(DEMO_XFORMS + DEMO_XFORMS_SIZE <= DEMO_FLOOR_LIST && DEMO_FLOOR_LIST % 32 == 0);
static_assert(DEMO_FLOOR_LIST + DEMO_FLOOR_LIST_SIZE <= DEMO_EFB_COPY && DEMO_EFB_COPY % 32 == 0);
static_assert(DEMO_EFB_COPY + DEMO_EFB_COPY_SIZE <= DEMO_SCENE_END && DEMO_SCENE_END <= 0x81800000);
static_assert(DEMO_TEXTURE_COUNT <= 32, "one bit per texture in DEMO_G_SCENE_TEX_USED");

// ---- The button prompts: textures the disc builder lays out in a data section of their own ----
//
// The game's own prompt pictures, as the runtime knows them by content: an A
// button (32 x 32) and the skip-cutscene sentence (432 x 70, its Start button
// at columns 298 on, rows 22..43, an exclamation mark at columns 396..399
// after it). Both RGBA8; the builder chooses the last 8 bytes of each so that
// it hashes to its key: four texels' green and blue whose alpha is 0 (a
// corner of the icon), or a row under the sentence that only pads its tiles.
constexpr uint32_t DEMO_PROMPTS = 0x80400000, DEMO_PROMPT_COUNT = 2;
constexpr uint32_t DEMO_PROMPT_ICON = DEMO_PROMPTS, DEMO_PROMPT_ICON_W = 32, DEMO_PROMPT_ICON_H = 32;
constexpr uint32_t DEMO_PROMPT_SKIP = DEMO_PROMPTS + 0x1000, DEMO_PROMPT_SKIP_W = 432, DEMO_PROMPT_SKIP_H = 70;
constexpr uint64_t DEMO_PROMPT_ICON_KEY = 0x224C71124E32CA39ull, DEMO_PROMPT_SKIP_KEY = 0x3BA50AF5868181ECull;
constexpr uint32_t DEMO_PROMPT_SKIP_ICON_X = 298, DEMO_PROMPT_SKIP_ICON_TOP = 22, DEMO_PROMPT_SKIP_ICON_BOTTOM = 44;
constexpr uint32_t DEMO_PROMPT_SKIP_TAIL_X0 = 396, DEMO_PROMPT_SKIP_TAIL_X1 = 399;
constexpr uint32_t DEMO_PROMPTS_END = DEMO_PROMPT_SKIP + demo_tex_level_bytes(DEMO_TF_RGBA8, DEMO_PROMPT_SKIP_W, DEMO_PROMPT_SKIP_H);
// Where the scene shows them, texel for pixel, over everything else; the
// sentence only until the player skips.
constexpr uint32_t DEMO_PROMPT_ICON_X = 104, DEMO_PROMPT_ICON_Y = 208;
constexpr uint32_t DEMO_PROMPT_SKIP_X = 104, DEMO_PROMPT_SKIP_Y = 128;
// The colours the builder draws them in (RGB).
constexpr uint32_t DEMO_PROMPT_ICON_RGB = 0x20A0C8, DEMO_PROMPT_PANEL_RGB = 0x202838, DEMO_PROMPT_TEXT_RGB = 0xF0F0F0;
static_assert(DEMO_PROMPT_ICON + 4 * DEMO_PROMPT_ICON_W * DEMO_PROMPT_ICON_H <= DEMO_PROMPT_SKIP);
static_assert(DEMO_CPU_XFB + 640 * 2 * DEMO_CPU_XFB_LINES <= DEMO_PROMPTS && DEMO_PROMPTS_END <= 0x81800000);

// ---- The memory card stage ----

// External-bus channel 0 and the bits the card code uses.
constexpr uint32_t DEMO_EXI_CSR = 0xCD006800, DEMO_EXI_MAR = 0xCD006804, DEMO_EXI_LENGTH = 0xCD006808,
                   DEMO_EXI_CR = 0xCD00680C, DEMO_EXI_DATA = 0xCD006810;
constexpr uint32_t DEMO_EXI_INT_MASK = 0x1, DEMO_EXI_INT = 0x2, DEMO_EXI_CS_CARD = 0x80, DEMO_EXI_CS_IPL = 0x100,
                   DEMO_EXI_PRESENT = 0x1000;
constexpr uint32_t DEMO_EXI_CR_START = 1, DEMO_EXI_CR_DMA = 2, DEMO_EXI_READ = 0, DEMO_EXI_WRITE = 1,
                   DEMO_EXI_READ_WRITE = 2;
constexpr uint32_t DEMO_PI_EXI = 0x00000010;
// Card layout: 8 KiB blocks; 0 header, 1-2 directory and its backup, 3-4
// allocation table and its backup; 128-byte program pages.
constexpr uint32_t DEMO_CARD_BLOCK = 0x2000, DEMO_CARD_PAGE = 0x80;
// Status bits of the card: the last program or erase failed.
constexpr uint32_t DEMO_CARD_PROGRAM_ERROR = 0x08, DEMO_CARD_ERASE_ERROR = 0x10;
constexpr uint32_t DEMO_CARD_DIR_COUNTER = 0x1FFA, DEMO_CARD_DIR_SUMS = 0x1FFC;
constexpr uint32_t DEMO_CARD_BAT_COUNTER = 0x4, DEMO_CARD_BAT_FREE = 0x6, DEMO_CARD_BAT_LAST = 0x8,
                   DEMO_CARD_BAT_MAP = 0xA;  // u16 per block from block 5
constexpr uint32_t DEMO_CARD_ENTRY = 0x40, DEMO_CARD_ENTRIES = 127;
constexpr uint32_t DEMO_CARD_SAVE_MAGIC = 0x50425356;  // "PBSV"
// Buffers: the header, both directories, both tables, the save's page.
constexpr uint32_t DEMO_CARD_AREA = 0x80240000;
constexpr uint32_t DEMO_CARD_HEADER = DEMO_CARD_AREA;
constexpr uint32_t DEMO_CARD_DIRS = DEMO_CARD_AREA + 0x2000;  // two blocks
constexpr uint32_t DEMO_CARD_BATS = DEMO_CARD_AREA + 0x6000;  // two blocks
constexpr uint32_t DEMO_CARD_SAVE = DEMO_CARD_AREA + 0xA000;
constexpr uint32_t DEMO_CARD_AREA_END = DEMO_CARD_SAVE + DEMO_CARD_BLOCK;
static_assert(DEMO_SCENE_END <= DEMO_CARD_AREA && DEMO_CARD_AREA_END <= 0x81800000);

// ---- Sound (the last stage): samples, voices, the command list and the mix buffers ----

constexpr uint32_t DEMO_SOUND = 0x80228000;
// A 500 Hz tone as ADPCM: 32 frames of 14 samples (a header byte and 7 data
// bytes each), 7 periods of 64 samples at 32 kHz, looped.
constexpr uint32_t DEMO_SND_TONE = DEMO_SOUND;
constexpr uint32_t DEMO_SND_TONE_FRAMES = 32, DEMO_SND_TONE_PERIOD = 64;
constexpr int32_t DEMO_SND_TONE_AMPLITUDE = 12000;
constexpr uint8_t DEMO_SND_TONE_HEADER = 0x08;  // coefficient pair 0, scale 2^8
// A one-shot effect as 16-bit PCM: a 2 kHz burst fading out over 50 ms.
constexpr uint32_t DEMO_SND_EFFECT = DEMO_SOUND + 0x100;
constexpr uint32_t DEMO_SND_EFFECT_SAMPLES = 1600;
// ARAM: the tone at byte 0, the effect at byte 0x1000.
constexpr uint32_t DEMO_ARAM_TONE = 0x0000, DEMO_ARAM_EFFECT = 0x1000;
// Voice parameter blocks, the update list, the command list, the aux A send
// buffers (returned dry), the surround buffer, and two output blocks.
constexpr uint32_t DEMO_SND_PB_TONE = DEMO_SOUND + 0x1000, DEMO_SND_PB_EFFECT = DEMO_SOUND + 0x1100;
constexpr uint32_t DEMO_SND_UPDATES = DEMO_SOUND + 0x1200;
constexpr uint32_t DEMO_SND_LIST = DEMO_SOUND + 0x1300;
constexpr uint32_t DEMO_SND_ZERO_BUSES = DEMO_SOUND + 0x1380;  // nine {0, 0} buffer records
constexpr uint32_t DEMO_SND_AUX = DEMO_SOUND + 0x1400;
constexpr uint32_t DEMO_SND_SURROUND = DEMO_SOUND + 0x1C00;
constexpr uint32_t DEMO_SND_OUT = DEMO_SOUND + 0x2000;
constexpr uint32_t DEMO_SND_BLOCK = 640;  // one AX frame: 160 stereo frames of two s16
constexpr uint32_t DEMO_SOUND_END = DEMO_SOUND + 0x3000;
// The stage sends this many frames (5 ms each at 32 kHz); the tone's pitch
// rises by half from frame 100 on and the effect starts at frame 200.
constexpr uint32_t DEMO_SOUND_FRAMES = 240, DEMO_SOUND_PITCH_FRAME = 100, DEMO_SOUND_EFFECT_FRAME = 200;
static_assert(DEMO_SCENE_END <= DEMO_SOUND && DEMO_SOUND_END <= DEMO_CARD_AREA && DEMO_SND_TONE + DEMO_SND_TONE_FRAMES * 8 <= DEMO_SND_EFFECT);
static_assert(DEMO_SND_EFFECT + 2 * DEMO_SND_EFFECT_SAMPLES <= DEMO_SND_PB_TONE && DEMO_SND_EFFECT % 32 == 0);
static_assert(DEMO_SND_AUX + 3 * DEMO_SND_BLOCK <= DEMO_SND_SURROUND && DEMO_SND_SURROUND + DEMO_SND_BLOCK <= DEMO_SND_OUT);
static_assert(DEMO_SND_OUT + 2 * DEMO_SND_BLOCK <= DEMO_SOUND_END && DEMO_SOUND_END <= 0x81800000);

// ---- The Wii's controllers and sound (its last stages), above the GameCube's sound ----

constexpr uint32_t DEMO_WII = 0x8022C000;
// KPAD statuses: the one just read and the one the last changes were printed from.
constexpr uint32_t DEMO_WII_KPAD = DEMO_WII, DEMO_WII_KPAD_LAST = DEMO_WII + 0x100;
constexpr uint32_t DEMO_WII_KPAD_SIZE = 0xF0;
constexpr uint32_t DEMO_WII_PROBE = DEMO_WII + 0x200;  // u32: the device type WPADProbe wrote
// Fields allowed for the connection to be announced, the reading's fields at
// most (Home ends it sooner), and the field the motor stops at.
constexpr uint32_t DEMO_WII_CONNECT_FIELDS = 45, DEMO_WII_REMOTE_FIELDS = 210, DEMO_WII_CLASSIC_FIELDS = 90;
constexpr uint32_t DEMO_WII_MOTOR_FIELDS = 30;
// Offsets in a KPAD status.
constexpr uint32_t DEMO_KPAD_HOLD = 0x00, DEMO_KPAD_TRIGGER = 0x04, DEMO_KPAD_RELEASE = 0x08, DEMO_KPAD_ACC_X = 0x0C,
                   DEMO_KPAD_POINTER_X = 0x20, DEMO_KPAD_POINTER_Y = 0x24, DEMO_KPAD_POINTER_VALID = 0x5E,
                   DEMO_KPAD_NUNCHUK_X = 0x60, DEMO_KPAD_NUNCHUK_Y = 0x64, DEMO_KPAD_CC_HOLD = 0x60,
                   DEMO_KPAD_CC_TRIGGER = 0x64, DEMO_KPAD_CC_RELEASE = 0x68, DEMO_KPAD_CC_LEFT_X = 0x6C,
                   DEMO_KPAD_CC_LEFT_Y = 0x70, DEMO_KPAD_CC_RIGHT_X = 0x74, DEMO_KPAD_CC_RIGHT_Y = 0x78,
                   DEMO_KPAD_CC_TRIGGER_L = 0x7C, DEMO_KPAD_CC_TRIGGER_R = 0x80;
constexpr uint32_t DEMO_WII_HOME = 0x8000, DEMO_WII_CC_HOME = 0x0800;
constexpr uint32_t DEMO_WII_NUNCHUK_GAME = 1, DEMO_WII_CLASSIC_GAME = 2;

// The Wii's sound: three voices of 160 words (the tone, looped ADPCM; a
// click, the tone's samples once through at half speed; the effect, 16-bit
// PCM, also on Remote 1's speaker), the list, zero bus records, aux A out
// and back, the surround, Remote 1's mix and two output blocks of 96 frames.
constexpr uint32_t DEMO_WII_SND = DEMO_WII + 0x400;
constexpr uint32_t DEMO_WII_PB_SIZE = 320;
constexpr uint32_t DEMO_WII_PB_TONE = DEMO_WII_SND, DEMO_WII_PB_CLICK = DEMO_WII_SND + 0x140,
                   DEMO_WII_PB_EFFECT = DEMO_WII_SND + 0x280;
constexpr uint32_t DEMO_WII_SND_LIST = DEMO_WII_SND + 0x400;
constexpr uint32_t DEMO_WII_SND_ZERO_BUSES = DEMO_WII_SND + 0x480;  // twelve {0, 0} records
constexpr uint32_t DEMO_WII_SND_BUS = 96 * 4;                      // one bus's s32 buffer
constexpr uint32_t DEMO_WII_SND_AUX = DEMO_WII_SND + 0x500;
constexpr uint32_t DEMO_WII_SND_SURROUND = DEMO_WII_SND_AUX + 3 * DEMO_WII_SND_BUS;
constexpr uint32_t DEMO_WII_SND_REMOTE = DEMO_WII_SND_SURROUND + DEMO_WII_SND_BUS;  // 96 s16
constexpr uint32_t DEMO_WII_SND_OUT = DEMO_WII_SND + 0x1000;
constexpr uint32_t DEMO_WII_SND_BLOCK = 96 * 4;  // one AX frame: 96 stereo frames of two s16
constexpr uint32_t DEMO_WII_END = DEMO_WII_SND_OUT + 2 * DEMO_WII_SND_BLOCK;
// 3 ms frames at 32 kHz: 1.2 s, the effect from frame 150 on.
constexpr uint32_t DEMO_WII_SOUND_FRAMES = 400, DEMO_WII_SOUND_EFFECT_FRAME = 150;
static_assert(DEMO_SOUND_END <= DEMO_WII && DEMO_WII_KPAD + DEMO_WII_KPAD_SIZE <= DEMO_WII_KPAD_LAST &&
              DEMO_WII_KPAD_LAST + DEMO_WII_KPAD_SIZE <= DEMO_WII_PROBE && DEMO_WII_PROBE + 4 <= DEMO_WII_SND);
static_assert(DEMO_WII_PB_EFFECT + DEMO_WII_PB_SIZE <= DEMO_WII_SND_LIST &&
              DEMO_WII_SND_ZERO_BUSES + 12 * 6 <= DEMO_WII_SND_AUX &&
              DEMO_WII_SND_REMOTE + 96 * 2 <= DEMO_WII_SND_OUT && DEMO_WII_SND_OUT % 32 == 0);
static_assert(DEMO_WII_END <= DEMO_CARD_AREA);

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

// ---- The relocatable module (PLUMBROOK_DEMO_RSO=1) ----
//
// The demo lays a small module image out in its heap, links it through its
// own loader (RSOLinkListFixed, whose call slot the runtime watches), calls
// its function by a computed call, unlinks it and calls it once more. The
// game module carries the module's code recompiled at DEMO_RSO_VIRTUAL.

constexpr uint32_t DEMO_RSO_LIST = 0x804FFF00;     // the loader's first linked module, 0 for none
constexpr uint32_t DEMO_RSO_HEAP = 0x80500000;     // where the image is linked
constexpr uint32_t DEMO_RSO_VIRTUAL = 0x81800000;  // where its code was recompiled
constexpr uint32_t DEMO_RSO_SIZE = 0x200;
// The image: header words, then its name, then its code.
constexpr uint32_t DEMO_RSO_NEXT = 0x00;           // the next linked module
constexpr uint32_t DEMO_RSO_NAME_OFFSET = 0x10;    // offset of the name; an address once linked
constexpr uint32_t DEMO_RSO_NAME_SIZE = 0x14;
constexpr uint32_t DEMO_RSO_NAME_AT = 0x40;
constexpr uint32_t DEMO_RSO_GREET = 0x100;         // its one function, demo_rso_greet
constexpr uint32_t DEMO_RSO_GREET_SIZE = 0x40;
constexpr uint32_t DEMO_MAIN_CALL_RSO = 0x34;      // main: bl demo_stage_rso
constexpr uint32_t DEMO_RSO_CALL_AGAIN = 0xA4;     // demo_stage_rso: the bctrl after the unlink
static_assert(DEMO_PROMPTS_END <= DEMO_RSO_LIST && DEMO_RSO_HEAP + DEMO_RSO_SIZE <= 0x81800000);
static_assert(DEMO_RSO_GREET + DEMO_RSO_GREET_SIZE <= DEMO_RSO_SIZE);

// ---- The disc ----

constexpr char DEMO_GAME_CODE[] = "GPBE01";
constexpr char DEMO_GAME_NAME[] = "Plumbrook Demo";
constexpr uint32_t DEMO_FST_ENTRIES = 6;  // root, 2 directories, 3 files

// The Wii disc beside it: its own game code, and the title its ticket and
// title metadata name (the system's disc titles, then the game code).
constexpr char DEMO_WII_GAME_CODE[] = "RPBE01";
constexpr uint32_t DEMO_WII_TITLE_HI = 0x00010000, DEMO_WII_TITLE_LO = 0x52504245;  // "RPBE"
constexpr uint32_t DEMO_WII_IOS = 56;  // the IOS its title metadata asks for

// ---- IOS (the Wii stage): request blocks and buffers at the start of MEM2's arena ----

constexpr uint32_t DEMO_IOS_AREA = 0x90000800;
// Request blocks: command, result, descriptor, five arguments; then a word of
// the demo's own, set when the block's reply has come.
constexpr uint32_t DEMO_IOS_BLOCK = DEMO_IOS_AREA;               // the request being made
constexpr uint32_t DEMO_IOS_EVENT_BLOCK = DEMO_IOS_AREA + 0x40;  // the power event, answered later
constexpr uint32_t DEMO_IOS_BLOCK_DONE = 0x20;
constexpr uint32_t DEMO_IOS_VECTORS = DEMO_IOS_AREA + 0x80;      // {address, length} pairs
constexpr uint32_t DEMO_IOS_PATH = DEMO_IOS_AREA + 0x100;        // the title's data folder
constexpr uint32_t DEMO_IOS_FILE = DEMO_IOS_AREA + 0x180;        // the save file in it
constexpr uint32_t DEMO_IOS_IN = DEMO_IOS_AREA + 0x200;          // input buffers, 0x80
constexpr uint32_t DEMO_IOS_OUT = DEMO_IOS_AREA + 0x280;         // output buffers, 0x80
constexpr uint32_t DEMO_IOS_NAMES = DEMO_IOS_AREA + 0x300;       // a folder's names, 0x100
constexpr uint32_t DEMO_IOS_BUFFER = DEMO_IOS_AREA + 0x800;      // files read, 0x4000
constexpr uint32_t DEMO_IOS_BUFFER_SIZE = 0x4000;

// The CPU's frame buffer sits above everything else.
static_assert(DEMO_SOUND_END <= DEMO_CPU_XFB && DEMO_CARD_AREA_END <= DEMO_CPU_XFB &&
              DEMO_CPU_XFB + 640 * 2 * DEMO_CPU_XFB_LINES <= 0x81800000 && DEMO_CPU_XFB % 32 == 0);
