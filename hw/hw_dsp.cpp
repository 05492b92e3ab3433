// The DSP block modelled as far as the game's audio library needs: the
// mailboxes with the boot handshake and the AX frame exchange, and the control
// word. Each AX command list runs on the host at once.
#include <deque>

#include "audio/ax.h"
#include "hw/hw.h"
#include "hw/hw_blocks.h"
#include "hw/hw_internal.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/os.h"

// Plays the DSP's side of the mailbox conversation without running DSP code. Writing the low half
// of the incoming mailbox delivers a mail; deliver_mail() acts on it by g_dsp_ucode, and answers
// wait in dsp_to_cpu until dsp_read() takes them. write_control() moves between the boot states
// and greets the CPU when the halt is released. The tenth boot mail switches to AX, where each
// announced command list is run before the CPU's write returns. The state is plain globals, so
// callers must hold g_hw.
uint16_t g_dsp_cr = 0;
// 0 after a reset, 1 for the init code, 2 for AX.
int g_dsp_ucode = 0;
uint64_t g_dsp_frames = 0;
int64_t g_dsp_list_ns = 0;

namespace {

constexpr uint16_t DSP_CR_RESET = 0x0001, DSP_CR_HALT = 0x0004, DSP_CR_INIT = 0x0800, DSP_CR_INIT_DONE = 0x0400;
constexpr uint32_t kBootMails = 10;
constexpr uint32_t MAIL_ROM_READY = 0x8071FEED, MAIL_INIT_READY = 0x80544348, MAIL_AX_READY = 0xDCD10000,
                   MAIL_AX_FRAME_DONE = 0xDCD10002, MAIL_AX_FRAME_END = 0xCDD10003;

const bool dsp_dbg = pf_getenv("TOVRIK_DSPDBG") != nullptr;

uint32_t dsp_from_cpu = 0;
std::deque<uint32_t> dsp_to_cpu;
int dsp_boot_mails = 0;
bool dsp_cmdlist_next = false;

void queue_mail(uint32_t mail, bool interrupt) {
    dsp_to_cpu.push_back(mail);
    if (interrupt) g_dsp_cr |= DSP_CR_DSPINT;
    if (dsp_dbg) rt_log("dsp: -> cpu %08X%s", mail, interrupt ? " (interrupt)" : "");
}

void deliver_mail() {
    uint32_t m = dsp_from_cpu | 0x80000000;
    if (dsp_dbg) rt_log("dsp: <- cpu %08X (micro-code %d)", m, g_dsp_ucode);
    switch (g_dsp_ucode) {
    case 2:
        // Tested first: after a 0xBABE mail the next one is the list's address, whatever its bits.
        // Forcing bit 31 above turns 0x00123400 into 0x80123400.
        if (dsp_cmdlist_next) {
            dsp_cmdlist_next = false;
            ax_command_list(m);
            ++g_dsp_frames;
            g_dsp_list_ns = pf_now_ns();
            queue_mail(MAIL_AX_FRAME_DONE, true);
        } else if ((m & 0xFFFF0000) == 0xBABE0000) {
            dsp_cmdlist_next = true;
        } else if (m != MAIL_AX_FRAME_END) {
            rt_log("dsp: AX mail %08X", m);
        }
        break;
    case 1: rt_log("dsp: mail %08X to the init code", m); break;
    default:
        if (++dsp_boot_mails == kBootMails) {
            g_dsp_ucode = 2;
            dsp_cmdlist_next = false;
            queue_mail(MAIL_AX_READY, true);
        }
        break;
    }
    dsp_from_cpu &= 0x7FFFFFFF;  // the CPU sees the mail taken at once
}

void write_control(uint16_t v) {
    uint16_t old = g_dsp_cr;
    if (dsp_dbg) rt_log("dsp: control %04X -> %04X", old, v);
    if ((v & old & DSP_CR_AIDINT) != 0) g_aid_acked = pf_now_ns();
    // Interrupt bits clear by writing 1; busy is the DMA's; reset and PI interrupt are never stored.
    g_dsp_cr = uint16_t((v & 0xFD54) | (old & ((v & 0x00A8) ^ 0x02A8)));
    if (v & DSP_CR_RESET) {
        g_dsp_ucode = 0;
        dsp_to_cpu.clear();
    }
    // Comes after the reset test, so a write with reset set and init clear ends in state 1.
    if (!(v & DSP_CR_INIT)) {
        g_dsp_ucode = 1;
        g_dsp_cr &= uint16_t(~DSP_CR_INIT_DONE);
    }
    // Only the change from halted to running queues a greeting, without an interrupt; state 2
    // sends none.
    if ((old & DSP_CR_HALT) && !(g_dsp_cr & DSP_CR_HALT)) {
        if (g_dsp_ucode == 1) {
            queue_mail(MAIL_INIT_READY, false);
        } else if (g_dsp_ucode == 0) {
            queue_mail(MAIL_ROM_READY, false);
            dsp_boot_mails = 0;
        }
    }
}

}  // namespace

size_t dsp_mails_queued() { return dsp_to_cpu.size(); }

uint16_t dsp_read(uint32_t offset) {
    switch (offset) {
    case 0x00: return uint16_t(dsp_from_cpu >> 16);
    case 0x02: return uint16_t(dsp_from_cpu);
    // Bit 15 tells the CPU a mail is waiting. This half leaves the mail queued; reading the low
    // half removes it, so the high half must be read first.
    case 0x04: return dsp_to_cpu.empty() ? 0 : uint16_t(dsp_to_cpu.front() >> 16 | 0x8000);
    case 0x06: {
        if (dsp_to_cpu.empty()) return 0;
        uint16_t low = uint16_t(dsp_to_cpu.front());
        dsp_to_cpu.pop_front();
        return low;
    }
    case 0x0A: return g_dsp_cr;
    case 0x16: return uint16_t(hw_store_read(0xCC005016, 2) | (aram_size() ? 1 : 0));
    default:
        if (offset >= 0x20 && offset < 0x30) return aram_reg_read(offset & ~1u);
        if (offset == 0x3A) return ai_dma_read(offset);
        return uint16_t(hw_store_read(0xCC005000 + offset, 2));
    }
}

void dsp_write(uint32_t offset, uint16_t value) {
    switch (offset) {
    case 0x00: dsp_from_cpu = (dsp_from_cpu & 0xFFFF) | uint32_t(value) << 16; break;
    case 0x02:
        dsp_from_cpu = (dsp_from_cpu & 0xFFFF0000) | value;
        deliver_mail();
        break;
    case 0x0A: write_control(value); break;
    case 0x36: ai_dma_write(offset, value); break;
    default:
        if (offset >= 0x20 && offset < 0x30) aram_reg_write(offset & ~1u, value);
        else hw_store_write(0xCC005000 + offset, value, 2);
        break;
    }
    os_raise();
}

bool dsp_interrupt_pending() {
    uint16_t cr = g_dsp_cr;
    auto both = [cr](uint16_t bits) { return (cr & bits) == bits; };
    // Each pair is an interrupt bit and the mask bit just above it.
    return both(0x0018) || both(0x0060) || both(0x0180);
}
