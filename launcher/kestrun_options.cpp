// Option parsing for kestrun_main: the working argument list into one record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "hw/hw.h"
#include "launcher/kestrun_args.h"
#include "runtime/core.h"

namespace {

// Covers space and the run from tab to carriage return, the same set as isspace in the C locale,
// with no dependence on the current locale.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Like %d: optional white space and sign, then decimal digits; saturates at the
// int32 range. Returns how many characters it read, 0 when there was no number.
size_t scan_int(const char* s, int32_t& out) {
    size_t i = 0;
    while (is_space(s[i])) ++i;
    bool negative = s[i] == '-';
    if (s[i] == '-' || s[i] == '+') ++i;
    // Leaves before out is written, so a caller's earlier value survives text without a number.
    // The scans need a terminated string: the ending zero is neither space nor digit and stops
    // them.
    if (!is_digit(s[i])) return 0;
    int64_t v = 0;
    // Once v is past INT32_MAX further digits are counted but no longer added, so v never exceeds
    // 21474836479 and cannot overflow 64 bits, while the returned length still covers the whole
    // number.
    for (; is_digit(s[i]); ++i)
        if (v <= INT32_MAX) v = v * 10 + (s[i] - '0');
    if (negative) v = -v;
    // "-3000000000" reaches this point as -3000000000 and comes out as -2147483648.
    out = int32_t(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    return i;
}

// Text that is not a number reads as 0.
int32_t read_int(const std::string& s) {
    int32_t v = 0;
    // Only the leading number counts: "12abc" reads as 12.
    return scan_int(s.c_str(), v) ? v : 0;
}

// "%dx%d": both numbers must be there; anything after the second is ignored.
bool read_window(const std::string& s, int32_t& width, int32_t& height) {
    // For "1280x720" n is 4, s[4] is the 'x' and the second scan starts at 5. With "1280" alone
    // s[n] is the ending zero, so the test fails without reading further. Width may already be
    // changed when this returns false.
    size_t n = scan_int(s.c_str(), width);
    if (!n || s[n] != 'x') return false;
    return scan_int(s.c_str() + n + 1, height) != 0;
}

// The 2 is passed up through kestrun_parse_options and becomes the exit code of kestrun_main.
int fail(const char* message) {
    fputs(message, stderr);
    return 2;
}

int fail_unknown(const std::string& option) {
    fprintf(stderr, "kestrun: unknown option %s\n", option.c_str());
    return 2;
}

}  // namespace

// Needs at least two entries in work. Words are taken left to right and each assignment replaces
// the one before, so for a repeated option the last value stands; only --shader-list collects its
// values.
int kestrun_parse_options(const std::vector<std::string>& work, KestrunOptions& o) {
    const std::string& disc = work[1];
    o.disc_dir = disc;
    o.nand_dir = disc + "/../nand";
    o.fonts_dir = disc + "/../fonts";
    o.card_path = disc + "/../saves/MemoryCardA.USA.raw";
    o.module_path = disc + "/../plumbrook.dll";
    // The last --module with a word after it wins. The main loop below merely steps over the pair.
    for (size_t i = 2; i + 1 < work.size(); ++i)
        if (work[i] == "--module") o.module_path = work[i + 1];

    VideoOptions& v = o.video;
    for (size_t i = 2; i < work.size(); ++i) {
        const std::string& a = work[i];
        // Options that take a value are only recognised when one follows.
        bool has_arg = i + 1 < work.size();
        // Moves i onto the value, so a branch may call it only once and only after the has_arg
        // test. Since work is not modified, a still refers to the option word afterwards.
        auto arg = [&]() -> const std::string& { return work[++i]; };

        // Options without a value are tested ahead of the has_arg check, so they may stand last on
        // the line; a trailing "--scale" is reported as unknown instead.
        if (a == "--no-card") o.card_path.clear();
        else if (a == "--vsync") v.vsync = 1;
        else if (a == "--mmio-log") g_mmio_log = true;
        else if (a == "--no-video") v.enabled = false;
        else if (a == "--no-audio") o.audio = false;
        else if (a == "--fullscreen") v.fullscreen = true;
        else if (a == "--windowed") v.fullscreen = false;
        else if (!has_arg) return fail_unknown(a);
        else if (a == "--nand") o.nand_dir = arg();
        else if (a == "--fonts") o.fonts_dir = arg();
        else if (a == "--card") o.card_path = arg();
        else if (a == "--ini" || a == "--module") ++i;
        else if (a == "--button-icons") v.button_icons = arg();
        else if (a == "--fps-cap") v.fps_cap = std::max(read_int(arg()), 0);
        else if (a == "--aniso") v.aniso = std::clamp(read_int(arg()), 1, 16);
        else if (a == "--face") v.face = arg() == "label" ? 1 : 0;
        else if (a == "--symbols") rt_load_symbols(arg().c_str());
        else if (a == "--watch") o.watch_seconds = std::max(read_int(arg()), 0);  // negative: off, like --fps-cap
        else if (a == "--scale") v.scale = read_int(arg());
        else if (a == "--frames-ahead") v.frames_ahead = std::max(read_int(arg()), 1);
        else if (a == "--dump") v.dump_dir = arg().c_str();
        else if (a == "--dump-every") v.dump_every = std::max(read_int(arg()), 1);
        else if (a == "--quit-after") v.quit_after = rt_read_decimal(arg());
        else if (a == "--keys") v.keys_path = arg();
        else if (a == "--shader-list") v.extra_shader_lists.push_back(arg());
        else if (a == "--aspect") {
            const std::string& s = arg();
            if (s == "16:9") o.sysconf.aspect = 1;
            else if (s == "4:3") o.sysconf.aspect = 0;
            else return fail("kestrun: --aspect is 16:9 or 4:3\n");
        } else if (a == "--language") {
            // The position in this table is the number stored in sysconf.language: "ja" gives 0,
            // "en" 1, "fr" 3. Reordering the names would change the setting, and the loop bound
            // must match their count.
            static const char* const names[] = {"ja", "en", "de", "fr", "es", "it", "nl"};
            const std::string& s = arg();
            int32_t index = -1;
            for (int32_t k = 0; k < 7; ++k)
                if (s == names[k]) index = k;
            if (index < 0) return fail("kestrun: --language is one of en fr es de it nl ja\n");
            o.sysconf.language = index;
        } else if (a == "--input") {
            const std::string& s = arg();
            // The comparison is case sensitive, and -2 marks a word that is none of the three.
            v.input = s == "auto" ? 0 : s == "pad" ? 1 : s == "keyboard" ? 2 : -2;
            if (v.input == -2) return fail("kestrun: --input is auto, pad or keyboard\n");
        } else if (a == "--window") {
            // The size limits are tested only after both numbers were read. 64x48 is the smallest
            // window accepted; there is no upper limit here.
            if (!read_window(arg(), v.window_width, v.window_height) || v.window_width < 64 ||
                v.window_height < 48)
                return fail("kestrun: --window is WIDTHxHEIGHT\n");
        } else {
            return fail_unknown(a);
        }
    }
    return 0;
}
