// The runtime's main function: settings and options, then every service in
// its fixed start order.
#include <cstdio>
#include <exception>

#include "audio/audio.h"
#include "audio/ax.h"
#include "disc/disc.h"
#include "frontend/video.h"
#include "gx/gx.h"
#include "hw/hw.h"
#include "hw/hw_card.h"
#include "launcher/kestrun.h"
#include "launcher/kestrun_args.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"
#include "wii/ios.h"
#include "wii/sysconf.h"
#include "wii/wpad.h"

namespace {

const char kUsage[] =
    "usage: kestrun EXTRACT_DIR [--nand DIR] [--fonts DIR] [--symbols symbols.tsv] [--mmio-log] [--watch SECONDS]\n"
    "                            [--no-video] [--no-audio] [--scale N] [--frames-ahead N] [--dump DIR] [--dump-every N] [--quit-after SECONDS]\n"
    "                            [--aspect 16:9|4:3] [--language en|fr|es|de|it|nl|ja] [--fullscreen|--windowed] [--window WxH] [--keys FILE]\n"
    "                            [--input auto|pad|keyboard] [--button-icons auto|xbox|playstation|switch|original]\n";

constexpr int64_t kHourNs = 3600LL * 1000000000LL;

void sleep_seconds(double seconds) {
    for (; seconds > 3600; seconds -= 3600) pf_sleep_ns(kHourNs);
    pf_sleep_ns(int64_t(seconds * 1e9));
}

// stdio keeps using the buffer for the life of the process.
char g_stdout_buffer[64 * 1024];

}  // namespace

int kestrun_main(int argc, char** argv) {
    if (argc < 2) {
        fputs(kUsage, stderr);
        return 2;
    }
    std::vector<std::string> args(argv, argv + argc);
    std::string ini_path = kestrun_ini_path(args);
    // Lives until the process ends: the options keep pointers into it.
    std::vector<std::string> work = kestrun_merge_settings(args, kestrun_read_settings(ini_path));

    KestrunOptions opt;
    if (int rc = kestrun_parse_options(work, opt)) return rc;
    VideoOptions& video = opt.video;
    video.ini_path = ini_path;
    const std::string& disc = opt.disc_dir;

    setvbuf(stdout, g_stdout_buffer, _IOLBF, sizeof g_stdout_buffer);

    if (!ppc_module_load(opt.module_path.c_str())) return 1;
    if (!mem_init()) rt_die("cannot reserve the guest address space");

    if (video.keys_path.empty()) video.keys_path = disc + "/../keys.txt";
    video.shader_cache_dir = disc + "/../cache/shaders";
    video.shader_list_path = disc + "/../cache/shaderlist.txt";
    // More descriptors than the default: the disc layer keeps files open between reads.
    pf_raise_file_limit();

    // Start order from here on; each step may rely on everything before it.
    // A disc that is not a GameCube disc is a Wii title. A folder that is no
    // disc at all gets no SYSCONF: the boot reports it, and a mistyped disc
    // folder leaves no NAND folder behind.
    if (disc_open(disc) && !disc_is_gamecube()) video.widescreen = sysconf_prepare(opt.nand_dir, opt.sysconf);
    uint32_t entry = boot_disc(disc, g_sysconf_eurgb60);
    // Only once the module and the disc have opened: a mistyped disc folder leaves nothing behind.
    pf_make_dirs(rt_host_path(disc + "/../cache"));
    video_configure(video);
    gx_init(video_enabled());
    hw_init();
    if (g_gamecube && !opt.card_path.empty()) {
        try {
            hw_attach_card(opt.card_path, false);
        } catch (const CardInUse& e) {
            rt_log("card: %s: slot A stays empty", e.what());
        } catch (const std::exception& e) {
            rt_log("kestrun: no memory card: %s", e.what());
        }
    }
    if (!hw_load_fonts(opt.fonts_dir)) rt_log("kestrun: no boot ROM fonts in %s", opt.fonts_dir.c_str());
    if (!ax_load_coefs(opt.fonts_dir))
        rt_log("kestrun: no dsp_coef.bin in %s: linear resampling", opt.fonts_dir.c_str());
    audio_init(opt.audio);
    if (!g_gamecube) ios_init(disc, opt.nand_dir);
    os_install();
    rso_install();
    if (!g_gamecube) wpad_install();
    rt_game_install();
    if (opt.watch_seconds) os_watch(opt.watch_seconds);
    if (pf_getenv("TOVRIK_PROFILE")) os_profile();
    rt_log("kestrun: %s, entry %08X", "Plumbrook", entry);
    os_start_main(entry);
    if (video.enabled) video_run("Plumbrook");

    if (video.quit_after > 0) {
        sleep_seconds(video.quit_after);
        hw_run_locked(gx_report);
        fflush(stdout);
        pf_exit_now(0);
    }
    for (;;) pf_sleep_ns(kHourNs);
}
