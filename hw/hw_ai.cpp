// The audio interface: its control word and sample counter, and the audio DMA
// that hands blocks of mixed output to the host stream. The DMA is paced so
// that a block is taken once the game has produced a new AX frame for it.
#include <algorithm>
#include <atomic>

#include "audio/audio.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"
#include "runtime/os.h"

// Hands audio DMA blocks to the host at the pace of the game's own frames. Setting the enable bit
// takes the first block at once; from then on ai_tick waits for a new DSP frame and for the game's
// interrupt handler to finish, then has ai_dma_block take the next one and set the interrupt bit.
// The two share the frame snapshot, the stale-run count and the block times, which also give the
// remaining length. The sample counter is independent of blocks and follows the time base.
int64_t g_aid_acked = 0;

namespace {

constexpr uint32_t AI_DMA_HI = 0xCC005030, AI_DMA_LO = 0xCC005032, AI_DMA_LEN = 0xCC005036;
constexpr uint32_t AI_CR_PLAY = 0x01, AI_CR_RESET_COUNT = 0x20, AI_CR_32K = 0x40;
constexpr int64_t kMs = 1000000;
constexpr int64_t kPollNs = kMs / 4;          // while waiting for the game's frame
constexpr int64_t kWaitLimitNs = 50 * kMs;    // then the block is taken anyway
constexpr int64_t kLateNs = 100 * kMs;        // further behind than this: start afresh
constexpr int kStaleDirect = 40;              // blocks without a frame before pacing gives up
constexpr uint32_t kBigBlock = 2048;

bool ai_dma_on = false;
int64_t ai_dma_period = 0, ai_dma_next = 0, ai_wait_from = 0, ai_dma_block_start = 0;
uint64_t ai_frames_then = 0;
int ai_stale_run = 0;
bool ai_big_blocks = false;
std::atomic<bool> ai_in_handler{false};
uint32_t ai_cr = 0, ai_count_base = 0;
uint64_t ai_start_tb = 0;
uint64_t ai_dropped = 0;
uint32_t sum_played = 0, sum_dropped = 0;
int64_t sum_since = 0;
PPCFunc aid_handler = nullptr;

uint32_t store16(uint32_t address) { return hw_store_read(address, 2); }

void summarise(bool played, int64_t now) {
    static const bool on = pf_getenv("TOVRIK_AUDIOSUM") != nullptr;
    if (!on) return;
    (played ? sum_played : sum_dropped) += 1;
    if (sum_since == 0) sum_since = now;
    if (now - sum_since < 1000 * kMs) return;
    rt_log("audiosum: played %u dropped %u direct=%d", sum_played, sum_dropped, ai_stale_run >= kStaleDirect);
    sum_played = sum_dropped = 0;
    sum_since = now;
}

void log_dropped(int64_t now) {
    ++ai_dropped;
    if (ai_dropped % 50 == 1) rt_log("audio: %llu blocks without a new AX frame", (unsigned long long)ai_dropped);
    static const bool dbg = pf_getenv("TOVRIK_AUDIODBG") != nullptr;
    if (!dbg) return;
    auto ago = [now](int64_t t) { return double(now - t) / 1e6; };
    rt_log("audio: a block without its AX frame (%.3f s): AI interrupt raised %.1f ms ago, acknowledged %.1f ms ago, "
           "last command list %.1f ms ago; DSP control %04X, %zu mails to the CPU",
           double(os_tb_now()) / 60750000.0, ago(ai_dma_block_start), ago(g_aid_acked), ago(g_dsp_list_ns), g_dsp_cr,
           dsp_mails_queued());
    os_report_running(10);
}

bool frame_ready() { return g_dsp_frames != ai_frames_then && !(g_dsp_cr & DSP_CR_DSPINT); }

void hle___AIDHandler(PPCContext& ctx) {
    // The previous flag is kept so that a nested call leaves it set; only the outermost call
    // clears it, even when leaving by an exception.
    bool was = ai_in_handler.exchange(true);
    struct Clear {
        bool was;
        ~Clear() {
            if (!was) ai_in_handler.store(false);
        }
    } clear{was};
    if (aid_handler) aid_handler(ctx);
}

}  // namespace

void ai_dma_block() {
    int64_t now = pf_now_ns();
    uint32_t length = (store16(AI_DMA_LEN) & 0x7FFF) * 32;
    uint32_t address = (store16(AI_DMA_HI) << 16 | store16(AI_DMA_LO)) & 0x1FFFFFE0;
    uint32_t rate = (ai_cr & AI_CR_32K) ? 32000 : 48000;
    bool new_frame = g_dsp_frames != ai_frames_then;
    ai_stale_run = new_frame ? 0 : ai_stale_run + 1;
    ai_big_blocks = length > kBigBlock;
    // Pacing is bypassed after 40 blocks in a row without a frame, for blocks above 2048 bytes,
    // and whenever g_dsp_ucode is not 2. ai_tick applies the same three tests, so they must change
    // together.
    bool direct = ai_stale_run >= kStaleDirect || ai_big_blocks || g_dsp_ucode != 2;
    bool play = direct || (new_frame && !(g_dsp_cr & DSP_CR_DSPINT));
    // The snapshot moves even when the block is dropped, so the next block needs a frame of its
    // own. The comparisons above must come first.
    ai_frames_then = g_dsp_frames;
    summarise(play, now);
    if (play) {
        uint32_t guest = MEM1_BASE + address;
        if (mem_mapped(guest, length)) audio_play(g_mem + guest, length / 4, rate);
        else if (length) rt_log("audio: DMA block outside memory at %08X +%X", guest, length);
    } else {
        log_dropped(now);
    }
    // Four bytes go to each sample period: 640 bytes at 32000 Hz last 5,000,000 ns.
    ai_dma_period = int64_t(length) * 1000000000 / (int64_t(rate) * 4);
    ai_dma_block_start = now;
    g_dsp_cr |= DSP_CR_AIDINT;
}

uint16_t ai_dma_read(uint32_t offset) {
    if (offset != 0x3A) return uint16_t(store16(0xCC005000 + offset));
    if (!ai_dma_on || ai_dma_period <= 0) return 0;
    int64_t l = store16(AI_DMA_LEN) & 0x7FFF;
    // Counts down in 32-byte units: with a length of 20 and half the period gone, it reads 10. The
    // clamp holds it at 0 once the next block is overdue.
    int64_t left = l - l * (pf_now_ns() - ai_dma_block_start) / ai_dma_period;
    return uint16_t(std::clamp<int64_t>(left, 0, l));
}

void ai_dma_write(uint32_t offset, uint16_t value) {
    hw_store_write(0xCC005000 + offset, value, 2);
    if (offset != 0x36) return;
    bool enable = value & 0x8000;
    if (enable && !ai_dma_on) {
        ai_dma_block();
        ai_dma_next = pf_now_ns() + ai_dma_period;
        os_clock_due(ai_dma_next);
    }
    ai_dma_on = enable;
}

int64_t ai_tick() {
    int64_t now = pf_now_ns();
    if (!ai_dma_on || ai_dma_period <= 0) return now + 100 * kMs;
    if (now < ai_dma_next) return ai_dma_next;
    bool ready = true;
    if (g_dsp_ucode == 2 && ai_stale_run < kStaleDirect && !ai_big_blocks) ready = frame_ready();
    // The wait starts at the first overdue call and runs on across polls, so the 50 ms limit
    // covers the whole wait.
    if (ai_wait_from == 0) ai_wait_from = now;
    bool waited = now - ai_wait_from >= kWaitLimitNs;
    if (!ready && !waited) return now + kPollNs;
    int64_t next;
    if (ready) {
        // The game refills the buffer from its interrupt: give it that time.
        if (!waited && ai_in_handler.load()) return now + kPollNs;
        // Leaves half a period after the block start or the acknowledgement, whichever is later:
        // with a 5 ms period and an acknowledgement 1 ms in, the next block is taken no earlier
        // than 3.5 ms.
        int64_t t = std::max(ai_dma_block_start, g_aid_acked) + ai_dma_period / 2;
        if (now < t) return t;
        ai_wait_from = 0;
        ai_dma_block();
        // Stepping from the scheduled time keeps polling delays from adding up. When that falls
        // more than 100 ms behind, the schedule restarts from now instead of rushing through the
        // backlog.
        next = ai_dma_next + ai_dma_period;
        if (now - next > kLateNs) next = now + ai_dma_period;
    } else {
        ai_wait_from = 0;
        ai_dma_block();
        next = now + ai_dma_period;
    }
    ai_dma_next = next;
    os_raise();
    return next;
}

uint32_t ai_samples() {
    if (!(ai_cr & AI_CR_PLAY)) return ai_count_base;
    uint64_t tb = os_tb_now();
    unsigned __int128 ticks = tb > ai_start_tb ? tb - ai_start_tb : 0;  // a time-base write may go back
    // The time base runs at a quarter of the bus clock: at 162 MHz, 40,500,000 ticks give 48000
    // samples. The 128-bit product cannot overflow.
    return ai_count_base + uint32_t(ticks * 48000 / (uint64_t(g_bus_mhz.load()) * 250000));
}

uint32_t ai_cr_read() { return ai_cr; }

void ai_cr_write(uint32_t value) {
    uint32_t old = ai_cr;
    if ((value & AI_CR_PLAY) && !(old & AI_CR_PLAY)) ai_start_tb = os_tb_now();
    // Must run while ai_cr still holds the play bit, because without it ai_samples returns the old
    // base and the samples since the start would be lost.
    if (!(value & AI_CR_PLAY) && (old & AI_CR_PLAY)) ai_count_base = ai_samples();
    if (value & AI_CR_RESET_COUNT) {
        ai_count_base = 0;
        ai_start_tb = os_tb_now();
    }
    ai_cr = value & ~0x28u;
}

void ai_init() {
    ai_dma_on = false;
    ai_dma_period = ai_dma_next = ai_wait_from = ai_dma_block_start = 0;
    ai_frames_then = 0;
    ai_stale_run = 0;
    ai_big_blocks = false;
    ai_cr = ai_count_base = 0;
    ai_start_tb = 0;
    ai_dropped = 0;
    sum_played = sum_dropped = 0;
    sum_since = 0;
    g_aid_acked = 0;
    aid_handler = ppc_hook("__AIDHandler", hle___AIDHandler);
}
