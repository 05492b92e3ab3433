// The IOS devices other than the NAND, through the real channel: the disc
// device, the title and ticket service, the power buttons and USB HID.
#include <gtest/gtest.h>

#include "tests/ios_support.h"

using namespace ios_test;

namespace {

// Sends requests to the emulated IOS devices and checks the result code, the bytes left in guest
// memory and, for some refused requests, the log line. The fixture builds a fresh disc and NAND
// world and starts IOS on it before a test, then resets IOS afterwards. Input goes in at kIn and
// answers come back at kOut and kOut2, which tests preset to 0xEE where written bytes must be told
// from untouched ones. A request that waits for an event stays parked in a block of its own until
// another request releases it, and expect_parked_answered checks the two replies that follow.
class IosDevices : public testing::Test {
protected:
    void SetUp() override {
        world = ios_world(test_dir("world"));
        ios_start(world);
    }
    void TearDown() override { hw_run_locked(ios_reset); }
    IosWorld world;
};

TEST_F(IosDevices, DiscCommands) {
    const int32_t fd = ios_open("/dev/di");
    ASSERT_EQ(fd, 0);
    const std::string header = read_file(world.disc + "/sys/boot.bin");
    struct Case {
        const char* name;
        uint32_t command, arg1, arg2, out_length;
        int32_t result;
        std::string out;  // the output buffer afterwards (0xEE where nothing was written)
    };
    const std::string fill(0x40, '\xEE');
    // Pads an expected answer with 0xEE and cuts it to `size`: a 4-byte answer becomes those 4
    // bytes and 60 untouched ones, matching the 0x40 bytes compared after each command.
    auto with = [&](std::string head, size_t size = 0x40) {
        std::string s = head + fill;
        s.resize(size, '\xEE');
        return s;
    };
    // For the reads, arg1 is a length in bytes and arg2 an offset in 4-byte words. The second read
    // starts at word 0x1004, byte 0x4010, which is 16 bytes into the file; it asks for 0x1000
    // bytes and gets the 0x10 that the buffer holds. Command 0x8D gives header bytes only up to
    // 0x100: from 0xF0, a 0x40-byte request yields 0x10 header bytes and 0x30 zeros. A request
    // shorter than its buffer has the rest zeroed, as the 16 zeros after 0x20 header bytes show.
    const Case cases[] = {
        {"identify", 0x12, 0, 0, 0x20, 1, with(be32_bytes(2) + be32_bytes(0x20060526) + std::string(24, '\0'))},
        {"header", 0x70, 0, 0, 0x20, 1, with(header.substr(0, 32))},
        {"read", 0x71, 0x40, 0x4000 / 4, 0x40, 1, world.file.substr(0, 0x40)},
        {"read no more than the buffer", 0x71, 0x1000, 0x4000 / 4 + 4, 0x10, 1, with(world.file.substr(16, 16))},
        {"cover", 0x88, 0, 0, 4, 1, with(be32_bytes(2))},
        {"status 7A", 0x7A, 0, 0, 4, 1, with(be32_bytes(0))},
        {"status 95", 0x95, 0, 0, 4, 1, with(be32_bytes(0))},
        {"nothing to do", 0x8E, 0, 0, 4, 1, fill},
        {"unencrypted header bytes", 0x8D, 0x20, 0x10 / 4, 0x30, 1, with(header.substr(0x10, 0x20) + std::string(16, '\0'))},
        {"unencrypted past the header", 0x8D, 0x20, 0x200 / 4, 0x20, 1, with(std::string(0x20, '\0'))},
        {"unencrypted header tail", 0x8D, 0x40, 0xF0 / 4, 0x40, 1, header.substr(0xF0, 0x10) + std::string(0x30, '\0')},
        {"unknown", 0x42, 0, 0, 4, 2, fill},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Refilled for each case, or bytes left by the case before could pass for an answer.
        mem_write(kOut, fill.data(), fill.size());
        // The command travels in the top byte of the first input word, so 0x71 is stored as
        // 0x71000000. The ioctl number does not select it: 0x8D works under number 0x99 here and
        // under 0 in the next test.
        mem_w32(kIn, c.command << 24);
        mem_w32(kIn + 4, c.arg1);
        mem_w32(kIn + 8, c.arg2);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ios_ioctl(fd, 0x99, 0x20, c.out_length), c.result);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(guest_bytes(kOut, 0x40), c.out);
        if (c.result == 2) {
            EXPECT_NE(log.find("ios: /dev/di command 42 unknown"), std::string::npos) << log;
        }
    }
}

TEST_F(IosDevices, DiscErrorIsReportedOnce) {
    const int32_t fd = ios_open("/dev/di");
    auto command = [&](uint32_t c, uint32_t a1 = 0, uint32_t a2 = 0) {
        mem_w32(kIn, c << 24);
        mem_w32(kIn + 4, a1);
        mem_w32(kIn + 8, a2);
        mem_w32(kOut, 0xEEEEEEEE);
        return ios_ioctl(fd, 0, 0x20, 4);
    };
    struct Step {
        uint32_t command, arg1, arg2;
        int32_t result;
        uint32_t out;
    };
    // 0xE0 returns the stored error and clears it, so a second 0xE0 reads 0. The limit is
    // inclusive: 0x20 bytes from 0x4FFE0 end at 0x50000 and succeed, while the same length from
    // 0x4FFF0 ends at 0x50010 and fails. A failing command leaves the output word alone.
    const Step steps[] = {
        {0x8D, 0x20, (0x50000 - 0x10) / 4, 2, 0xEEEEEEEE},  // ends beyond 0x50000
        {0xE0, 0, 0, 1, 0x52100},
        {0xE0, 0, 0, 1, 0},
        {0x8D, 0x20, (0x50000 - 0x20) / 4, 1, 0},  // ends exactly there
        {0xE0, 0, 0, 1, 0},
        {0xA4, 0, 0, 2, 0xEEEEEEEE},
        {0xE0, 0, 0, 1, 0x53100},
        {0xE0, 0, 0, 1, 0},
    };
    int n = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(n++);
        EXPECT_EQ(command(s.command, s.arg1, s.arg2), s.result);
        EXPECT_EQ(mem_r32(kOut), s.out);
    }
    // Each open has its own stored error.
    EXPECT_EQ(command(0xA4), 2);
    // The first descriptor still holds its unread error from 0xA4, so reading 0 here shows that it
    // did not leak into the new one.
    const int32_t other = ios_open("/dev/di");
    mem_w32(kIn, 0xE0u << 24);
    EXPECT_EQ(ios_ioctl(other, 0, 0x20, 4), 1);
    EXPECT_EQ(mem_r32(kOut), 0u);
}

TEST_F(IosDevices, DiscTitleMetadata) {
    const int32_t fd = ios_open("/dev/di");
    mem_w32(kOut2, 0xEEEEEEEE);
    EXPECT_EQ(ios_ioctlv(fd, 0x8B, {}, {{kOut, 0x1000}, {kOut2, 4}}), 1);
    EXPECT_EQ(guest_bytes(kOut, world.tmd.size()), world.tmd);
    EXPECT_EQ(mem_r32(kOut2), 0u);
    // A vector shorter than the metadata takes what fits.
    mem_w32(kOut + 0x10, 0xEEEEEEEE);
    // The full copy above also covered this word, so the marker had to be set again to show that
    // the copy now stops at 0x10.
    EXPECT_EQ(ios_ioctlv(fd, 0x8B, {}, {{kOut, 0x10}}), 1);
    EXPECT_EQ(mem_r32(kOut + 0x10), 0xEEEEEEEEu);
    testing::internal::CaptureStderr();
    // 0x8B without an output vector is refused with -4 and logged just like a request number the
    // device does not know.
    EXPECT_EQ(ios_ioctlv(fd, 0x8B, {}, {}), -4);
    EXPECT_EQ(ios_ioctlv(fd, 0x8A, {}, {{kOut, 4}}), -4);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ios: /dev/di ioctlv 8B (0 in, 0 out) unknown"), std::string::npos) << log;
    EXPECT_NE(log.find("ios: /dev/di ioctlv 8A (0 in, 1 out) unknown"), std::string::npos) << log;
}

TEST_F(IosDevices, TitleService) {
    const int32_t fd = ios_open("/dev/es");
    // Four zero bytes and then 212 ticket bytes from 0x1D0. These end at byte 676, the smallest
    // ticket length that ios_init accepts.
    const std::string ticket_view = std::string(4, '\0') + world.ticket.substr(0x1D0, 212);
    const std::string title = be32_bytes(uint32_t(kTitle >> 32)) + be32_bytes(uint32_t(kTitle));
    struct Case {
        uint32_t request;
        int32_t result;
        std::string out;  // the first in/out vector's bytes afterwards
        bool second_zeroed = false;
    };
    const Case cases[] = {
        {12, 0, be32_bytes(1)},
        {14, 0, be32_bytes(1)},
        {18, 0, be32_bytes(1)},
        {13, 0, title},
        {15, 0, title},
        {32, 0, title},
        {19, 0, ticket_view},
        {27, 0, ticket_view},
        {22, 0, std::string(4, '\xEE'), true},
        {29, 0, std::string("/title/00010001/48414141/data") + '\0'},
        {46, 0, be32_bytes(4)},
        {52, 0, be32_bytes(484)},
        {57, 0, be32_bytes(484)},
        {53, 0, world.tmd},
        {58, 0, world.tmd},
        {99, -1017, std::string(4, '\xEE')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::string fill(0x400, '\xEE');
        mem_write(kOut, fill.data(), fill.size());
        mem_w32(kOut2, 0xEEEEEEEE);
        // The path expected from request 29 spells these two words as eight hex digits each, and
        // its terminating zero counts as part of the answer.
        mem_w32(kIn, 0x00010001);
        mem_w32(kIn + 4, 0x48414141);
        EXPECT_EQ(ios_ioctlv(fd, c.request, {{kIn, 8}}, {{kOut, 0x400}, {kOut2, 4}}), c.result);
        EXPECT_EQ(guest_bytes(kOut, c.out.size()), c.out);
        EXPECT_EQ(mem_r8(kOut + uint32_t(c.out.size())), 0xEE);  // nothing past the answer
        EXPECT_EQ(mem_r32(kOut2), c.second_zeroed ? 0u : 0xEEEEEEEEu);
    }
    // The device identifier: one fixed value.
    EXPECT_EQ(ios_ioctlv(fd, 7, {}, {{kOut, 4}}), 0);
    // Kept for comparison, and the output is cleared before the second call, so an equal value
    // must have been written again.
    const uint32_t id = mem_r32(kOut);
    mem_w32(kOut, 0);
    EXPECT_EQ(ios_ioctlv(fd, 7, {}, {{kOut, 4}}), 0);
    EXPECT_EQ(mem_r32(kOut), id);
    EXPECT_NE(id, 0u);
}

TEST_F(IosDevices, LaunchingAnotherTitleLeaves) {
    const int32_t fd = ios_open("/dev/es");
    // The exit happens in a death-test child, so the test process itself carries on.
    EXPECT_EXIT(ios_ioctlv(fd, 8, {}, {}), testing::ExitedWithCode(0),
                "ios: the game launches another title: leaving");
}

// Posts the request at kBlock, which answers a parked ioctl: the parked
// block's reply (with its result) is offered first, then the request's own (0).
void expect_parked_answered(uint32_t parked, int32_t parked_result) {
    post(kBlock);
    set_ctrl(IPC_IY1 | IPC_IY2 | IPC_Y2);
    clear_irq();
    hw_cpu_idle();
    ASSERT_TRUE(ctrl() & IPC_Y1);
    EXPECT_EQ(ppc_mmio_read(0xCD000008, 4), phys(parked));
    // While parked, a block has 6 in its first word. The answer changes that to 8, puts the result
    // in the second word and leaves the 6 in the third.
    EXPECT_EQ(mem_r32(parked), 8u);
    EXPECT_EQ(int32_t(mem_r32(parked + 4)), parked_result);
    EXPECT_EQ(mem_r32(parked + 8), 6u);
    // Only after the first reply is acknowledged through IPC_Y1 does the channel offer the second,
    // so the order of the two can be checked.
    set_ctrl(IPC_IY1 | IPC_IY2 | IPC_Y1);
    clear_irq();
    EXPECT_TRUE(ctrl() & IPC_Y1);
    EXPECT_EQ(ppc_mmio_read(0xCD000008, 4), phys(kBlock));
    EXPECT_EQ(mem_r32(kBlock + 4), 0u);
    set_ctrl(IPC_IY1 | IPC_IY2 | IPC_Y1);
    clear_irq();
}

TEST_F(IosDevices, PowerEventIsAnsweredByTheImmediateDevice) {
    const int32_t hook = ios_open("/dev/stm/eventhook");
    const int32_t immediate = ios_open("/dev/stm/immediate");
    // The parked request needs a block apart from kBlock, because its reply is written into it
    // while kBlock holds the request that releases it.
    constexpr uint32_t kEvent = kBlock + 0x100;
    ioctl_block(kEvent, hook, 0x1000, 0, 0, kOut, 0x20);
    EXPECT_EQ(call(kEvent), std::nullopt);  // parked
    EXPECT_EQ(mem_r32(kEvent), 6u);
    EXPECT_EQ(ios_ioctl(hook, 0x2000), -4);
    // Any other immediate request leaves it parked and zeroes its output.
    mem_w32(kOut, 0xEEEEEEEE);
    EXPECT_EQ(ios_ioctl(immediate, 0x5001, 0, 4), 0);
    EXPECT_EQ(mem_r32(kOut), 0u);
    EXPECT_EQ(mem_r32(kEvent), 6u);
    // 0x3002 answers the event first, then itself.
    ioctl_block(kBlock, immediate, 0x3002, 0, 0, 0, 0);
    expect_parked_answered(kEvent, 0);
    // Nothing parked any more: a second 0x3002 answers only itself.
    EXPECT_EQ(ios_ioctl(immediate, 0x3002, 0, 0), 0);
}

TEST_F(IosDevices, UsbHidDeviceChanges) {
    const int32_t fd = ios_open("/dev/usb/hid");
    mem_w32(kOut, 0);
    EXPECT_EQ(ios_ioctl(fd, 0, 0, 4), 0);
    EXPECT_EQ(mem_r32(kOut), 0xFFFFFFFFu);  // no devices
    EXPECT_EQ(ios_ioctl(fd, 6), 0x40001);
    EXPECT_EQ(ios_ioctl(fd, 7), 0);
    EXPECT_EQ(ios_ioctl(fd, 8), 0);  // nothing parked: nothing to answer
    constexpr uint32_t kChange = kBlock + 0x100;
    // The first request 0 was answered at once; this later one on the same descriptor waits until
    // request 8 releases it with -1.
    ioctl_block(kChange, fd, 0, 0, 0, kOut, 4);
    EXPECT_EQ(call(kChange), std::nullopt);
    EXPECT_EQ(mem_r32(kChange), 6u);
    ioctl_block(kBlock, fd, 8, 0, 0, 0, 0);
    expect_parked_answered(kChange, -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ios_ioctl(fd, 9), -4);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ios: /dev/usb/hid ioctl 9 (in 80200000/64, out 80300000/256) unknown"),
              std::string::npos);
}

TEST_F(IosDevices, ShortTicketOrMetadataIsFatal) {
    struct Case {
        size_t ticket, tmd;
    };
    // Each file is tried one byte short while the other is long enough, and then both are empty,
    // so both lengths must be checked.
    for (const Case c : {Case{675, 484}, Case{676, 483}, Case{0, 0}}) {
        SCOPED_TRACE(c.ticket);
        write_file(world.disc + "/ticket.bin", world.ticket.substr(0, c.ticket));
        write_file(world.disc + "/tmd.bin", world.tmd.substr(0, c.tmd));
        EXPECT_EXIT(ios_init(world.disc, world.nand), testing::ExitedWithCode(1),
                    "needs ticket.bin and tmd.bin \\(python -m tovrik.disc GAME --extract\\)");
    }
}

TEST_F(IosDevices, BadGuestBuffersAreLeftAlone) {
    const int32_t fd = ios_open("/dev/di");
    // An output buffer in unmapped memory: the request is answered, nothing faults.
    mem_w32(kIn, 0x71u << 24);
    mem_w32(kIn + 4, 0x100);
    mem_w32(kIn + 8, 0x4000 / 4);
    ioctl_block(kBlock, fd, 0, kIn, 0x20, 0x7F000000, 0x100);
    EXPECT_EQ(result(kBlock), 1);
    // One that straddles the end of main memory is left alone whole.
    mem_w32(0x817FFFF0, 0xEEEEEEEE);
    // Main memory ends at 0x81800000, so only the first 16 of the 0x100 bytes would fit, and not
    // even those are written.
    ioctl_block(kBlock, fd, 0, kIn, 0x20, 0x817FFFF0, 0x100);
    EXPECT_EQ(result(kBlock), 1);
    EXPECT_EQ(mem_r32(0x817FFFF0), 0xEEEEEEEEu);
    // A request block outside memory reads as zeros: an unknown command, answered.
    put_block(kBlock, 1, 0, {});
    ppc_mmio_write(0xCD000000, 0x7F000000, 4);
    testing::internal::CaptureStderr();
    // The request is handled inside this call, so its log line is already there when the capture
    // ends.
    set_ctrl(IPC_X1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ios: command 0 unknown"), std::string::npos);
}

}  // namespace
