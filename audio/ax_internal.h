// Shared by the AX files only: the mix buses, the parameter-block layout, the
// sample reader and the per-voice stages.
#pragma once

#include <cstdint>

// Output samples per list (GameCube) and per voice pass.
constexpr int AX_FRAME = 160, AX_SUB = 32, AX_SUBFRAMES = 5;
constexpr int AX_WII_FRAME = 96;
constexpr int AX_BUSES = 12;
constexpr int AX_PB_WORDS = 98, AX_WII_PB_WORDS = 160;

// The twelve mix buffers: main L/R/S, aux A L/R/S, aux B L/R/S, aux C L/R/S.
enum : int {
    AX_MAIN_L, AX_MAIN_R, AX_MAIN_S, AX_AUXA_L, AX_AUXA_R, AX_AUXA_S,
    AX_AUXB_L, AX_AUXB_R, AX_AUXB_S, AX_AUXC_L, AX_AUXC_R, AX_AUXC_S,
};
extern int32_t g_ax_mix[AX_BUSES][AX_FRAME];
// The Wii's four Remote mixes (the first 96 samples used), cleared by each list.
constexpr int AX_REMOTES = 4;
extern int32_t g_ax_remote[AX_REMOTES][AX_FRAME];
extern int16_t g_ax_coefs[2048];
extern bool g_ax_have_coefs;
extern uint64_t g_ax_frame;
extern uint16_t g_ax_compressor_pos;

// PB word positions shared by both dialects.
enum : int {
    PB_SRC_TYPE = 4, PB_COEF_SELECT = 5, PB_MIXER = 6, PB_RUNNING = 7, PB_STREAM = 8,
    PB_UPDATES = 34, PB_UPDATE_HI = 39, PB_UPDATE_LO = 40,
    PB_ENV_VOL = 50, PB_ENV_DELTA = 51,
    PB_LOOP_FLAG = 55, PB_FORMAT = 56, PB_LOOP_HI = 57, PB_END_HI = 59, PB_CUR_HI = 61,
    PB_ADPCM_COEFS = 63, PB_GAIN = 79, PB_PRED_SCALE = 80, PB_HIST1 = 81, PB_HIST2 = 82,
    PB_RATIO_HI = 83, PB_RATIO_LO = 84, PB_FRAC = 85, PB_LAST = 86,
    PB_LOOP_PRED_SCALE = 90, PB_LOOP_HIST1 = 91, PB_LOOP_HIST2 = 92,
    PB_LPF_ON = 93, PB_LPF_Y = 94, PB_LPF_A = 95, PB_LPF_B = 96, PB_STREAM_LOOPS = 97,
};

// The Wii PB's own words (its mixer control is a pair, high word first).
// Words 10-33 hold the twelve volume/ramp pairs (main L, R, aux A L, R, aux B
// L, R, aux C L, R, then the main, A, B and C surrounds) and 41-52 their last
// samples in that order; 34-40 (time delay) and 98-107 (biquad) are not
// modelled; 108 routes the voice to the Remotes, 109 is their mixer control
// (Remote k: enable 1 << 2k, ramp 1 << 2k+1), 110-117 their volume/ramp pairs
// and 118-121 their last samples.
enum : int {
    WPB_MIXER = 6, WPB_RUNNING = 8, WPB_STREAM = 9, WPB_ENV_VOL = 53,
    WPB_REMOTE = 108, WPB_REMOTE_MIXER = 109, WPB_REMOTE_VOL = 110, WPB_REMOTE_LAST = 118,
};

inline int32_t ax_clamp16(int64_t v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : int32_t(v); }
// Mix buffers add as the DSP's 32-bit registers do: wrapping, never trapping.
inline void ax_accumulate(int32_t& m, int64_t v) { m = int32_t(uint32_t(m) + uint32_t(v)); }
inline uint32_t ax_pair(const uint16_t* pb, int hi) { return uint32_t(pb[hi]) << 16 | pb[hi + 1]; }

// Guest memory for the list processor: bounds-checked, big-endian. Reads
// outside RAM give zeros, writes there are dropped (each logged once).
uint32_t ax_guest_addr(uint32_t high, uint32_t low);   // 0x80000000 + ((high & 0x1FFF) << 16 | low)
inline uint32_t ax_guest_addr(uint32_t address) { return 0x80000000 | (address & 0x1FFFFFFF); }
bool ax_guest_ok(uint32_t address, uint32_t bytes);
void ax_read_s32(uint32_t address, int32_t* out, int n);
void ax_write_s32(uint32_t address, const int32_t* in, int n);

// The list as a cursor over guest memory; ok turns false (logged) when it leaves RAM.
struct ListReader {
    uint32_t at;
    bool ok = true;

    uint16_t u16();
    uint32_t u32() {
        uint32_t hi = u16();
        return hi << 16 | u16();
    }
    // A physical address operand.
    uint32_t address() {
        uint32_t hi = u16();
        return ax_guest_addr(hi, u16());
    }
};

// Bus transfers of n samples; a bus in guest memory is n s32, the next one n * 4 bytes on.
// Adds (x * volume) >> 15 of n s32 at address into bus: 0x8000 adds, -0x8000 subtracts.
void ax_add_from(uint32_t address, int bus, int n, int64_t volume = 0x8000);
void ax_write_buses(uint32_t address, int first, int count, int n);
// Records {u32 start, s16 step} for buses 0..count-1: bus[i] = start + i * step, or zeros for start 0.
void ax_buffer_setup(uint32_t address, int count, int n);
// The output frame: n frames of two s16, right first, each (x * volume) >> 15 clamped.
void ax_write_frame(uint32_t output, const int32_t* left, const int32_t* right, int n, uint16_t volume);

// The Wii dialect's commands, from the reader's place on.
void ax_run_wii(uint32_t mail, ListReader& list);

// The sample reader of one voice for one pass.
struct Accel {
    uint16_t* pb = nullptr;
    uint32_t loop = 0, end = 0, cur = 0;
    uint16_t format = 0, pred_scale = 0;
    int16_t hist1 = 0, hist2 = 0, gain = 0;
    bool stopped = false;
    bool from_aram = true;
    int running = PB_RUNNING, stream = PB_STREAM;

    void load(uint16_t* words, bool aram, int running_word, int stream_word);
    void store() const;
    // The next sample, as the 16-bit value the DSP keeps.
    int32_t sample();

private:
    uint8_t byte_at(uint32_t address) const;
};

// One voice's pass of n output samples through its rate converter (PB word 4).
void ax_resample(uint16_t* pb, Accel& accel, int32_t* out, int n);
// The volume envelope (words ve/delta) and, when on, the one-pole low-pass filter.
void ax_envelope(uint16_t* pb, int vol_word, int32_t* s, int n);
void ax_lowpass(uint16_t* pb, int32_t* s, int n);
// Mixing into the GameCube buses at offset into the mix buffers, with ramps;
// into the Wii's twelve buses and its four Remote mixes from sample 0.
void ax_mix_gc(uint16_t* pb, const int32_t* s, int n, int offset);
void ax_mix_wii(uint16_t* pb, const int32_t* s, int n);
void ax_mix_remote(uint16_t* pb, const int32_t* s, int n);

// Parameter blocks a list may still visit: each walk stops after 1024, and so
// does the list as a whole (a list repeating its walk command must not stall the guest).
extern int g_ax_pb_budget;
constexpr int AX_MAX_PBS = 1024;

// The voice walk of the GameCube dialect (command 3) and of the Wii dialect (command 4).
void ax_voices_gc(uint32_t first_pb);
void ax_voices_wii(uint32_t first_pb);
// The compressor over main L and R, n samples, table rows of n gains.
void ax_compressor(uint32_t threshold, uint16_t reset_pos, uint32_t table, int n);
