// The Wii Remote library calling back into the game: completions queued by
// the hooks, connection announcements once a registration is old enough (with
// real SDL virtual gamepads for a Classic Controller game), and the retrace
// hook that delivers after the game's own handler.
#include <memory>

#include "frontend/video.h"
#include "frontend/video_pad_update.h"
#include "platform/platform.h"
#include "tests/virtual_pad.h"
#include "tests/wpad_support.h"

namespace {

using Calls = std::vector<CallbackCall>;

// Any hook that delivers.
void deliver() { WpadTest::call("WPADProbe", {0, 0}); }

// Each of the ten requests returns 0, even the two that find the queue full, so a caller can't
// tell from the result that its completion was lost. The first eight are kept in call order, which
// gives A, B, A, B and so on, each with channel 0 and result 0.
TEST_F(WpadTest, CompletionsWaitForTheNextDeliveryEightAtMost) {
    for (int i = 0; i < 10; ++i) EXPECT_EQ(result("WPADControlDpd", {0, 1, i % 2 ? kDoneB : kDoneA}), 0);
    EXPECT_EQ(callbacks(), Calls{}) << "nothing is called from the hook that queues";
    call("WPADGetInfoAsync", {0, kBuf, kDoneB});  // a ninth: dropped
    deliver();
    Calls want;
    for (int i = 0; i < 8; ++i) want.push_back({i % 2 ? kDoneB : kDoneA, 0, 0});
    EXPECT_EQ(callbacks(), want);
    deliver();
    EXPECT_EQ(callbacks(), Calls{});

    // Failed requests queue nothing; a channel's completion names it.
    call("WPADControlDpd", {2, 1, kDoneA});
    // Channel 2 has no controller at this point, so both requests fail and leave the queue empty.
    // The channels published below include 3, whose completion must carry 3 as its first argument.
    call("WPADGetInfoAsync", {2, kBuf, kDoneA});
    game(Game::classic);
    publish(PadState{}, {{0, kPlugged}, {3, kPlugged}});
    call("WPADGetInfoAsync", {3, kBuf, kDoneB});
    call("WPADControlDpd", {3, 0, 0});  // no callback given
    deliver();
    EXPECT_EQ(callbacks(), (Calls{{kDoneB, 3, 0}}));
}

TEST_F(WpadTest, ACompletionThatQueuesAnotherGetsItAtTheNextDelivery) {
    // kDoneAgain is guest code that queues a kDoneA completion of its own and then probes. A
    // delivery must therefore not nest, and must leave what its callbacks queue for the next one.
    call("WPADControlDpd", {0, 1, kDoneAgain});
    deliver();
    // Its own probe did not deliver again inside the first delivery.
    EXPECT_EQ(callbacks(), (Calls{{kDoneAgain, 0, 0}}));
    deliver();
    EXPECT_EQ(callbacks(), (Calls{{kDoneA, 0, 0}}));
    EXPECT_EQ(result("WPADIsDpdEnabled", {0}), 1);
}

TEST_F(WpadTest, EveryDeliveringHookDelivers) {
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> hooks = {
        {"WPADProbe", {0, 0}},          {"KPADRead", {0, kBuf, 1}},     {"KPADReadEx", {0, kBuf, 1, 0}},
        {"WPADRead", {0, kBuf}},        {"WPADGetLatestIndexInBuf", {0}}, {"kpad_wpad_status", {0, kBuf, 0}},
    };
    for (const auto& [name, args] : hooks) {
        call("WPADControlDpd", {0, 1, kDoneA});
        // The hook is called straight through its slot with a context built by hand: arguments go
        // in from r3 up, and r1 must point at a usable guest stack because the delivered callbacks
        // run on it.
        PPCContext ctx{};
        ctx.gpr[1] = kStack;
        for (size_t i = 0; i < args.size(); ++i) ctx.gpr[3 + i] = args[i];
        (*slot(name))(ctx);
        EXPECT_EQ(callbacks(), (Calls{{kDoneA, 0, 0}})) << name;
    }
    // The others leave it queued.
    call("WPADControlDpd", {0, 1, kDoneB});
    call("WPADGetStatus");
    call("WPADGetInfo", {0, kBuf});
    EXPECT_EQ(callbacks(), Calls{});
    deliver();
    EXPECT_EQ(callbacks(), (Calls{{kDoneB, 0, 0}}));
}

TEST_F(WpadTest, TheRetraceRunsTheGamesHandlerThenDeliversWithTheContextFromBefore) {
    call("WPADControlDpd", {0, 1, kDoneA});
    // The game's handler here changes r1 and r5. The hook has to keep the registers it was entered
    // with for the callbacks, yet hand back the handler's values, so the two sets must not be
    // mixed.
    PPCContext ctx{};
    ctx.gpr[1] = kStack;
    (*slot("__VIRetraceHandler"))(ctx);
    EXPECT_EQ(mem_r32(kRetraceCalls), 1u);
    EXPECT_EQ(ctx.gpr[1], 0x80E00000u) << "the handler's own changes stay";
    EXPECT_EQ(ctx.gpr[5], 0x7E7u);
    EXPECT_EQ(callbacks(), (Calls{{kDoneA, 0, 0}}));  // on r1 from before the handler
}

// Registers all three callbacks on every channel; returns the previous ones.
std::vector<uint32_t> register_all(uint32_t kpad = kKpadConnect) {
    // Each setter returns the callback it replaced in r3. The list runs channel by channel in the
    // order KPAD, WPAD, extension, so four channels give twelve entries.
    std::vector<uint32_t> previous;
    for (uint32_t c = 0; c < 4; ++c) {
        previous.push_back(WpadTest::call("KPADSetConnectCallback", {c, kpad}).gpr[3]);
        previous.push_back(WpadTest::call("WPADSetConnectCallback", {c, kWpadConnect}).gpr[3]);
        previous.push_back(WpadTest::call("WPADSetExtensionCallback", {c, kExtension}).gpr[3]);
    }
    return previous;
}

// Runs one delivery and returns what it logged. The guest calls it made are read separately
// through callbacks(), which also empties their record.
std::string delivered() {
    testing::internal::CaptureStderr();
    deliver();
    return testing::internal::GetCapturedStderr();
}

TEST_F(WpadTest, ANunchukGameAnnouncesChannelOneOnceTheRegistrationIsOld) {
    game(Game::nunchuk);
    // The clock is put ahead before registering and set back afterwards, so the registration can't
    // count as old. The later step of 2 carries it past the limit.
    shift_time_base(1);
    EXPECT_EQ(register_all(), std::vector<uint32_t>(12, 0));
    for (const char* name : {"KPADSetConnectCallback", "WPADSetConnectCallback", "WPADSetExtensionCallback"})
        EXPECT_EQ(result(name, {4, kDoneA}), 0) << name << ": no channel 5";
    // A registration younger than 0.2 s of time base waits.
    shift_time_base(-1);
    EXPECT_EQ(delivered(), "");
    EXPECT_EQ(callbacks(), Calls{});
    shift_time_base(2);
    EXPECT_EQ(delivered(), "wpad: channel 1 connected, a Nunchuk attached\n");
    // The WPAD callback comes first although KPAD's was registered before it. Connect callbacks
    // get the channel and 0; the extension callback gets the channel and the kind attached, 1 for
    // a Nunchuk.
    EXPECT_EQ(callbacks(), (Calls{{kWpadConnect, 0, 0}, {kKpadConnect, 0, 0}, {kExtension, 0, 1}}));
    // Once per registration; the same callback again is no new one.
    EXPECT_EQ(delivered(), "");
    EXPECT_EQ(register_all(), (std::vector<uint32_t>{kKpadConnect, kWpadConnect, kExtension, kKpadConnect,
                                                     kWpadConnect, kExtension, kKpadConnect, kWpadConnect,
                                                     kExtension, kKpadConnect, kWpadConnect, kExtension}));
    shift_time_base(1);
    EXPECT_EQ(delivered(), "");
    // A different one is announced again.
    EXPECT_EQ(result("KPADSetConnectCallback", {0, kDoneA}), int32_t(kKpadConnect));
    // Only the KPAD callback of channel 1 changed, yet all three of that channel's callbacks are
    // called again: an announcement covers the whole channel.
    shift_time_base(1);
    EXPECT_EQ(delivered(), "wpad: channel 1 connected, a Nunchuk attached\n");
    EXPECT_EQ(callbacks(), (Calls{{kWpadConnect, 0, 0}, {kDoneA, 0, 0}, {kExtension, 0, 1}}));
    // Taking the callback away stops the announcements of that slot.
    call("KPADSetConnectCallback", {0, 0});
    // Clearing the slot first makes the same WPAD callback count as a new registration. Setting it
    // again directly would announce nothing, as shown above.
    call("WPADSetConnectCallback", {0, 0});
    call("WPADSetConnectCallback", {0, kWpadConnect});
    shift_time_base(1);
    EXPECT_EQ(delivered(), "wpad: channel 1 connected, a Nunchuk attached\n");
    EXPECT_EQ(callbacks(), (Calls{{kWpadConnect, 0, 0}, {kExtension, 0, 1}}));
}

TEST_F(WpadTest, APlainRemoteGameNeverHearsOfConnections) {
    register_all();
    for (int i = 0; i < 3; ++i) {
        shift_time_base(1);
        EXPECT_EQ(delivered(), "");
    }
    call("WPADControlDpd", {0, 1, kDoneA});
    EXPECT_EQ(delivered(), "");
    EXPECT_EQ(callbacks(), (Calls{{kDoneA, 0, 0}})) << "completions still come";
}

// Drives the hooks from attached SDL pads instead of published test states. A change travels in a
// fixed order: events() lets the input mapping open or drop the pad, pass() updates the channels,
// and the next delivery announces the difference.
class WpadGamepads : public WpadTest {
protected:
    static void SetUpTestSuite() {
        WpadTest::SetUpTestSuite();
        // The driver hint has to be set before SDL_Init, which picks the video driver; offscreen
        // needs no display.
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD)) << SDL_GetError();
        VideoOptions o;
        o.input = 0;  // Auto: channel 1 has the keyboard as well
        video_configure(o);
        bindings.clear();
    }
    void TearDown() override {
        // Destroying the pads detaches them, and the removal events are then handled here so that
        // the input mapping doesn't carry them into the next test.
        pads.clear();
        events();
        WpadTest::TearDown();
    }
    std::string events() {
        testing::internal::CaptureStderr();
        virtual_pad_events();
        return testing::internal::GetCapturedStderr();
    }
    // One pass of the front end's input update.
    void pass() {
        // No key is ever down, so the keyboard makes channel 1 present without pressing anything.
        static bool keys[SDL_SCANCODE_COUNT] = {};
        PadInput in;
        in.keys = keys;
        in.key_count = SDL_SCANCODE_COUNT;
        in.now_ns = pf_now_ns();
        pad_pass(in);
    }
    // Held by pointer because each Plugged gives SDL its own address for the rumble callback;
    // moving the object when the vector grows would leave that address stale.
    std::vector<std::unique_ptr<Plugged>> pads;
};

TEST_F(WpadGamepads, AClassicGameAnnouncesPluggedPadsAndTheirUnplugging) {
    game(Game::classic);
    pads.push_back(std::make_unique<Plugged>("first"));
    pads.push_back(std::make_unique<Plugged>("second"));
    events();
    pass();
    register_all();
    shift_time_base(1);
    EXPECT_EQ(delivered(),
              "wpad: channel 1 connected, a Classic Controller attached\n"
              "wpad: channel 2 connected, a Classic Controller attached\n");
    EXPECT_EQ(callbacks(), (Calls{{kWpadConnect, 0, 0}, {kKpadConnect, 0, 0}, {kExtension, 0, 2},
                                  {kWpadConnect, 1, 0}, {kKpadConnect, 1, 0}, {kExtension, 1, 2}}));
    for (uint32_t c : {0u, 1u}) {
        // Refilled for each channel, so the type left by the previous probe can't pass for this
        // one's.
        fill_buffer();
        EXPECT_EQ(result("WPADProbe", {c, kBuf}), 0);
        EXPECT_EQ(mem_r32(kBuf), 2u) << c;
    }
    EXPECT_EQ(result("WPADProbe", {2, kBuf}), -1);

    // The second gamepad's buttons reach its channel's Classic Controller.
    pads[1]->button(SDL_GAMEPAD_BUTTON_EAST, true);
    // The button press only reaches SDL's joystick state; KPADRead sees it after this pass.
    pass();
    ASSERT_EQ(result("KPADRead", {1, kBuf, 1}), 1);
    EXPECT_EQ(mem_r32(kBuf + 0x60), uint32_t(CC_A));

    pads[1]->unplug();
    events();
    pass();
    // A disconnection passes -1 to both connect callbacks and doesn't call the extension callback.
    // It needs no clock step, since the registration is already old.
    EXPECT_EQ(delivered(), "wpad: channel 2 disconnected\n");
    EXPECT_EQ(callbacks(), (Calls{{kWpadConnect, 1, minus1}, {kKpadConnect, 1, minus1}}));
    EXPECT_EQ(result("WPADProbe", {1, kBuf}), -1);
    EXPECT_EQ(delivered(), "");

    // The new pad takes the channel that was freed, and is announced without registering again.
    pads.push_back(std::make_unique<Plugged>("third"));
    events();
    pass();
    EXPECT_EQ(delivered(), "wpad: channel 2 connected, a Classic Controller attached\n");
    EXPECT_EQ(callbacks(), (Calls{{kWpadConnect, 1, 0}, {kKpadConnect, 1, 0}, {kExtension, 1, 2}}));
}

TEST_F(WpadGamepads, AChannelEmptyAtItsFirstLookIsAnnouncedWhenAPadArrives) {
    game(Game::classic);
    // With no gamepad attached, the keyboard alone makes channel 1 a connected Classic Controller.
    pass();
    register_all();
    shift_time_base(1);
    EXPECT_EQ(delivered(), "wpad: channel 1 connected, a Classic Controller attached\n");
    EXPECT_EQ(callbacks(), (Calls{{kWpadConnect, 0, 0}, {kKpadConnect, 0, 0}, {kExtension, 0, 2}}))
        << "the empty channels are marked silently";
    // The first pad joins the keyboard on channel 1: nothing changes there.
    pads.push_back(std::make_unique<Plugged>("late"));
    events();
    pass();
    EXPECT_EQ(delivered(), "");
    // Channel 1 already has a pad, so this one goes to channel 2. That channel was marked empty at
    // the first delivery, and the change from that mark triggers the announcement.
    pads.push_back(std::make_unique<Plugged>("later"));
    events();
    pass();
    EXPECT_EQ(delivered(), "wpad: channel 2 connected, a Classic Controller attached\n");
    EXPECT_EQ(callbacks(), (Calls{{kWpadConnect, 1, 0}, {kKpadConnect, 1, 0}, {kExtension, 1, 2}}));
}

}  // namespace
