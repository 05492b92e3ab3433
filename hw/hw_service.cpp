// The console's timed services, as an idle console answers them: no device
// has a timed event or an interrupt cause yet, and the video interface runs
// at the NTSC default field rate.
#include "hw/hw.h"
#include "platform/platform.h"

int64_t hw_vi_field_period() { return 16683333; }

void hw_vi_retrace() {}

// The video interface keeps no timing registers yet, so there is nothing to preset.
void hw_vi_preset(bool) {}

int64_t hw_tick() { return pf_now_ns() + 100000000; }

bool hw_external_pending() { return false; }

void hw_cpu_idle() {}
