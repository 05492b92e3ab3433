// The graphics command stream with the renderer off: bursts arrive through the
// real gather pipe, are mirrored into the FIFO ring and parsed into CP, XF and
// BP state; the PE interrupts come back through the PI cause register.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "gx/gx.h"
#include "gx/gx_hash.h"
#include "gx/gx_state.h"
#include "hw/hw.h"
#include "runtime/mem.h"
#include "runtime/ppc_contract.h"
#include "tests/gx_commands.h"
#include "tests/test_support.h"

namespace {

// Sends commands with send(), which hands them to the gather pipe in 32-byte bursts, then reads
// the results from g_gx, the FIFO registers and the statistics. A command whose tail sits in an
// incomplete burst is not parsed yet, so checks come after flush(), which fills the burst with
// zero bytes; the parser counts each of these as a command. Tests that loop over cases call
// SetUp() again for fresh graphics state, but guest memory written before the loop survives it.
class GxStream : public GxFifo {};

// Each command starts 2 bytes before a burst ends, so its rest waits for the next burst.
TEST_F(GxStream, CommandsSplitAcrossBurstsRunWhenTheSecondArrives) {
    // The checks are plain function pointers, so the lambdas capture nothing and read the global
    // g_gx.
    struct Case {
        const char* name;
        Bytes command;
        bool (*applied)();
    } cases[] = {
        {"CP load", cp_load(0x41, 0x12345678), [] { return g_gx.cp[0x41] == 0x12345678; }},
        {"XF load", xf_load(0x1000, {0x3F800000, 0x40000000}),
         [] { return g_gx.xf[0x1000] == 0x3F800000 && g_gx.xf[0x1001] == 0x40000000; }},
        {"BP load", bp_load(0x20, 0xABCDEF), [] { return g_gx.bp[0x20] == 0xABCDEF; }},
        {"draw", Bytes{0x90, 0x00, 0x03} + Bytes(36, 0x3F), [] { return g_gx.st[ST_VERTICES] == 3; }},
    };
    for (const Case& c : cases) {
        SetUp();
        // The split below is computed from sent, so the count must restart with each case; a total
        // left over from the previous case would break 30 - sent.
        sent = 0;
        send(cp_load(0x50, 0x200) + cp_load(0x70, 0x9));  // format 0: three f32 position components, 12 bytes
        // The two CP loads take 12 bytes, so 30 - 12 = 18 zero bytes follow and leave room for
        // just the first two bytes of the command in this burst.
        send(Bytes(30 - sent, 0x00));
        send(c.command);
        EXPECT_FALSE(c.applied()) << c.name << ": applied too early";
        // Two CP loads and 18 no-operations; the incomplete command is not counted.
        EXPECT_EQ(stat(ST_COMMANDS), 20u) << c.name;
        // Each padding byte counts as one no-operation. For the CP load, sent is 30 + 6 = 36, so
        // pad is 28 and the total is 21 + 28 = 49. The outer modulo yields 0 when sent already
        // ends on a burst.
        size_t pad = (32 - sent % 32) % 32;
        flush();
        EXPECT_TRUE(c.applied()) << c.name;
        EXPECT_EQ(stat(ST_COMMANDS), 21 + pad) << c.name;
    }
}

TEST_F(GxStream, BurstsAreMirroredIntoTheRingAndTheWritePointerWraps) {
    set_cp_reg(0x02, 0);  // mirrored even when the command processor does not read
    // The end address is exclusive: the second burst brings the pointer to k_fifo + 0x40, which is
    // at once replaced by k_fifo, so bursts alternate between the slots at +0x00 and +0x20.
    ppc_mmio_write(0xCC003010, k_fifo + 0x40, 4);  // a ring of two bursts
    struct Step {
        uint8_t fill;
        uint32_t wptr;
    } steps[] = {
        {0x11, k_fifo + 0x20},
        {0x22, k_fifo | 0x20000000},          // reaching the end wraps and sets the flag
        {0x33, (k_fifo + 0x20) | 0x20000000}, // the flag stays
        {0x44, k_fifo | 0x20000000},
    };
    for (const Step& s : steps) {
        send(Bytes(32, s.fill));
        EXPECT_EQ(wptr(), s.wptr) << std::hex << int(s.fill);
        // The CP shows the same pointer as two halfwords. The mask 0x1FFF on the upper half drops
        // the wrap flag, which is bit 29 of the PI value and would be bit 13 here.
        EXPECT_EQ(cp_reg(0x34), uint16_t(s.wptr));
        EXPECT_EQ(cp_reg(0x36), (s.wptr >> 16) & 0x1FFF);
    }
    // The third burst has overwritten the first and the fourth the second, so the ring starts with
    // 0x33 and its last word, at +0x3C, holds 0x44.
    EXPECT_EQ(mem_r32(0x80000000 + k_fifo), 0x33333333u);
    EXPECT_EQ(mem_r32(0x80000000 + k_fifo + 0x3C), 0x44444444u);
    // With reading switched off the bursts reach memory but not the parser.
    EXPECT_EQ(stat(ST_COMMANDS), 0u);
    // The low five bits of a FIFO register are not kept.
    ppc_mmio_write(0xCC00300C, 0x0160001F, 4);
    EXPECT_EQ(ppc_mmio_read(0xCC00300C, 4), 0x01600000u);
}

TEST_F(GxStream, BreakpointHoldsBurstsUntilReleased) {
    // One burst into the ring, so the first burst is still consumed and the read pointer stops
    // right behind it.
    uint32_t bp = k_fifo + 0x20;
    set_cp_reg(0x3C, uint16_t(bp));
    set_cp_reg(0x3E, uint16_t(bp >> 16));
    set_cp_reg(0x02, k_cr_run | 0x02 | 0x20);  // breakpoint and its interrupt
    EXPECT_FALSE(cp_reg(0x00) & 0x10);
    EXPECT_FALSE(pi_cause() & 0x800);
    send(cp_load(0x30, 1));
    flush();
    EXPECT_EQ(g_gx.cp[0x30], 1u);
    // Everything written is consumed, and the processor now stands at the breakpoint.
    EXPECT_TRUE(cp_reg(0x00) & 0x10);

    // Two separate bursts, each with a different value for the same register, so that the later
    // check can tell in which order they were released.
    send(cp_load(0x40, 2));
    flush();
    send(cp_load(0x40, 3));
    flush();
    EXPECT_EQ(g_gx.cp[0x40], 0u) << "a held burst was parsed";
    EXPECT_EQ(wptr(), k_fifo + 0x60) << "held bursts are still mirrored";
    EXPECT_TRUE(cp_reg(0x00) & 0x10);
    EXPECT_EQ(cp_reg(0x00) & 0x0C, 0x0C);
    // The read pointer is a pair of halfword registers with the low half first. A 32-bit read
    // therefore returns it with its halves swapped, and the expected value swaps bp in the same
    // way.
    EXPECT_EQ(ppc_mmio_read(0xCC000038, 4), (bp & 0xFFFF) << 16 | bp >> 16);
    // The distance between the read and write pointers: two held bursts of 32 bytes, with the
    // upper half in 0x32.
    EXPECT_EQ(cp_reg(0x30), 64);
    EXPECT_EQ(cp_reg(0x32), 0);
    EXPECT_TRUE(pi_cause() & 0x800);

    // A high watermark below the held bytes: the status says so, once logged.
    testing::internal::CaptureStderr();
    // The 64 bytes already held exceed this watermark, but the message comes with the next burst,
    // at 64 + 32 = 96 bytes. The burst after that makes 128 and adds no message, which the
    // comparison of the whole output checks.
    set_cp_reg(0x28, 32);
    send(Bytes(32, 0x00));
    send(Bytes(32, 0x00));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cp_reg(0x00) & 0x01);
    EXPECT_EQ(err, "gx: the FIFO filled up behind a breakpoint (96 bytes held): the writer waits\n");

    set_cp_reg(0x02, k_cr_run);  // breakpoint off: everything goes in order
    // The held loads wrote 2 and then 3, so 3 remains only if they ran in the order they were
    // sent.
    EXPECT_EQ(g_gx.cp[0x40], 3u);
    EXPECT_EQ(cp_reg(0x30), 0);
    EXPECT_FALSE(cp_reg(0x00) & 0x10);
    // Both pointers are read with the same swapped halves, so they can be compared directly: the
    // reader has caught up with the writer.
    EXPECT_EQ(ppc_mmio_read(0xCC000038, 4), ppc_mmio_read(0xCC000034, 4));
    // Turning the breakpoint off also drops its interrupt cause, with no separate acknowledgement.
    EXPECT_FALSE(pi_cause() & 0x800);
}

TEST_F(GxStream, BpMaskAppliesToTheNextWriteOnly) {
    // The steps share one state and depend on their order. A masked write keeps the old bits where
    // the mask is 0: with 0x123456 stored and mask 0x00FF00, writing 0xABCDEF gives 0x12CD56. The
    // next write finds the full mask again.
    struct Step {
        uint8_t reg;
        uint32_t value, stored;
    } steps[] = {
        {0x20, 0x123456, 0x123456},
        {0xFE, 0x00FF00, 0x123456},  // the mask itself stores nothing
        {0x20, 0xABCDEF, 0x12CD56},
        {0x20, 0x000001, 0x000001},
        {0xFE, 0xF0000F, 0x000001},
        {0x21, 0xFFFFFF, 0xF0000F},  // the mask belongs to whatever register comes next
        {0x20, 0xFFFFFF, 0xFFFFFF},
    };
    for (const Step& s : steps) {
        send(bp_load(s.reg, s.value));
        flush();
        // A write to 0xFE is checked through 0x20, which must still hold its earlier value.
        uint8_t reg = s.reg == 0xFE ? 0x20 : s.reg;
        EXPECT_EQ(g_gx.bp[reg], s.stored) << std::hex << int(s.reg) << " " << s.value;
    }
}

TEST_F(GxStream, XfLoadsAreCutAtTheEndOfXfMemory) {
    // XF memory ends at 0x1058. Sixteen words at 0x1050 fill 0x1050 to 0x1057, so 8 are stored; a
    // load that starts at 0x1058 stores none.
    struct Case {
        uint16_t address;
        uint32_t words, stored;
    } cases[] = {{0x0000, 1, 1}, {0x1000, 16, 16}, {0x1050, 16, 8}, {0x1057, 2, 1}, {0x1058, 4, 0}};
    for (const Case& c : cases) {
        SetUp();
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < c.words; ++i) words.push_back(0xA0000000 + i);
        send(xf_load(c.address, words));
        flush();
        uint32_t n = 0;
        // The bound on the address keeps this check inside XF memory for the loads that run past
        // its end.
        for (uint32_t i = 0; i < c.words && c.address + i < 0x1058; ++i) n += g_gx.xf[c.address + i] == 0xA0000000 + i;
        EXPECT_EQ(n, c.stored) << std::hex << c.address;
        // The words that are cut off must still be consumed, or their bytes would be parsed as
        // commands and change the count. A load takes 5 bytes plus 4 a word: 16 words make 69
        // bytes, 27 bytes of padding and 28 commands.
        EXPECT_EQ(stat(ST_COMMANDS), 1 + (32 - (5 + 4 * c.words) % 32) % 32) << "the stream lost step";
    }
}

TEST_F(GxStream, IndexedXfLoadsReadTheArraysInMemory) {
    for (uint32_t i = 0; i < 8; ++i) mem_w32(0x80000000 + k_data + 0x100 + 4 * i, 0xB0000000 + i);
    struct Case {
        uint8_t opcode;
        // The source is base + index * stride. The three loaded rows all arrive at k_data + 0x100
        // by different routes, for instance 4 * 0x40 or 0xE0 + 1 * 0x20, so one set of expected
        // words serves them.
        uint32_t base;     // array 12 + k
        uint16_t index;
        uint32_t stride;
        bool loaded;
    } cases[] = {
        {0x20, 0x80000000 + k_data, 4, 0x40, true},
        {0x28, 0xC0000000 + k_data + 0x100, 0, 0, true},  // an uncached pointer
        {0x38, k_data + 0xE0, 1, 0x20, true},
        {0x30, 0x81FFFFF0, 0, 0, false},                  // outside memory: skipped
    };
    for (const Case& c : cases) {
        SetUp();
        // The opcodes 0x20, 0x28, 0x30 and 0x38 select arrays 12 to 15. CP registers 0xAC + k and
        // 0xBC + k hold the base and the stride of array 12 + k.
        int k = (c.opcode - 0x20) / 8;
        send(cp_load(uint8_t(0xAC + k), c.base) + cp_load(uint8_t(0xBC + k), c.stride));
        // Four words into XF 0x0420.
        send({c.opcode, uint8_t(c.index >> 8), uint8_t(c.index), 0x34, 0x20});
        // A marker behind the indexed load: it must take effect even when the load itself is
        // skipped.
        send(cp_load(0x31, 7));
        flush();
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(g_gx.xf[0x420 + i], c.loaded ? 0xB0000000 + i : 0u) << std::hex << int(c.opcode) << " " << i;
        // The source holds eight words, so a load that took one too many would leave 0xB0000004
        // here.
        EXPECT_EQ(g_gx.xf[0x424], 0u);
        EXPECT_EQ(g_gx.cp[0x31], 7u);
    }
}

TEST_F(GxStream, DisplayListsRunFromMemoryAndDoNotNest) {
    // Ordinary loads surround the nested call, so BP 0x22 and CP 0x61 show that the call was
    // stepped over and the list went on.
    Bytes list = cp_load(0x60, 0x11) + call_list(0x80000000 + k_data + 0x800, 6) + bp_load(0x22, 0x33) +
                 cp_load(0x61, 0x22) + Bytes{0x08, 0x62, 0x00};  // a command cut short ends the list
    // Guest memory is indexed by effective address. The lists must be in place before the call is
    // sent, because they are read when the call is parsed.
    std::memcpy(g_mem + 0x80000000 + k_data, list.data(), list.size());
    Bytes inner = cp_load(0x63, 0x44);
    std::memcpy(g_mem + 0x80000000 + k_data + 0x800, inner.data(), inner.size());

    testing::internal::CaptureStderr();
    send(call_list(0xC0000000 + k_data, uint32_t(list.size())) + cp_load(0x64, 0x55));
    flush();
    // Outside memory, twice: warned once.
    send(call_list(0x81900000, 64) + call_list(0x81900000, 64));
    flush();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_gx.cp[0x60], 0x11u);
    EXPECT_EQ(g_gx.cp[0x63], 0u) << "a nested list ran";
    EXPECT_EQ(g_gx.bp[0x22], 0x33u);
    EXPECT_EQ(g_gx.cp[0x61], 0x22u);
    EXPECT_EQ(g_gx.cp[0x62], 0u);
    EXPECT_EQ(g_gx.cp[0x64], 0x55u) << "the stream after the list";
    // The outer list and the two calls outside memory are counted; the refused nested call is not.
    EXPECT_EQ(stat(ST_LISTS), 3u);
    EXPECT_NE(err.find("gx: display list calls a display list"), std::string::npos) << err;
    size_t at = err.find("gx: display list outside memory at 81900000\n");
    ASSERT_NE(at, std::string::npos) << err;
    // The phrase starts 17 characters into the message, so searching from at + 20 skips the first
    // occurrence and finds only a second warning.
    EXPECT_EQ(err.find("outside memory", at + 20), std::string::npos) << "warned twice: " << err;
}

TEST_F(GxStream, PaletteLoadsFillTmemFromMemory) {
    // The values 1 to 64 contain no zero, so a non-zero byte in TMEM marks a copy.
    for (uint32_t i = 0; i < 64; ++i) mem_w8(0x80000000 + k_data + 0x1000 + i, uint8_t(i + 1));
    struct Case {
        uint32_t source;   // physical
        uint32_t dest;     // 512-byte units
        uint32_t length;   // 32-byte units
        bool copied;
    } cases[] = {
        {k_data + 0x1000, 0x010, 2, true},
        {k_data + 0x1000, 0x3FF, 1, true},   // the last unit of the addressable range
        {0x017FFFE0, 0x020, 2, false},       // runs past the end of MEM1
        {0x01900000, 0x020, 1, false},       // between MEM1 and MEM2
    };
    for (const Case& c : cases) {
        SetUp();
        g_gx.tex_dirty = 0;
        // The write to 0x65 starts the load, so the source in 0x64 has to come first. A length of
        // 2 at unit 0x010 is 0x810 and copies 64 bytes to TMEM offset 0x2000.
        send(bp_load(0x64, c.source >> 5) + bp_load(0x65, c.length << 10 | c.dest));
        flush();
        // The maps become dirty even when the load is skipped.
        EXPECT_EQ(g_gx.tex_dirty, 0xFF);
        const uint8_t* t = g_gx.tmem.data() + (c.dest << 9);
        bool any = false;
        for (uint32_t i = 0; i < 32 * c.length; ++i) any |= t[i] != 0;
        EXPECT_EQ(any, c.copied) << std::hex << c.source;
        if (c.copied) {
            EXPECT_EQ(std::memcmp(t, g_mem + 0x80000000 + c.source, 32 * c.length), 0);
        }
    }
}

// The write mask decides which bits of BP 0x65 the write changes; the load
// takes its fields from the register as it stands after the write.
TEST_F(GxStream, AMaskedPaletteLoadUsesTheRegisterAfterTheWrite) {
    for (uint32_t i = 0; i < 64; ++i) mem_w8(0x80000000 + k_data + 0x1000 + i, uint8_t(i + 1));
    // The mask 0x0003FF lets only the destination through: the length stays 1, the destination
    // becomes 0x020, and 0x65 ends as 0x420. This second write starts a load of its own.
    send(bp_load(0x64, (k_data + 0x1000) >> 5) + bp_load(0x65, 1u << 10 | 0x010) +  // one unit at 0x010
         bp_load(0xFE, 0x0003FF) + bp_load(0x65, 2u << 10 | 0x020));                 // the length is masked off
    flush();
    EXPECT_EQ(g_gx.bp[0x65], 1u << 10 | 0x020);
    const uint8_t* t = g_gx.tmem.data() + (0x020 << 9);
    EXPECT_EQ(std::memcmp(t, g_mem + 0x80000000 + k_data + 0x1000, 32), 0);
    // Source byte 32 is 33, so a load of two units would leave a non-zero byte here.
    EXPECT_EQ(t[32], 0) << "the masked-off length was used";
}

TEST_F(GxStream, TextureRegistersMarkTheirMapDirty) {
    // Bit L of dirty stands for map L. The low two bits of a map register pick one of four maps,
    // and the bank from 0xA0 adds 4: 0xBB gives 3 + 4 = 7, hence 0x80. The generation is 1 after
    // SetUp(), and of these registers only 0x66 advances it.
    struct Case {
        uint8_t reg;
        uint8_t dirty;
        uint32_t tex_gen;
    } cases[] = {
        {0x88, 0x01, 1}, {0x89, 0x02, 1}, {0x94, 0x01, 1}, {0x9B, 0x08, 1}, {0x9C, 0x00, 1},
        {0xA8, 0x10, 1}, {0xBB, 0x80, 1}, {0x7F, 0x00, 1}, {0x66, 0xFF, 2}, {0x52, 0xFF, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        g_gx.tex_dirty = 0;
        send(bp_load(c.reg, 0));
        flush();
        EXPECT_EQ(g_gx.tex_dirty, c.dirty) << std::hex << int(c.reg);
        EXPECT_EQ(g_gx.tex_gen, c.tex_gen) << std::hex << int(c.reg);
    }
}

TEST_F(GxStream, UnknownOpcodeLosesTheStreamForGood) {
    testing::internal::CaptureStderr();
    send(cp_load(0x32, 1) + Bytes{0x50} + cp_load(0x33, 2));
    flush();
    // A second unknown opcode at the head of a new burst: since parsing has stopped, it must not
    // produce another message.
    send(Bytes{0x58} + Bytes(31, 0));
    send(cp_load(0x34, 3));
    flush();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_gx.cp[0x32], 1u);
    EXPECT_EQ(g_gx.cp[0x33], 0u);
    EXPECT_EQ(g_gx.cp[0x34], 0u);
    EXPECT_EQ(wptr(), k_fifo + 96) << "the mirror goes on";
    EXPECT_EQ(err, "gx: unknown command 50: the stream is lost from here\n");
}

TEST_F(GxStream, UnknownOpcodeInsideADisplayListLosesTheOuterStreamToo) {
    Bytes list = cp_load(0x32, 1) + Bytes{0x50} + cp_load(0x33, 2);
    std::memcpy(g_mem + 0x80000000 + k_data, list.data(), list.size());
    testing::internal::CaptureStderr();
    // The load of CP 0x34 follows the call in the same burst, so it shows whether the failure
    // inside the list reaches the stream that called it.
    send(call_list(0x80000000 + k_data, uint32_t(list.size())) + cp_load(0x34, 3));
    send(cp_load(0x35, 4));
    flush();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_gx.cp[0x32], 1u);
    EXPECT_EQ(g_gx.cp[0x33], 0u);
    EXPECT_EQ(g_gx.cp[0x34], 0u) << "the command after the list was parsed";
    EXPECT_EQ(g_gx.cp[0x35], 0u) << "a later burst was parsed";
    EXPECT_EQ(err, "gx: unknown command 50: the stream is lost from here\n");
}

TEST_F(GxStream, PixelEngineInterruptsReachThePiCause) {
    // The pending bit is set whether or not the interrupt is enabled; the PI cause needs both
    // bits.
    struct Case {
        Bytes command;
        uint16_t enable, pending;
        uint32_t cause;
    } cases[] = {
        {bp_load(0x45, 0), 2, 8, 0x400},
        {bp_load(0x48, 0x1234), 1, 4, 0x200},
    };
    for (const Case& c : cases) {
        SetUp();
        send(c.command);
        flush();
        EXPECT_EQ(ppc_mmio_read(0xCC00100A, 2), c.pending);
        EXPECT_FALSE(pi_cause() & c.cause) << "raised while disabled";
        // Enabling after the event raises the cause at once, without a new event.
        ppc_mmio_write(0xCC00100A, c.enable, 2);
        EXPECT_EQ(pi_cause() & 0xE00, c.cause);
        // Writing a 1 to a pending bit clears it, while the enable bits take the value written: 2
        // | 8 reads back as 2.
        ppc_mmio_write(0xCC00100A, c.enable | c.pending, 2);  // acknowledge, stay enabled
        EXPECT_EQ(ppc_mmio_read(0xCC00100A, 2), c.enable);
        EXPECT_EQ(pi_cause() & 0xE00, 0u);
    }
    // Acknowledging the interrupt leaves the token value readable.
    EXPECT_EQ(ppc_mmio_read(0xCC00100E, 2), 0x1234u);
    // 0x47 and 0x48 both write the token, and the later one wins: 0x9ABC replaces the 0x5678 from
    // the low 16 bits.
    send(bp_load(0x47, 0xFF5678) + bp_load(0x45, 0) + bp_load(0x48, 0x9ABC));
    flush();
    EXPECT_EQ(ppc_mmio_read(0xCC00100E, 2), 0x9ABCu);
    ppc_mmio_write(0xCC00100A, 3, 2);
    EXPECT_EQ(pi_cause() & 0xE00, 0x600u);
    ppc_mmio_write(0xCC00100A, 0x0C, 2);  // clears both pending bits and both enables
    EXPECT_EQ(ppc_mmio_read(0xCC00100A, 2), 0u);
    EXPECT_EQ(pi_cause() & 0xE00, 0u);
    // SetUp() cleared the count before the second case, so only the 0x45 sent after the loop is in
    // it.
    EXPECT_EQ(stat(ST_DRAW_DONE), 1u);
}

TEST_F(GxStream, ReportCountsWhatTheStreamCarried) {
    // Eight zero bytes form a display list of eight no-operations, each counted like those in the
    // stream.
    std::memcpy(g_mem + 0x80000000 + k_data + 0x2000, Bytes(8, 0x00).data(), 8);
    send(cp_load(0x50, 0x200) + cp_load(0x70, 0x9));
    send(Bytes{0x98, 0x00, 0x02} + Bytes(24, 0x40));
    // A draw with no vertices still counts as a draw, which gives 2 draws but 2 vertices.
    send(Bytes{0xB8, 0x00, 0x00});
    send(call_list(0x80000000 + k_data + 0x2000, 8));
    // Both writes to 0x52 count as EFB copies, but only the one with 0x4000 ends a frame.
    send(bp_load(0x52, 0x4000) + bp_load(0x52, 0) + bp_load(0x45, 0));
    uint64_t padding = (32 - sent % 32) % 32;
    flush();
    testing::internal::CaptureStderr();
    gx_report();
    std::string err = testing::internal::GetCapturedStderr();
    // 2 CP loads, 2 draws, 1 list call and its 8 no-operations, 3 BP loads, then the padding.
    uint64_t commands = 2 + 2 + 1 + 8 + 3 + padding;
    EXPECT_EQ(err, "gx: " + std::to_string(commands) +
                       " commands, 2 draws (2 vertices), 1 display lists, 2 EFB copies (1 frames), 1 draw-done, "
                       "0 texture uploads, 0 EFB peeks (0 read-backs)\n");
}

TEST_F(GxStream, TextureCopiesAreRegisteredAtTheirDestination) {
    struct Case {
        // The size register holds the height less one from bit 10 and the width less one below it,
        // so 479 << 10 | 639 is 640 x 480. Bit 0x200 of exec halves both, giving 320 x 240.
        uint32_t size_reg, exec, dest;
        bool registered;
        uint32_t format, w, h;
        // Sizes count whole tiles: 10 x 10 in IA8 needs 3 x 3 tiles of 4 x 4 texels, 9 * 32 = 288
        // bytes.
        uint64_t bytes;
    } cases[] = {
        {479u << 10 | 639, 0x0240, k_data + 0x10000, true, 4, 320, 240, 153600},  // RGB565, half size
        {9u << 10 | 9, 0x0038, k_data + 0x10000, true, 3, 10, 10, 288},           // format 11: IA8
        {9u << 10 | 9, 0x0000, k_data + 0x10000, true, 0, 10, 10, 128},           // I4 in 8 x 8 tiles
        {2u << 10 | 2, 0x0200, k_data + 0x10000, true, 0, 2, 2, 32},              // odd sizes round up
        {15u << 10 | 15, 0x0060, 0x017FFF00, false, 0, 0, 0, 0},                 // RGBA8 runs off MEM1
        {15u << 10 | 15, 0x4060, k_data + 0x10000, false, 0, 0, 0, 0},           // to the XFB
    };
    for (uint32_t i = 0; i < 0x100; ++i) mem_w8(0x80000000 + k_data + 0x10000 + i, uint8_t(i * 7));
    for (const Case& c : cases) {
        SetUp();
        send(bp_load(0x4A, c.size_reg) + bp_load(0x4B, c.dest >> 5) + bp_load(0x52, c.exec));
        flush();
        auto it = g_gx.copies.find(c.dest);
        // Stops the test on a mismatch, because the lines below dereference the iterator.
        ASSERT_EQ(it != g_gx.copies.end(), c.registered) << std::hex << c.exec;
        EXPECT_EQ(g_gx.tex_dirty, 0xFF);
        if (!c.registered) continue;
        EXPECT_EQ(it->second.format, c.format);
        EXPECT_EQ(it->second.width, c.w);
        EXPECT_EQ(it->second.height, c.h);
        EXPECT_EQ(it->second.size, c.bytes);
        // The stored hash describes guest memory at the destination as it stood at the copy, so a
        // later write by the CPU can be noticed by hashing again.
        EXPECT_EQ(it->second.hash, gx_content_hash(g_mem + 0x80000000 + c.dest, c.bytes));
    }
}

TEST_F(GxStream, TraceKeyWritesExactlyTheNextFrame) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    std::string dir = test_dir("gx_trace");
    // The trace goes to the current directory, so the test moves into one of its own and returns
    // before comparing.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    // The result tells whether a request was already waiting: false for the first call, true for
    // the second.
    EXPECT_FALSE(gx_trace_next_frame());
    EXPECT_TRUE(gx_trace_next_frame()) << "the request was not kept";
    testing::internal::CaptureStderr();
    // The request arrives while frame 0 is running, so that frame is left out and tracing starts
    // after this copy.
    send(cp_load(0x50, 0x200) + cp_load(0x70, 0x9) + bp_load(0x52, 0x4000));  // frame 0 ends
    send(cp_load(0x41, 1) + xf_load(0x1000, {0x3F800000}) + bp_load(0x20, 5));
    send(Bytes{0x90, 0x00, 0x01} + Bytes(12, 0));
    send(call_list(0x80000000 + k_data, 0) + bp_load(0x52, 0x4000));  // frame 1 ends
    // Belongs to frame 2 and must be missing from the trace, whose last line is the copy that
    // ended frame 1.
    send(cp_load(0x42, 2));
    flush();
    std::string err = testing::internal::GetCapturedStderr();
    std::string trace = read_file(dir + "/gxtrace_1.txt");
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(err, "gx: tracing frame 1 to gxtrace_1.txt\n");
    EXPECT_EQ(trace,
              "CP 41 00000001\n"
              "XF 1000 1: 3F800000(1)\n"
              "BP 20 000005\n"
              "DRAW 90 fmt 0 n 1\n"
              "DL 81680000 0\n"
              "BP 52 004000\n");
}

}  // namespace
