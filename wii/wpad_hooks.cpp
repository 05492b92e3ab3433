// The game's WPAD and KPAD functions, replaced by host hooks. Arguments come
// in r3 to r6, results go to r3 (f1 for the sensor height); r3 channels count
// from 0.
#include "runtime/core.h"
#include "runtime/os.h"
#include "wii/wpad_internal.h"

namespace {

// Answers the game's controller library calls from g_wpad and the front end's state instead of
// running the game's own code. wpad_install() puts the hooks in place; each then reads its
// arguments from the guest registers and leaves its result there. Calls back into the game go
// through wpad_deliver(), which runs after each retrace and at the start of the polling hooks. It
// works on copies of the context, so a hook's arguments are still intact afterwards. Since r3 is
// both first argument and result, a hook that needs the channel later saves it first.
PPCFunc g_orig_retrace = nullptr;

void ret(PPCContext& ctx, int32_t v) { ctx.gpr[3] = uint32_t(v); }

// Stores the word in the guest's big-endian order whatever the host's own order is.
void put_word(uint32_t address, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    wpad_copy_out(address, b, 4);
}

// Leaves r3 as the caller set it, for functions whose result is not provided.
void hle_nothing(PPCContext&) {}
void hle_zero(PPCContext& ctx) { ret(ctx, 0); }
void hle_no(PPCContext& ctx) { ret(ctx, -1); }
void hle_WPADGetStatus(PPCContext& ctx) { ret(ctx, 3); }
void hle_WPADSaveConfig(PPCContext& ctx) { ret(ctx, 1); }
void hle_WPADGetSpeakerVolume(PPCContext& ctx) { ret(ctx, 64); }
void hle_WPADGetDpdSensitivity(PPCContext& ctx) { ret(ctx, 3); }

// Changes no rumble itself; the switch is looked at when the next motor command arrives.
void hle_WPADEnableMotor(PPCContext& ctx) { g_wpad.motor_enabled = ctx.gpr[3] != 0; }
void hle_WPADIsMotorEnabled(PPCContext& ctx) { ret(ctx, g_wpad.motor_enabled); }

void hle_WPADControlMotor(PPCContext& ctx) {
    const uint32_t channel = ctx.gpr[3], command = ctx.gpr[4];
    // Logs only the first such command, even if the motor is disabled at that time.
    if (command == 1 && !g_wpad.motor_logged) {
        g_wpad.motor_logged = true;
        rt_log("wpad: the motor first on (channel %u)", channel + 1);
    }
    // Any command other than 1 turns the rumble off, and so does command 1 while the motor is
    // disabled.
    video_set_rumble(int(channel), g_wpad.motor_enabled && command == 1);
}

enum class Slot { kpad_connect, wpad_connect, extension };

// A callback slot of channel r3 takes r4; the previous one is the result. A
// new connect callback is announced again once it is old enough.
void set_callback(PPCContext& ctx, Slot which) {
    const uint32_t channel = ctx.gpr[3], callback = ctx.gpr[4];
    if (channel > 3) return ret(ctx, 0);
    WpadChannel& ch = g_wpad.chans[channel];
    uint32_t& slot = which == Slot::kpad_connect   ? ch.kpad_connect
                     : which == Slot::wpad_connect ? ch.wpad_connect
                                                   : ch.extension;
    // Taken before the slot is overwritten, because the game gets it back as the result.
    const uint32_t old = slot;
    slot = callback;
    // Setting the same callback again, clearing it or changing the extension callback does not
    // restart the wait in wpad_deliver().
    if (which != Slot::extension && callback && callback != old) {
        ch.registered = os_tb_now();
        ch.announced = false;
    }
    ctx.gpr[3] = old;
}
void hle_KPADSetConnectCallback(PPCContext& ctx) { set_callback(ctx, Slot::kpad_connect); }
void hle_WPADSetConnectCallback(PPCContext& ctx) { set_callback(ctx, Slot::wpad_connect); }
void hle_WPADSetExtensionCallback(PPCContext& ctx) { set_callback(ctx, Slot::extension); }

void hle_VIRetraceHandler(PPCContext& ctx) {
    // The original handler may change the registers, so the callbacks get the context as it was on
    // entry.
    const PPCContext before = ctx;
    if (g_orig_retrace) g_orig_retrace(ctx);
    wpad_deliver(before);
}

void hle_WPADGetInfo(PPCContext& ctx) {
    const uint32_t channel = ctx.gpr[3];
    // An unconnected channel gets -1 and its record at r4 is not written.
    if (!wpad_connected(channel)) return ret(ctx, -1);
    wpad_write_info(channel, ctx.gpr[4]);
    ret(ctx, 0);
}

// Fills the record at once and only queues the callback in r5, which runs at a later delivery. On
// failure the game gets -1 and no callback.
void hle_WPADGetInfoAsync(PPCContext& ctx) {
    const uint32_t channel = ctx.gpr[3];
    // Replaces r3 with the result, which is why the channel was saved above.
    hle_WPADGetInfo(ctx);
    if (ctx.gpr[3] == 0) wpad_queue_done(ctx.gpr[5], channel, 0);
}

void hle_WPADProbe(PPCContext& ctx) {
    wpad_deliver(ctx);
    const uint32_t channel = ctx.gpr[3];
    // The type is stored for an unconnected channel too, as WPAD_DEV_NONE; a null r4 means the
    // game does not want it.
    if (ctx.gpr[4]) put_word(ctx.gpr[4], wpad_device_type(channel));
    ret(ctx, wpad_connected(channel) ? 0 : -1);
}

void hle_KPADRead(PPCContext& ctx) {
    // Delivering first lets the game hear of a connection change before it sees the new state.
    wpad_deliver(ctx);
    ctx.gpr[3] = wpad_kpad_read(ctx.gpr[3], ctx.gpr[4], ctx.gpr[5]);
}

void hle_KPADReadEx(PPCContext& ctx) {
    hle_KPADRead(ctx);
    // r3 now holds the count read. One record gives 0 in the word at r6, none gives -1, and the
    // count stays the result.
    if (ctx.gpr[6]) put_word(ctx.gpr[6], ctx.gpr[3] ? 0 : uint32_t(-1));
}

void hle_KPADGetSensorHeight(PPCContext& ctx) { ctx.fpr[1] = 0; }  // +0.0

void hle_WPADRead(PPCContext& ctx) {
    wpad_deliver(ctx);
    const uint32_t channel = ctx.gpr[3];
    if (channel <= 3 && ctx.gpr[4]) wpad_write_status(channel, ctx.gpr[4]);
}

void hle_WPADSetAutoSamplingBuf(PPCContext& ctx) {
    const uint32_t channel = ctx.gpr[3];
    if (channel > 3) return;
    // Only remembered here; hle_WPADGetLatestIndexInBuf() fills the buffer when the game asks. A
    // zero address or length turns that off.
    g_wpad.chans[channel].ring = ctx.gpr[4];
    g_wpad.chans[channel].ring_length = ctx.gpr[5];
}

void hle_WPADGetDataFormat(PPCContext& ctx) {
    const uint32_t channel = ctx.gpr[3];
    // A format set by the game wins; -1 means none was set and the device's default is reported.
    if (channel <= 3 && g_wpad.chans[channel].format >= 0) return ret(ctx, g_wpad.chans[channel].format);
    ctx.gpr[3] = wpad_default_format(channel);
}

void hle_WPADSetDataFormat(PPCContext& ctx) {
    const uint32_t channel = ctx.gpr[3];
    // Kept even when the channel is not connected, although the result is then -1. A value with
    // the top bit set turns negative and so reads as none.
    if (channel <= 3) g_wpad.chans[channel].format = int32_t(ctx.gpr[4]);
    ret(ctx, wpad_connected(channel) ? 0 : -1);
}

void hle_WPADControlDpd(PPCContext& ctx) {
    const uint32_t channel = ctx.gpr[3];
    if (!wpad_connected(channel)) return ret(ctx, -1);
    g_wpad.chans[channel].dpd_on = ctx.gpr[4] != 0;
    // Queued instead of called, so the game's callback runs only after this function has returned.
    // A null callback is not queued.
    wpad_queue_done(ctx.gpr[5], channel, 0);
    ret(ctx, 0);
}

void hle_WPADIsDpdEnabled(PPCContext& ctx) {
    const uint32_t channel = ctx.gpr[3];
    // The range test must come first, as it guards the array index; a channel past 3 reports 0.
    ret(ctx, channel <= 3 && g_wpad.chans[channel].dpd_on);
}

// The same bytes serve whatever the channel; only the address in r5 is looked at.
void hle_WPADGetAccGravityUnit(PPCContext& ctx) {
    static const uint8_t k_units[6] = {0, 104, 0, 104, 0, 104};
    if (ctx.gpr[5]) wpad_copy_out(ctx.gpr[5], k_units, sizeof k_units);
}

void hle_WPADGetLatestIndexInBuf(PPCContext& ctx) {
    wpad_deliver(ctx);
    const uint32_t channel = ctx.gpr[3];
    if (channel <= 3 && g_wpad.chans[channel].ring && g_wpad.chans[channel].ring_length)
        wpad_write_status(channel, g_wpad.chans[channel].ring);
    ret(ctx, 0);
}

// 16 statuses of the channel's device type into the buffer r4, when the game
// asks for that type (r5); the buffer is the result.
void hle_kpad_wpad_status(PPCContext& ctx) {
    wpad_deliver(ctx);
    const uint32_t channel = ctx.gpr[3], buffer = ctx.gpr[4], type = ctx.gpr[5];
    // On a mismatch the buffer keeps its old contents, yet its address is still the result.
    if (wpad_connected(channel) && type == wpad_attached(channel)) {
        const std::vector<uint8_t> one = wpad_raw_status(channel);
        std::vector<uint8_t> all;
        // The copies are identical: a 42-byte status fills 16 * 42 = 672 bytes, so the buffer must
        // hold that many.
        for (int i = 0; i < 16; ++i) all.insert(all.end(), one.begin(), one.end());
        wpad_copy_out(buffer, all.data(), all.size());
    }
    ctx.gpr[3] = buffer;
}

struct Hook {
    const char* name;
    PPCFunc function;
};

// The names are those handed to ppc_hook(). The retrace handler is hooked apart because its
// original must be kept and called.
const Hook k_hooks[] = {
    {"WPADInit", hle_nothing},
    {"WPADRegisterAllocator", hle_nothing},
    {"WPADDisconnect", hle_nothing},
    {"WPADSetCallbackByKPAD", hle_nothing},
    {"WPADSetSpeakerVolume", hle_nothing},
    {"KPADInit", hle_nothing},
    {"KPADInitEx", hle_nothing},
    {"KPADReset", hle_nothing},
    {"KPADSetPosParam", hle_nothing},
    {"KPADSetAccParam", hle_nothing},
    {"KPADEnableDPD", hle_nothing},
    {"KPADDisableDPD", hle_nothing},
    {"WPADSetAutoSleepTime", hle_nothing},
    {"WPADResetAutoSleepTimeCount", hle_nothing},
    {"WPADGetStatus", hle_WPADGetStatus},
    {"WPADSaveConfig", hle_WPADSaveConfig},
    {"WPADGetSpeakerVolume", hle_WPADGetSpeakerVolume},
    {"WPADEnableMotor", hle_WPADEnableMotor},
    {"WPADIsMotorEnabled", hle_WPADIsMotorEnabled},
    {"WPADControlMotor", hle_WPADControlMotor},
    {"KPADSetConnectCallback", hle_KPADSetConnectCallback},
    {"WPADSetConnectCallback", hle_WPADSetConnectCallback},
    {"WPADSetExtensionCallback", hle_WPADSetExtensionCallback},
    {"WPADSetSimpleSyncCallback", hle_zero},
    {"WPADSetSamplingCallback", hle_zero},
    {"WPADIsUsedCallbackByKPAD", hle_zero},
    {"WPADIsSpeakerEnabled", hle_zero},
    {"WPADCanSendStreamData", hle_zero},
    {"WPADGetSensorBarPosition", hle_zero},
    {"WPADGetRadioSensitivity", hle_zero},
    {"WPADStartFastSimpleSync", hle_zero},
    {"WPADStopSimpleSync", hle_zero},
    {"KPADIsEnableAimingMode", hle_zero},
    {"WPADControlSpeaker", hle_no},
    {"WPADSendStreamData", hle_no},
    {"WPADGetInfo", hle_WPADGetInfo},
    {"WPADGetInfoAsync", hle_WPADGetInfoAsync},
    {"WPADProbe", hle_WPADProbe},
    {"KPADRead", hle_KPADRead},
    {"KPADReadEx", hle_KPADReadEx},
    {"KPADGetSensorHeight", hle_KPADGetSensorHeight},
    {"WPADRead", hle_WPADRead},
    {"WPADSetAutoSamplingBuf", hle_WPADSetAutoSamplingBuf},
    {"WPADGetDataFormat", hle_WPADGetDataFormat},
    {"WPADSetDataFormat", hle_WPADSetDataFormat},
    {"WPADControlDpd", hle_WPADControlDpd},
    {"WPADIsDpdEnabled", hle_WPADIsDpdEnabled},
    {"WPADGetDpdSensitivity", hle_WPADGetDpdSensitivity},
    {"WPADGetAccGravityUnit", hle_WPADGetAccGravityUnit},
    {"WPADGetLatestIndexInBuf", hle_WPADGetLatestIndexInBuf},
    {"kpad_wpad_status", hle_kpad_wpad_status},
};
// Adding or removing an entry means changing this number, and the total of 52 given in wpad.h.
static_assert(sizeof k_hooks / sizeof k_hooks[0] == 51, "with the retrace handler, 52 functions");

}  // namespace

void wpad_install() {
    // The state is reset before the first hook that uses it goes in.
    wpad_reset();
    // A game may lack any of them; each is hooked when present.
    for (const Hook& h : k_hooks) ppc_hook(h.name, h.function);
    g_orig_retrace = ppc_hook("__VIRetraceHandler", hle_VIRetraceHandler);
}
