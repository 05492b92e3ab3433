// The render loop. The window, the OpenGL context, input and presentation are
// not here yet: the loop executes the record stream the game thread hands over
// (so the game's back-pressure and draw-done interrupts work) and ends the
// process at the quit-after time.
#include <cstdio>

#include "frontend/video.h"
#include "frontend/video_reader.h"
#include "gx/gx.h"
#include "hw/hw.h"
#include "platform/platform.h"

void video_run(const char*) {
    const uint64_t start = pf_now_ns();
    const double quit_after = video_options().quit_after;
    uint32_t last_presented = video_retraces();
    for (;;) {
        if (quit_after > 0 && double(pf_now_ns() - start) / 1e9 > quit_after) break;
        video_read_turn(last_presented);
    }
    hw_run_locked(gx_report);
    std::fflush(stdout);
    pf_exit_now(0);
}
