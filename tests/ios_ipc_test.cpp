// The IPC handshake through the real registers: the order of acknowledge and
// reply, the interrupt flag, the 50 us reply delay, idling, the descriptor table.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "runtime/os.h"
#include "tests/ios_support.h"

using namespace ios_test;

namespace {

// Drives the request and reply handshake of the IOS channel by writing its registers as a guest
// would and reading back control bits, interrupt flag and block words. The fixture starts IOS on a
// test world and opens both interrupt masks, so a raised flag can be followed from the channel to
// the processor interface. Requests go through the helpers of tests/ios_support.h: a block is
// filled, posted with X1, acknowledged with Y2 and answered with Y1. The tests share one global
// channel and descriptor table, so a reset comes before each start and again at teardown.
class IosIpc : public testing::Test {
protected:
    void SetUp() override {
        world = ios_world(test_dir("world"));
        ios_start(world);
        ppc_mmio_write(0xCD000034, IRQ_IPC, 4);
        ppc_mmio_write(0xCC003004, 0x4000, 4);  // the processor interface passes the IPC cause
    }
    void TearDown() override {
        hw_run_locked(ios_reset);
        ppc_mmio_write(0xCC003004, 0, 4);
    }
    IosWorld world;
};

bool pi_ipc() { return (ppc_mmio_read(0xCC003000, 4) & 0x4000) != 0; }

// One guest step of the handshake and the channel's state right after it.
enum class Step { post, post_second, ack_y2, ack_y1, clear_irq, idle };
struct Expect {
    Step step;
    uint32_t ctrl, irq;
    bool first_answered, second_answered;  // the reply words are in the blocks
    uint32_t offered = 0;                  // the block register 0x08 names while Y1 is set
};
struct HandshakeCase {
    const char* name;
    uint32_t enables;
    std::vector<Expect> steps;
};

// put_block fills 32 bytes, 12 for three words and 20 for five arguments, so a step of 0x40 keeps
// the two blocks apart.
constexpr uint32_t kSecond = kBlock + 0x40;
constexpr uint32_t IE = IPC_IY1 | IPC_IY2;

// Runs each row step by step on a freshly reset channel and compares the full state after each
// step. In the third row the second post finds Y1 set and stays pending as X1. Clearing Y1 raises
// the flag again, which still holds the request back. The first clear_irq then lets the
// acknowledge through, so Y2 is set and the flag is up at once, and it takes another clear_irq to
// lower it. The next idle offers the reply for kSecond.
TEST_F(IosIpc, HandshakeTable) {
    const HandshakeCase cases[] = {
        {"both interrupts on: acknowledge, then the reply with bits 2, 4 and 5 read back", IE,
         {{Step::post, IE | IPC_Y2, IRQ_IPC, true, false},
          {Step::clear_irq, IE | IPC_Y2, 0, true, false},
          // Clearing Y2 with IY2 written raises the flag again, as the driver expects.
          {Step::ack_y2, IE, IRQ_IPC, true, false},
          {Step::clear_irq, IE, 0, true, false},
          {Step::idle, IE | IPC_Y1, IRQ_IPC, true, false},
          {Step::ack_y1, IE, IRQ_IPC, true, false},
          {Step::clear_irq, IE, 0, true, false}}},
        {"interrupts off: the same bits, never the flag", 0,
         {{Step::post, IPC_Y2, 0, true, false},
          {Step::ack_y2, 0, 0, true, false},
          {Step::idle, IPC_Y1, 0, true, false},
          {Step::ack_y1, 0, 0, true, false}}},
        {"a request posted while Y1 is set waits until the guest clears Y1 and the flag", IE,
         {{Step::post, IE | IPC_Y2, IRQ_IPC, true, false},
          {Step::ack_y2, IE, IRQ_IPC, true, false},
          {Step::clear_irq, IE, 0, true, false},
          {Step::idle, IE | IPC_Y1, IRQ_IPC, true, false},
          {Step::clear_irq, IE | IPC_Y1, 0, true, false},
          {Step::post_second, IE | IPC_Y1 | IPC_X1, 0, true, false},
          {Step::ack_y1, IE, IRQ_IPC, true, false},
          {Step::clear_irq, IE | IPC_Y2, IRQ_IPC, true, true},
          {Step::clear_irq, IE | IPC_Y2, 0, true, true},
          {Step::ack_y2, IE, IRQ_IPC, true, true},
          {Step::clear_irq, IE, 0, true, true},
          {Step::idle, IE | IPC_Y1, IRQ_IPC, true, true, kSecond}}},
        {"a request posted before the acknowledge waits for Y2", IE,
         {{Step::post, IE | IPC_Y2, IRQ_IPC, true, false},
          {Step::post_second, IE | IPC_Y2 | IPC_X1, IRQ_IPC, true, false},
          {Step::clear_irq, IE | IPC_Y2 | IPC_X1, 0, true, false},
          {Step::ack_y2, IE, IRQ_IPC, true, false},
          {Step::clear_irq, IE | IPC_Y2, IRQ_IPC, true, true}}},
    };
    for (const HandshakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        hw_run_locked(ios_reset);
        ppc_mmio_write(0xCD000034, IRQ_IPC, 4);
        // Two opens of the disc device: each answered with a descriptor.
        put_string(kPath, "/dev/di");
        // Both blocks are filled before the first step. The command word 1 at +0 stays there until
        // the reply overwrites it with 8, which is how the loop tells an answered block from a
        // waiting one.
        put_block(kBlock, 1, 0, {phys(kPath), 0, 0, 0, 0});
        put_block(kSecond, 1, 0, {phys(kPath), 0, 0, 0, 0});
        int n = 0;
        for (const Expect& e : c.steps) {
            SCOPED_TRACE(n++);
            const uint32_t keep = c.enables;
            switch (e.step) {
            case Step::post: post(kBlock, keep); break;
            case Step::post_second: post(kSecond, keep); break;
            // Writing 1 to Y2 or Y1 clears that bit: with both interrupts on, writing 0x32 after
            // the post turns a read of 0x32 into 0x30.
            case Step::ack_y2: set_ctrl(keep | IPC_Y2); break;
            case Step::ack_y1: set_ctrl(keep | IPC_Y1); break;
            case Step::clear_irq: clear_irq(); break;
            case Step::idle: hw_cpu_idle(); break;
            }
            EXPECT_EQ(ctrl(), e.ctrl);
            EXPECT_EQ(irq(), e.irq);
            EXPECT_EQ(pi_ipc(), e.irq != 0);
            EXPECT_EQ(mem_r32(kBlock) == 8, e.first_answered);
            EXPECT_EQ(mem_r32(kSecond) == 8, e.second_answered);
            if (e.ctrl & IPC_Y1) {
                EXPECT_EQ(ppc_mmio_read(0xCD000008, 4), phys(e.offered ? e.offered : kBlock));
            }
        }
    }
}

TEST_F(IosIpc, ReplyWordsAndBothDescriptors) {
    put_string(kPath, "/dev/di");
    put_block(kBlock, 1, 0, {phys(kPath), 0, 0, 0, 0});
    ASSERT_EQ(call(kBlock), 0);
    // The reply: 8 at +0, the result at +4, the command at +8.
    EXPECT_EQ(mem_r32(kBlock), 8u);
    EXPECT_EQ(mem_r32(kBlock + 8), 1u);
    EXPECT_EQ(ios_open("/dev/es"), 1);
    EXPECT_EQ(ios_close(0), 0);
    EXPECT_EQ(ios_open("/dev/fs"), 0);  // the lowest free descriptor
}

TEST_F(IosIpc, ReplyIsOfferedFiftyMicrosecondsAfterTheRequest) {
    put_string(kPath, "/dev/di");
    put_block(kBlock, 1, 0, {phys(kPath), 0, 0, 0, 0});
    // The two clock readings bracket the post. Whatever moment inside it the reply was made, its
    // due time has to lie between before + 50000 and after + 50000 ns.
    const int64_t before = pf_now_ns();
    post(kBlock);
    const int64_t after = pf_now_ns();
    set_ctrl(IE | IPC_Y2);
    clear_irq();
    // Not offered by the registers alone, and due 50 us after it was made.
    EXPECT_EQ(ctrl() & IPC_Y1, 0u);
    // ios_tick offers what is due and returns the time of the next deadline in nanoseconds, or
    // INT64_MAX when there is none. On a slow host the 50 us may already be over, so the due time
    // is checked only while Y1 is still clear.
    const int64_t due = ios_tick();
    if (!(ctrl() & IPC_Y1)) {
        EXPECT_GE(due, before + 50000);
        EXPECT_LE(due, after + 50000);
        while (pf_now_ns() < due) pf_sleep_ns(10000);
    }
    EXPECT_EQ(ios_tick(), INT64_MAX);
    EXPECT_EQ(ctrl(), IE | IPC_Y1);
    EXPECT_EQ(irq(), IRQ_IPC);
}

TEST_F(IosIpc, ReplyWaitingForTheGuestIsNoDeadline) {
    // Two replies queued; the first offered, the second cannot go before the guest takes it.
    put_string(kPath, "/dev/di");
    put_block(kBlock, 1, 0, {phys(kPath), 0, 0, 0, 0});
    put_block(kSecond, 1, 0, {phys(kPath), 0, 0, 0, 0});
    post(kBlock);
    set_ctrl(IE | IPC_Y2);
    clear_irq();
    // Y2 and the flag are clear by now, so the second request is acknowledged at once while the
    // first reply is still queued.
    post(kSecond);
    set_ctrl(IE | IPC_Y2);
    clear_irq();
    hw_cpu_idle();
    ASSERT_EQ(ctrl(), IE | IPC_Y1);
    EXPECT_EQ(ios_tick(), INT64_MAX);
    set_ctrl(IE | IPC_Y1);
    clear_irq();
    hw_cpu_idle();
    EXPECT_EQ(ctrl(), IE | IPC_Y1);
    EXPECT_EQ(ppc_mmio_read(0xCD000008, 4), phys(kSecond));
}

// The clock thread alone offers each reply, never before its 50 us: the guest
// neither idles nor ticks. Runs in a child, which owns the clock thread.
[[noreturn]] void replies_from_the_clock_thread() {
    hw_init();
    os_start_clock();
    put_string(kPath, "/dev/di");
    for (int i = 0; i < 100; ++i) {
        put_block(kBlock, 1, 0, {phys(kPath), 0, 0, 0, 0});
        // Read before the post, so the measured span can only be longer than the reply's own
        // delay; a span under 50 us is then a real early offer.
        const int64_t before = pf_now_ns();
        post(kBlock);
        set_ctrl(IE | IPC_Y2);
        clear_irq();
        bool offered = false;
        while (!offered && pf_now_ns() - before < 10000000000) offered = ctrl() & IPC_Y1;
        const int64_t seen = pf_now_ns();
        if (!offered) {
            std::fprintf(stderr, "reply %d never offered\n", i);
            std::_Exit(1);
        }
        if (seen - before < 50000) {
            std::fprintf(stderr, "reply %d offered after %lld ns\n", i, (long long)(seen - before));
            std::_Exit(1);
        }
        set_ctrl(IE | IPC_Y1);
        clear_irq();
        // The descriptor from the reply at +4 is closed again, or the 100 rounds would fill the 32
        // entries of the table. This close idles through call, but the open's reply has been taken
        // by then.
        put_block(kBlock, 2, uint32_t(mem_r32(kBlock + 4)), {});
        if (result(kBlock) != 0) std::_Exit(1);
    }
    std::_Exit(0);
}

TEST_F(IosIpc, TheClockThreadOffersReplies) {
    // The pattern ^$ requires an empty stderr, so a message from a failed round fails the test
    // along with its exit code 1.
    EXPECT_EXIT(replies_from_the_clock_thread(), testing::ExitedWithCode(0), "^$");
}

TEST_F(IosIpc, OpenRulesAndTheDescriptorTable) {
    struct Case {
        std::string path;
        int32_t result;
        const char* log;  // expected in the log, or null for no line
    };
    write_file(world.nand + "/present.bin", "x");
    // Order matters: each success takes the next descriptor, 0 to 6, and a failed open must take
    // none. An unknown name under /dev/ gives -6 with a log line, as does an empty path, while a
    // missing NAND file gives -106 silently.
    const Case cases[] = {
        {"/dev/di", 0, nullptr},
        {"/dev/fs", 1, nullptr},
        {"/dev/es", 2, nullptr},
        {"/dev/usb/hid", 3, nullptr},
        {"/dev/stm/immediate", 4, nullptr},
        {"/dev/stm/eventhook", 5, nullptr},
        {"/present.bin", 6, nullptr},
        {"/dev/net/kd", -6, "ios: open /dev/net/kd: no such device\n"},
        {"/dev/", -6, "ios: open /dev/: no such device\n"},
        {"", -6, "ios: open : no such device\n"},
        {"/absent.bin", -106, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ios_open(c.path), c.result);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        } else {
            EXPECT_EQ(log, "");
        }
    }
    for (int fd = 7; fd < 32; ++fd) ASSERT_EQ(ios_open("/dev/di"), fd);
    EXPECT_EQ(ios_open("/dev/di"), -5);       // the 33rd
    EXPECT_EQ(ios_open("/present.bin"), -5);  // and its host file is closed again
    EXPECT_EQ(ios_close(31), 0);
    // Getting 31 again shows that the two refused opens left the table as it was.
    EXPECT_EQ(ios_open("/dev/di"), 31);
}

TEST_F(IosIpc, BadCommandsAndDescriptors) {
    // Descriptor 0 has to be open, so that the unknown commands and the unsupported read, write
    // and seek are refused for themselves and not for a bad descriptor.
    ASSERT_EQ(ios_open("/dev/di"), 0);
    struct Case {
        uint32_t command, fd;
        int32_t result;
        const char* log;
    };
    const Case cases[] = {
        {0, 0, -4, "ios: command 0 unknown"},
        {8, 0, -4, "ios: command 8 unknown"},
        {0xFFFFFFFF, 0, -4, "ios: command 4294967295 unknown"},
        {2, 1, -4, nullptr},    // no device there
        {3, 32, -4, nullptr},   // past the table
        {5, 0xFFFFFFFF, -4, nullptr},
        {3, 0, -4, nullptr},    // the disc device does not read
        {4, 0, -4, nullptr},
        {5, 0, -4, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        put_block(kBlock, c.command, c.fd, {phys(kOut), 4, 0, 0, 0});
        testing::internal::CaptureStderr();
        EXPECT_EQ(result(kBlock), c.result);
        const std::string log = testing::internal::GetCapturedStderr();
        if (c.log) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
    }
    // An ioctlv whose vector counts no request has is refused before its table is read.
    put_block(kBlock, 7, 0, {0x8B, 0x10000, 0x10000, 0x7FFFFFF0, 0});
    EXPECT_EQ(result(kBlock), -4);
}

TEST_F(IosIpc, MmioLogLines) {
    g_mmio_log = true;
    testing::internal::CaptureStderr();
    const int32_t fd = ios_open("/dev/fs");
    ios_open("/missing");
    put_string(kIn, "/shared2");
    ios_ioctl(fd, 6);
    // The log prints the request in hexadecimal, so 12 shows as C. The input length 9 is the 8
    // characters of /shared2 and the terminating zero.
    ios_ioctlv(fd, 12, {{kIn, 9}}, {{kOut, 4}, {kOut2, 4}});
    const std::string log = testing::internal::GetCapturedStderr();
    g_mmio_log = false;
    for (const char* line : {"ios: open /dev/fs -> fd 0\n", "ios: open /missing -> -106\n",
                             "ios: fd 0 ioctl 6 in /shared2 -> 0\n", "ios: fd 0 ioctlv C (1 in) /shared2 -> 0\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
