// What the demo title hands the runtime: its functions by guest address, the
// call slots the runtime may redirect, and its named addresses.
#include "demo/demo_guest.h"

// Gathers the demo's entry points into constant tables and returns them through one exported
// accessor. Each slot starts at the demo's own function and stays writable; guest code that calls
// through a slot, as demo_OSReport does, follows whatever pointer is there at that moment. kHooks
// pairs each slot's address with that same default function.
PPCFunc g_slot_OSLoadContext = demo_OSLoadContext;
// demo_OSYieldThread switches threads only when this call leaves r3 at 0, so a replacement must
// give 0 on the save and non-zero when the context resumes.
PPCFunc g_slot_OSSaveContext = demo_OSSaveContext;
PPCFunc g_slot_OSCreateThread = demo_OSCreateThread;
// Both demo_OSReport and demo_fk_write_console end here, so redirecting this one slot captures
// both; the default drops the text and sets r3 to 0.
PPCFunc g_slot_write_console = demo_write_console;
PPCFunc g_slot_PPCHalt = demo_PPCHalt;
PPCFunc g_slot_OSFatal = demo_OSFatal;
PPCFunc g_slot_OSReturnToMenu = demo_OSReturnToMenu;
PPCFunc g_slot_OSRestart = demo_OSRestart;
PPCFunc g_slot_OSShutdownSystem = demo_OSShutdownSystem;
// Return to menu, restart and shutdown all go through this slot, so replacing it changes all three
// unless their own slots are replaced first.
PPCFunc g_slot_OSReboot = demo_OSReboot;
PPCFunc g_slot_RealMode = demo_RealMode;
PPCFunc g_slot_fk_write_console = demo_fk_write_console;
PPCFunc g_slot_AIDHandler = demo_AIDHandler;
PPCFunc g_slot_RSOLinkListFixed = demo_RSOLinkListFixed;
PPCFunc g_slot_RSOUnLinkList = demo_RSOUnLinkList;
// A replacement takes over acknowledging the display interrupts and counting fields in
// DEMO_G_RETRACES, since demo_OSExternalHandler does neither itself.
PPCFunc g_slot_VIRetraceHandler = demo_VIRetraceHandler;
PPCFunc g_slot_KPADInit = demo_KPADInit;
PPCFunc g_slot_KPADRead = demo_KPADRead;
PPCFunc g_slot_KPADSetConnectCallback = demo_KPADSetConnectCallback;
PPCFunc g_slot_WPADSetConnectCallback = demo_WPADSetConnectCallback;
PPCFunc g_slot_WPADSetExtensionCallback = demo_WPADSetExtensionCallback;
PPCFunc g_slot_WPADProbe = demo_WPADProbe;
PPCFunc g_slot_WPADControlMotor = demo_WPADControlMotor;
PPCFunc g_slot_WPADEnableMotor = demo_WPADEnableMotor;
PPCFunc g_slot_fk_wii_controllers = demo_fk_wii_controllers;

namespace {

// The comma is part of the macro, so the list expands straight into the handwritten row after it.
#define DEMO_AS_ENTRY(id, name, size) {A_##id, 0, demo_##id},
// The main program's functions, then the relocatable module's, above them.
const PPCFunctionEntry kFunctions[] = {
    DEMO_FUNCTIONS(DEMO_AS_ENTRY)
    {DEMO_RSO_VIRTUAL + DEMO_RSO_GREET, 0, demo_rso_greet},
};
#undef DEMO_AS_ENTRY
// The extra 1 is the demo_rso_greet row; another handwritten row needs this sum raised too.
static_assert(sizeof kFunctions / sizeof kFunctions[0] == size_t(DemoFn::count) + 1);
static_assert(DEMO_TEXT_END <= DEMO_RSO_VIRTUAL);

// No count goes into kModule for this table, so the all-null row must stay last.
const PPCHookEntry kHooks[] = {
    {"OSLoadContext", nullptr, demo_OSLoadContext, &g_slot_OSLoadContext},
    {"OSSaveContext", nullptr, demo_OSSaveContext, &g_slot_OSSaveContext},
    {"OSCreateThread", nullptr, demo_OSCreateThread, &g_slot_OSCreateThread},
    {"__write_console", nullptr, demo_write_console, &g_slot_write_console},
    {"PPCHalt", nullptr, demo_PPCHalt, &g_slot_PPCHalt},
    {"OSFatal", nullptr, demo_OSFatal, &g_slot_OSFatal},
    {"OSReturnToMenu", nullptr, demo_OSReturnToMenu, &g_slot_OSReturnToMenu},
    {"OSRestart", nullptr, demo_OSRestart, &g_slot_OSRestart},
    {"OSShutdownSystem", nullptr, demo_OSShutdownSystem, &g_slot_OSShutdownSystem},
    {"__OSReboot", nullptr, demo_OSReboot, &g_slot_OSReboot},
    {"RealMode", nullptr, demo_RealMode, &g_slot_RealMode},
    {"fk_write_console", nullptr, demo_fk_write_console, &g_slot_fk_write_console},
    {"__AIDHandler", nullptr, demo_AIDHandler, &g_slot_AIDHandler},
    {"RSOLinkListFixed", nullptr, demo_RSOLinkListFixed, &g_slot_RSOLinkListFixed},
    {"RSOUnLinkList", nullptr, demo_RSOUnLinkList, &g_slot_RSOUnLinkList},
    {"__VIRetraceHandler", nullptr, demo_VIRetraceHandler, &g_slot_VIRetraceHandler},
    {"KPADInit", nullptr, demo_KPADInit, &g_slot_KPADInit},
    {"KPADRead", nullptr, demo_KPADRead, &g_slot_KPADRead},
    {"KPADSetConnectCallback", nullptr, demo_KPADSetConnectCallback, &g_slot_KPADSetConnectCallback},
    {"WPADSetConnectCallback", nullptr, demo_WPADSetConnectCallback, &g_slot_WPADSetConnectCallback},
    {"WPADSetExtensionCallback", nullptr, demo_WPADSetExtensionCallback, &g_slot_WPADSetExtensionCallback},
    {"WPADProbe", nullptr, demo_WPADProbe, &g_slot_WPADProbe},
    {"WPADControlMotor", nullptr, demo_WPADControlMotor, &g_slot_WPADControlMotor},
    {"WPADEnableMotor", nullptr, demo_WPADEnableMotor, &g_slot_WPADEnableMotor},
    {"fk_wii_controllers", nullptr, demo_fk_wii_controllers, &g_slot_fk_wii_controllers},
    {nullptr, nullptr, nullptr, nullptr},
};

#define DEMO_AS_SYMBOL(id, name, size) {name, A_##id, 0},
// Function names come from the same list as kFunctions, followed by data addresses; the null name
// marks the end.
const PPCSymbolEntry kSymbols[] = {
    DEMO_FUNCTIONS(DEMO_AS_SYMBOL)
    {"demo_strings", DEMO_RODATA, 0},
    {"demo_stages", DEMO_STAGES, 0},
    {"demo_vi_modes", DEMO_VI_MODES, 0},
    {"demo_textures", DEMO_TEXTURE_TABLE, 0},
    {"demo_thread_table", DEMO_SDATA, 0},
    {nullptr, 0, 0},
};
#undef DEMO_AS_SYMBOL

const PPCRsoEntry kModules[] = {{kDemoStrs[int(DemoStr::rso_name)], DEMO_RSO_VIRTUAL, DEMO_RSO_SIZE}};
// One element to match the single kModules row; adding a module means changing this size and the
// literal 1 in kModule.
uint32_t g_linked[1] = {0};

const PPCModule kModule = {
    kFunctions, sizeof kFunctions / sizeof kFunctions[0], kHooks, kSymbols, kModules, 1, g_linked,
};

}  // namespace

// C linkage keeps the exported name unmangled, and the result points to static storage that the
// caller must not free.
extern "C" PPC_EXPORT const PPCModule* ppc_module() { return &kModule; }
