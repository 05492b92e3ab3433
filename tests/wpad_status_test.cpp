// The Wii Remote library's records: KPAD statuses for a plain Remote, a
// Nunchuk and a Classic Controller, raw statuses, the info record, the
// sampling buffer, and the hooks' plain answers; through the game module's
// call slots on guest memory.
#include <cmath>

#include "tests/wpad_support.h"

namespace {

// A field of a record the game reads: big-endian, 1, 2 or 4 bytes.
struct Field {
    // Counts from the start of the record, not in guest memory; expect_record adds the record's
    // address when it reads.
    uint32_t at;
    int size;
    uint32_t value;
};
Field u8(uint32_t at, uint32_t v) { return {at, 1, v}; }
Field u16(uint32_t at, uint32_t v) { return {at, 2, v}; }
Field u32(uint32_t at, uint32_t v) { return {at, 4, v}; }
// Copies the float's bits unchanged, so expect_record compares floats byte for byte: -0.0 does not
// pass for 0.0, and an expected result must round exactly as the runtime's does.
Field f32(uint32_t at, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return {at, 4, bits};
}

// The size bytes at address hold exactly the fields and zeros (fields beyond
// the size are not there), and the byte after them is the buffer's own
// unless another record follows.
void expect_record(uint32_t address, uint32_t size, const std::vector<Field>& fields, bool last = true) {
    std::vector<uint8_t> want(size, 0);
    // Spreads a value over its bytes, highest first: size 2 and value 0x0810 give 0x08 for i = 0
    // (shift 8) and 0x10 for i = 1 (shift 0). Where two fields cover the same byte, the later one
    // wins.
    for (const Field& f : fields)
        for (int i = 0; i < f.size; ++i)
            if (f.at + i < size) want[f.at + i] = uint8_t(f.value >> (8 * (f.size - 1 - i)));
    // Bytes that no field names must be zero in guest memory too, so a byte the hook left at 0xEE
    // fails here. Only the first wrong byte is reported.
    for (uint32_t i = 0; i < size; ++i)
        if (mem_r8(address + i) != want[i]) {
            ADD_FAILURE() << "byte 0x" << std::hex << i << " is 0x" << int(mem_r8(address + i)) << ", not 0x"
                          << int(want[i]);
            return;
        }
    // Relies on fill_buffer having run before the call under test: 0xEE is its pattern. In an
    // array of records the next one starts at this byte, so only the final record can be checked
    // this way.
    if (last) {
        EXPECT_EQ(mem_r8(address + size), 0xEE) << "written past the record";
    }
}

// The core part of a KPAD status.
struct Core {
    uint32_t hold, trigger, release;
    // value is the length of acc, and speed the length of its change since the previous read;
    // change is the same difference for the pointer.
    float acc[3], value, speed, pointer[2], change[2];
    uint8_t valid;
};
// Lays the core out at its offsets, the last one being 0x5F, so it fits even the smallest status
// size tested, 0x60. The words at 0x34 and 0x48 are the same in all cases, and 0x54 and 0x58
// repeat the first two acceleration values. Offsets left out here, such as 0x30 and 0x5D, are
// thereby expected to be zero.
std::vector<Field> core_fields(const Core& c, uint8_t device, uint8_t format) {
    return {u32(0x00, c.hold),        u32(0x04, c.trigger),     u32(0x08, c.release),    f32(0x0C, c.acc[0]),
            f32(0x10, c.acc[1]),      f32(0x14, c.acc[2]),      f32(0x18, c.value),      f32(0x1C, c.speed),
            f32(0x20, c.pointer[0]),  f32(0x24, c.pointer[1]),  f32(0x28, c.change[0]),  f32(0x2C, c.change[1]),
            f32(0x34, 1.0f),          f32(0x48, 2.0f),          f32(0x54, c.acc[0]),     f32(0x58, c.acc[1]),
            u8(0x5C, device),         u8(0x5E, c.valid),        u8(0x5F, format)};
}
// Joins the core's fields with those of an extension; a is a copy, so the caller's list stays as
// it was.
std::vector<Field> operator+(std::vector<Field> a, const std::vector<Field>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// One read in a sequence: core holds what is expected after the reads of the cases before it, so
// cases can't be reordered or dropped alone.
struct ReadCase {
    const char* label;
    PadState pad;
    Core core;
};

// Reads one channel six times without a new install, since trigger, release, speed and change
// compare with the read before. From hold 0x0810 to 0x0C00, the new bit 0x0400 is the trigger and
// the lost bit 0x0010 the release. The pointer going from (0.5, -0.25) to (-0.5, 0.25) gives the
// change (-1.0, 0.5); while it is not valid, the last position stays and the change is zero.
TEST_F(WpadTest, KpadStatusOfAPlainRemoteReadAfterRead) {
    // Lengths worked out by hand: r2 is the step from (0, -1, 0) to (0, 0, 1), r5 the length of
    // (2, -1, 0), and r6 the step from (0, 0, -1) to (2, -1, 0), which is (2, -1, 1).
    const float r2 = std::sqrt(2.0f), r5 = std::sqrt(5.0f), r6 = std::sqrt(6.0f);
    const ReadCase cases[] = {
        {"A and Plus, pointing", {WR_A | WR_PLUS, 0.5f, -0.25f, 1, 0, 0, 0, 0},
         {0x0810, 0x0810, 0, {0, -1, 0}, 1, 1, {0.5f, -0.25f}, {0.5f, -0.25f}, 2}},
        {"B for Plus, pointer moved", {WR_A | WR_B, -0.5f, 0.25f, 1, 0, 0, 0, 0},
         {0x0C00, 0x0400, 0x0010, {0, -1, 0}, 1, 0, {-0.5f, 0.25f}, {-1.0f, 0.5f}, 2}},
        {"released, off the picture: the last position", {0, 0.9f, 0.9f, 0, 0, 0, 0, 0},
         {0, 0, 0x0C00, {0, -1, 0}, 1, 0, {-0.5f, 0.25f}, {0, 0}, 0}},
        {"raised: tilted, the pointer not valid", {0, 0.1f, 0.1f, 1, 0, 1, 0, 0},
         {0, 0, 0, {0, 0, 1}, 1, r2, {-0.5f, 0.25f}, {0, 0}, 0}},
        {"raised the other way", {0, 0.1f, 0.1f, 1, 0, -1, 0, 0},
         {0, 0, 0, {0, 0, -1}, 1, 2, {-0.5f, 0.25f}, {0, 0}, 0}},
        {"shaking with A, pointing again", {WR_A, 0.1f, 0.1f, 1, 1, 0, 0, 0},
         {0x0800, 0x0800, 0, {2, -1, 0}, r5, r6, {0.1f, 0.1f}, {0.1f - -0.5f, 0.1f - 0.25f}, 2}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.label);
        publish(c.pad);
        // Without the refill, bytes left by the previous status could pass for ones this read
        // wrote.
        fill_buffer();
        EXPECT_EQ(result("KPADRead", {0, kBuf, 1}), 1);
        expect_record(kBuf, 0xF0, core_fields(c.core, 0, 2));
    }
}

// Hook arguments count channels from 0, while the test names and messages count from 1: channel
// one is argument 0 here.
TEST_F(WpadTest, KpadStatusWithANunchukOnChannelOne) {
    game(Game::nunchuk);
    // No valid pointer is published, so position, change and valid flag are all expected to be
    // zero. The last two values come back unscaled as floats at 0x60 and 0x64.
    publish({WR_A | WR_Z | WR_C, 0, 0, 0, 0, 0, 0.5f, -1.0f});
    EXPECT_EQ(result("KPADRead", {0, kBuf, 1}), 1);
    expect_record(kBuf, 0xF0,
                  core_fields({0x6800, 0x6800, 0, {0, -1, 0}, 1, 1, {0, 0}, {0, 0}, 0}, 1, 5) +
                      std::vector<Field>{f32(0x60, 0.5f), f32(0x64, -1.0f), f32(0x6C, -1.0f), f32(0x74, 1.0f)});
    // The other channels have no Remote.
    fill_buffer();
    for (uint32_t channel : {1u, 2u, 3u}) EXPECT_EQ(result("KPADRead", {channel, kBuf, 1}), 0) << channel;
    // A read that returns 0 leaves the game's buffer as it was.
    EXPECT_EQ(mem_r32(kBuf), 0xEEEEEEEEu);
}

// Two reads of one gamepad: the buttons at 0x60 to 0x68 follow the same edge rule as the Remote's.
// Going from A and L to A and B gives trigger B and release L.
TEST_F(WpadTest, KpadStatusWithAClassicController) {
    game(Game::classic);
    const ClassicState first{1, CC_A | CC_L, 1.0f, 0, 0.3f, 0.4f, 1.0f, 0};
    const ClassicState second{1, CC_A | CC_B, -1.0f, 0.5f, 0, 0, 0, 0.5f};
    struct Case {
        ClassicState state;
        uint32_t hold, trigger, release;
        // 1 on the first read, as the acceleration goes from zero to (0, -1, 0), then 0 because it
        // stays there.
        float speed;
    } cases[] = {{first, CC_A | CC_L, CC_A | CC_L, 0, 1}, {second, CC_A | CC_B, CC_B, CC_L, 0}};
    for (const Case& c : cases) {
        // The Remote's own buttons are not the game's in a Classic Controller game.
        publish({WR_A, 0.5f, 0.5f, 1, 0, 0, 0, 0}, {{0, kPlugged}, {1, c.state}});
        fill_buffer();
        EXPECT_EQ(result("KPADRead", {1, kBuf, 1}), 1);
        const ClassicState& s = c.state;
        // The published A button and valid pointer must not show in the core: its buttons, pointer
        // and valid flag are expected to be zero.
        expect_record(kBuf, 0xF0,
                      core_fields({0, 0, 0, {0, -1, 0}, 1, c.speed, {0, 0}, {0, 0}, 0}, 2, 8) +
                          std::vector<Field>{u32(0x60, c.hold), u32(0x64, c.trigger), u32(0x68, c.release),
                                             f32(0x6C, s.left_x), f32(0x70, s.left_y), f32(0x74, s.right_x),
                                             f32(0x78, s.right_y), f32(0x7C, s.left_trigger),
                                             f32(0x80, s.right_trigger)});
    }
    EXPECT_EQ(result("KPADRead", {2, kBuf, 1}), 0) << "no gamepad on channel 3";
}

// The size set decides how much is written. At 0x60 the status ends before the gamepad's fields,
// and the byte at 0x60 must still be 0xEE; 0x84 ends right after the last of them, the float at
// 0x80; at 0x100 the rest is zeros.
TEST_F(WpadTest, KpadStatusSizeOfTheGamesSdk) {
    game(Game::classic);
    publish(PadState{}, {{0, {1, CC_X, 0.25f, 0, 0, 0, 0, 0}}});
    for (uint32_t size : {0x60u, 0x84u, 0x100u}) {
        SCOPED_TRACE(size);
        wpad_set_kpad_status_size(size);
        // Starts the library afresh for each size. Otherwise CC_X would count as already held from
        // the second size on, and the expected trigger and speed would be wrong.
        wpad_install();
        fill_buffer();
        EXPECT_EQ(result("KPADRead", {0, kBuf, 1}), 1);
        expect_record(kBuf, size,
                      core_fields({0, 0, 0, {0, -1, 0}, 1, 1, {0, 0}, {0, 0}, 0}, 2, 8) +
                          std::vector<Field>{u32(0x60, CC_X), u32(0x64, CC_X), f32(0x6C, 0.25f)});
    }
}

// The results are 0 or 1: asking for 10 gives 1, while a count of 0, a null status address, an
// unplugged channel 1 and channel 4, beyond the last one, give 0.
TEST_F(WpadTest, KpadReadCountsOneStatusWhateverWasAsked) {
    struct Case {
        uint32_t channel, status, count, result;
    } cases[] = {
        {0, kBuf, 10, 1}, {0, kBuf, 1, 1}, {0, kBuf, 0, 0}, {0, 0, 10, 0}, {1, kBuf, 10, 0}, {4, kBuf, 10, 0},
    };
    for (const Case& c : cases) {
        fill_buffer();
        const std::string what = std::to_string(c.channel) + " " + std::to_string(c.status) + " " +
                                 std::to_string(c.count);
        EXPECT_EQ(uint32_t(result("KPADRead", {c.channel, c.status, c.count})), c.result) << what;
        // SetUp's status size is 0xF0, so a second status would begin exactly here.
        EXPECT_EQ(mem_r32(kBuf + 0xF0), 0xEEEEEEEEu) << what << ": more than one status";
        // KPADReadEx says whether one was read.
        EXPECT_EQ(uint32_t(result("KPADReadEx", {c.channel, c.status, c.count, kBuf + 0x200})), c.result) << what;
        // The fourth argument is the address of an error word, set to 0 after a read and to -1
        // when nothing was read.
        EXPECT_EQ(mem_r32(kBuf + 0x200), c.result ? 0u : minus1) << what;
    }
    EXPECT_EQ(result("KPADReadEx", {0, kBuf, 1, 0}), 1) << "no error word asked for";
}

// The sign flips from one shaking read to the next, and a read without shaking starts it over:
// after 2, -2, 2 and a still read comes 2 again, not the -2 that would be next in turn.
TEST_F(WpadTest, ShakingAlternatesTheAccelerationFromPlusTwo) {
    const struct {
        uint8_t shake;
        float x;
    } reads[] = {{1, 2}, {1, -2}, {1, 2}, {0, 0}, {1, 2}};
    for (const auto& r : reads) {
        publish({0, 0, 0, 0, r.shake, 0, 0, 0});
        // Stops the test on a failed read, as the floats checked below would be left from an
        // earlier one.
        ASSERT_EQ(result("KPADRead", {0, kBuf, 1}), 1);
        EXPECT_EQ(read_f32(kBuf + 0x0C), r.x);
        EXPECT_EQ(read_f32(kBuf + 0x54), r.x);
    }
}

struct RawCase {
    const char* label;
    Game game;
    uint32_t channel;
    PadState pad;
    ClassicState classic;  // on the channel read
    // Depends on the device: 42 bytes for a plain or absent Remote, 50 with a Nunchuk, 54 with a
    // Classic Controller.
    uint32_t size;
    std::vector<Field> fields;
};

// Checks each status twice: one record from WPADRead, then the same record repeated 16 times from
// kpad_wpad_status, which gets the device type that the first record named.
TEST_F(WpadTest, RawStatusesByDeviceType) {
    // The Classic Controller's sticks scale as 60 + 248 times the deflection, along its direction.
    // (0.3, 0.4) has length 0.5, so radius 184, which gives 110 and 147; 0.01 gives 62, and -2.0
    // is held to -308. Triggers don't start from zero either: 1.0 reads 180 but 0.5 reads 105. The
    // Nunchuk's stick is in hundredths, rounded: -0.257 becomes -26. An absent device still gets a
    // 42-byte record, with 253 as its type and 0xFF after it.
    const RawCase cases[] = {
        {"a plain Remote", Game::plain, 0, held(WR_A | WR_PLUS | WR_LEFT), {}, 42, {u16(0x00, 0x0811)}},
        {"no Remote on channel 2", Game::plain, 1, held(WR_A), {}, 42, {u8(0x28, 253), u8(0x29, 0xFF)}},
        {"a Nunchuk", Game::nunchuk, 0, {WR_B, 0, 0, 0, 0, 0, 0.5f, -0.257f}, {}, 50,
         {u16(0x00, 0x0400), u8(0x28, 1), u16(0x2A, 512), u16(0x2C, 312), u16(0x2E, 512), u8(0x30, 50),
          u8(0x31, uint8_t(-26))}},
        {"a Classic Controller", Game::classic, 1, held(WR_A), {1, CC_A | CC_L, 1.0f, 0, 0.3f, 0.4f, 1.0f, 0.5f}, 54,
         {u8(0x28, 2), u16(0x2A, 0x2010), u16(0x2C, 308), u16(0x2E, 0), u16(0x30, 110), u16(0x32, 147),
          u8(0x34, 180), u8(0x35, 105)}},
        {"a slight deflection reaches radius 60", Game::classic, 0, {}, {1, 0, 0.01f, 0, 0, -2.0f, 0, 0}, 54,
         {u8(0x28, 2), u16(0x2C, 62), u16(0x32, uint16_t(-308))}},
        {"no gamepad on channel 4", Game::classic, 3, held(WR_A), {}, 42, {u8(0x28, 253), u8(0x29, 0xFF)}},
    };
    for (const RawCase& c : cases) {
        SCOPED_TRACE(c.label);
        game(c.game);
        // Channel 0 has an idle gamepad unless the case reads that channel, in which case its own
        // state replaces this one.
        std::map<int, ClassicState> channels{{0, kPlugged}};
        if (c.classic.connected) channels[int(c.channel)] = c.classic;
        publish(c.pad, channels);
        fill_buffer();
        call("WPADRead", {c.channel, kBuf});
        expect_record(kBuf, c.size, c.fields);
        // The same status through the game's KPAD side, 16 of them, when it asks for this device type.
        const uint32_t type = mem_r8(kBuf + 0x28);
        fill_buffer(0x1000);
        // r3 went in as the channel and comes back as the buffer's address.
        EXPECT_EQ(call("kpad_wpad_status", {c.channel, kBuf, type}).gpr[3], kBuf);
        if (type == 253) {
            EXPECT_EQ(mem_r32(kBuf), 0xEEEEEEEEu);
            continue;
        }
        // The records lie back to back, c.size apart, so only the sixteenth is followed by
        // untouched bytes.
        for (uint32_t i = 0; i < 16; ++i) expect_record(kBuf + i * c.size, c.size, c.fields, i == 15);
        fill_buffer();
        // Picks a different type among 0, 1 and 2, for instance 0 for a Classic Controller's 2;
        // nothing may be written then.
        call("kpad_wpad_status", {c.channel, kBuf, (type + 1) % 3});
        EXPECT_EQ(mem_r32(kBuf), 0xEEEEEEEEu) << "another device type was asked for";
    }
}

// The status is stored when the game asks for the latest index. That index is 0, and just the
// first of the four entries is written; without a buffer, or with one of no entries, the answer is
// still 0 but memory stays untouched.
TEST_F(WpadTest, TheSamplingBufferTakesTheLatestStatus) {
    publish(held(WR_2));
    fill_buffer();
    EXPECT_EQ(result("WPADGetLatestIndexInBuf", {0}), 0);
    EXPECT_EQ(mem_r32(kBuf), 0xEEEEEEEEu) << "no buffer yet";
    call("WPADSetAutoSamplingBuf", {0, kBuf + 0x100, 0});
    EXPECT_EQ(result("WPADGetLatestIndexInBuf", {0}), 0);
    EXPECT_EQ(mem_r32(kBuf + 0x100), 0xEEEEEEEEu) << "a buffer of no entries";
    call("WPADSetAutoSamplingBuf", {0, kBuf + 0x100, 4});
    // Channel 5 doesn't exist. It gets an address of its own, so that a stray write would show
    // there.
    call("WPADSetAutoSamplingBuf", {5, kBuf + 0x400, 4});
    EXPECT_EQ(result("WPADGetLatestIndexInBuf", {0}), 0);
    expect_record(kBuf + 0x100, 42, {u16(0x00, WR_2)});
    EXPECT_EQ(result("WPADGetLatestIndexInBuf", {5}), 0);
    EXPECT_EQ(mem_r32(kBuf + 0x400), 0xEEEEEEEEu);
}

// A connected channel gives 0 and a 24-byte record; one without a device gives -1 and leaves the
// buffer alone.
TEST_F(WpadTest, InfoRecordOfAConnectedChannel) {
    struct Case {
        const char* label;
        Game game;
        uint32_t channel;
        bool pointer_on;
        int32_t result;
        uint32_t attachment;
    } cases[] = {
        {"a plain Remote", Game::plain, 0, false, 0, 0},
        {"the pointer on", Game::plain, 0, true, 0, 0},
        {"a Nunchuk", Game::nunchuk, 0, false, 0, 1},
        {"a Classic Controller on channel 2", Game::classic, 1, true, 0, 1},
        {"nothing on channel 2", Game::plain, 1, false, -1, 0},
        {"channel 5", Game::classic, 4, false, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        game(c.game);
        publish(PadState{}, {{0, kPlugged}, {1, kPlugged}});
        // Clears the pointer switch that an earlier case turned on; the Nunchuk case, right after
        // one with the pointer on, expects it off.
        wpad_install();
        if (c.pointer_on) {
            ASSERT_EQ(result("WPADControlDpd", {c.channel, 1, 0}), 0);
        }
        // Both forms must have filled the record by the time they return.
        for (const char* name : {"WPADGetInfo", "WPADGetInfoAsync"}) {
            fill_buffer();
            EXPECT_EQ(result(name, {c.channel, kBuf, 0}), c.result) << name;
            if (c.result) {
                EXPECT_EQ(mem_r32(kBuf), 0xEEEEEEEEu) << name;
                continue;
            }
            // Byte 21 has one bit for the channel: 1 for channel 0, 2 for channel 1.
            expect_record(kBuf, 24,
                          {u32(0, c.pointer_on), u32(8, c.attachment), u8(20, 4), u8(21, 1u << c.channel)});
        }
    }
}

// Unlike the info record, the type word is written on failure too: 253 together with the result
// -1. The result is the same when the type's address is null.
TEST_F(WpadTest, ProbeWritesTheDeviceType) {
    struct Case {
        Game game;
        uint32_t channel;
        uint32_t type;
        int32_t result;
    } cases[] = {
        {Game::plain, 0, 0, 0},   {Game::plain, 1, 253, -1},  {Game::plain, 5, 253, -1},
        {Game::nunchuk, 0, 1, 0}, {Game::nunchuk, 1, 253, -1}, {Game::classic, 0, 2, 0},
        {Game::classic, 2, 2, 0}, {Game::classic, 1, 253, -1}, {Game::classic, 5, 253, -1},
    };
    for (const Case& c : cases) {
        game(c.game);
        // Plugs in channels 0 and 2, which matters only to the Classic Controller cases; the other
        // games have a Remote on channel 0 alone.
        publish(PadState{}, {{0, kPlugged}, {2, kPlugged}});
        fill_buffer();
        const std::string what = std::to_string(int(c.game)) + " channel " + std::to_string(c.channel);
        EXPECT_EQ(result("WPADProbe", {c.channel, kBuf}), c.result) << what;
        EXPECT_EQ(mem_r32(kBuf), c.type) << what;
        EXPECT_EQ(result("WPADProbe", {c.channel, 0}), c.result) << what << ", no type asked for";
    }
}

TEST_F(WpadTest, DataFormats) {
    struct Case {
        Game game;
        uint32_t channel;
        uint32_t format;
    } defaults[] = {
        {Game::plain, 0, 2},   {Game::plain, 3, 2},   {Game::nunchuk, 0, 5},
        {Game::nunchuk, 1, 2}, {Game::classic, 0, 8}, {Game::classic, 6, 8},
    };
    // No format has been set yet, so switching the game alone changes the answer. Only channel 0
    // differs in a Nunchuk game, while a Classic Controller game answers 8 even for channel 6,
    // which doesn't exist.
    for (const Case& c : defaults) {
        game(c.game);
        EXPECT_EQ(uint32_t(result("WPADGetDataFormat", {c.channel})), c.format) << int(c.game) << " " << c.channel;
    }
    game(Game::plain);
    EXPECT_EQ(result("WPADSetDataFormat", {0, 7}), 0);
    EXPECT_EQ(result("WPADSetDataFormat", {2, 3}), -1) << "stored, but nothing is there";
    EXPECT_EQ(result("WPADSetDataFormat", {4, 3}), -1);
    EXPECT_EQ(result("WPADGetDataFormat", {0}), 7);
    EXPECT_EQ(result("WPADGetDataFormat", {2}), 3);
    // The format given to channel 4 was not kept, so the plain game's default comes back.
    EXPECT_EQ(result("WPADGetDataFormat", {4}), 2);
    wpad_install();
    EXPECT_EQ(result("WPADGetDataFormat", {0}), 2) << "a new start forgets the formats";
}

// Switching the pointer on fails on a channel without a Remote and leaves it off, whereas a data
// format set there is kept. Channel 7 reads as off.
TEST_F(WpadTest, PointerSwitchAndGravityUnit) {
    EXPECT_EQ(result("WPADIsDpdEnabled", {0}), 0);
    EXPECT_EQ(result("WPADControlDpd", {1, 1, 0}), -1) << "nothing on channel 2";
    EXPECT_EQ(result("WPADIsDpdEnabled", {1}), 0);
    EXPECT_EQ(result("WPADControlDpd", {0, 1, 0}), 0);
    EXPECT_EQ(result("WPADIsDpdEnabled", {0}), 1);
    EXPECT_EQ(result("WPADIsDpdEnabled", {7}), 0);
    EXPECT_EQ(result("WPADControlDpd", {0, 0, 0}), 0);
    EXPECT_EQ(result("WPADIsDpdEnabled", {0}), 0);
    fill_buffer();
    call("WPADGetAccGravityUnit", {0, 0, kBuf});
    expect_record(kBuf, 6, {u16(0, 104), u16(2, 104), u16(4, 104)});
    call("WPADGetAccGravityUnit", {0, 0, 0});  // no buffer: nothing to write
}

// The steps build on each other. Disabling leaves a running motor on until the next
// WPADControlMotor, which then turns it off even when asked for on; enabling again doesn't restart
// it. Any nonzero value enables, as 9 does, and the log line appears only the first time the motor
// goes on. Channel 1 works although a plain game has no Remote there.
TEST_F(WpadTest, MotorFollowsTheGameWhileEnabled) {
    struct Step {
        const char* hook;
        uint32_t r3, r4;
        bool rumble;  // channel 2's motor afterwards
        int32_t enabled;
        const char* log;
    } steps[] = {
        {"WPADControlMotor", 1, 0, false, 1, ""},
        {"WPADControlMotor", 1, 1, true, 1, "wpad: the motor first on (channel 2)\n"},
        {"WPADControlMotor", 1, 0, false, 1, ""},
        {"WPADControlMotor", 1, 1, true, 1, ""},
        {"WPADEnableMotor", 0, 0, true, 0, ""},
        {"WPADControlMotor", 1, 1, false, 0, ""},
        {"WPADEnableMotor", 9, 0, false, 1, ""},
        {"WPADControlMotor", 1, 1, true, 1, ""},
        {"WPADControlMotor", 7, 1, true, 1, ""},  // no such channel
    };
    for (const Step& s : steps) {
        // Captures each step by itself, so an extra log line is blamed on the step that wrote it.
        testing::internal::CaptureStderr();
        const PPCContext after = call(s.hook, {s.r3, s.r4});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), s.log) << s.hook << " " << s.r3 << " " << s.r4;
        EXPECT_EQ(after.gpr[3], s.r3) << s.hook << ": r3 keeps its value";
        EXPECT_EQ(video_rumble_wanted(1), s.rumble) << s.hook << " " << s.r3 << " " << s.r4;
        EXPECT_EQ(result("WPADIsMotorEnabled"), s.enabled);
    }
}

TEST_F(WpadTest, EveryFunctionIsReplacedAndThePlainOnesAnswer) {
    // Equals none of the fixed answers below, so finding it in r3 afterwards means the hook left
    // the register alone.
    const uint32_t keep = 0x12345678;
    const struct {
        std::vector<const char*> names;
        uint32_t r3;
    } groups[] = {
        {{"WPADInit", "WPADRegisterAllocator", "WPADDisconnect", "WPADSetCallbackByKPAD", "WPADSetSpeakerVolume",
          "KPADInit", "KPADInitEx", "KPADReset", "KPADSetPosParam", "KPADSetAccParam", "KPADEnableDPD",
          "KPADDisableDPD", "WPADSetAutoSleepTime", "WPADResetAutoSleepTimeCount"},
         keep},
        {{"WPADGetStatus"}, 3},
        {{"WPADSaveConfig"}, 1},
        {{"WPADGetSpeakerVolume"}, 64},
        {{"WPADGetDpdSensitivity"}, 3},
        {{"WPADSetSimpleSyncCallback", "WPADSetSamplingCallback", "WPADIsUsedCallbackByKPAD",
          "WPADIsSpeakerEnabled", "WPADCanSendStreamData", "WPADGetSensorBarPosition", "WPADGetRadioSensitivity",
          "WPADStartFastSimpleSync", "WPADStopSimpleSync", "KPADIsEnableAimingMode"},
         0},
        {{"WPADControlSpeaker", "WPADSendStreamData"}, minus1},
    };
    for (const auto& g : groups)
        for (const char* name : g.names) EXPECT_EQ(call(name, {keep, keep}).gpr[3], g.r3) << name;

    // The answer is in f1, not r3, so this call bypasses the helper. f1 starts as 1.0, or a hook
    // that does nothing would pass for one that answers 0.0.
    PPCContext ctx{};
    ctx.fpr[1] = 0x3FF0000000000000;  // 1.0
    (*slot("KPADGetSensorHeight"))(ctx);
    EXPECT_EQ(ctx.fpr[1], 0u) << "0.0 in f1";

    // The whole set: all 52 library slots lead to the runtime now (the
    // module's other slots are the game layer's and the OS's).
    int hooked = 0;
    // The list ends at an entry with a null name. SetUp has already run wpad_install, so a slot
    // still equal to its translated function was not replaced.
    for (const PPCHookEntry* h = g_ppc_module->hooks; h->name; ++h) {
        if (std::strncmp(h->name, "fk_", 3) == 0 || std::strncmp(h->name, "OS", 2) == 0) continue;
        EXPECT_NE(*h->slot, h->translated) << h->name;
        ++hooked;
    }
    EXPECT_EQ(hooked, 52);
}

}  // namespace
