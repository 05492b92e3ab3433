// A dialog for the player; standard error when there is no display to show it on.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "platform/windows/pf_windows.h"

namespace {

// The video driver asked to draw nowhere: a dialog would wait for a click nobody can give.
bool headless() {
    const char* driver = pf_getenv("SDL_VIDEO_DRIVER");
    return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

}  // namespace

void pf_message_box(const char* title, const char* text) {
    if (!headless() &&
        MessageBoxW(nullptr, pf_win_wide(text).c_str(), pf_win_wide(title).c_str(), MB_OK | MB_ICONINFORMATION) != 0)
        return;
    std::fprintf(stderr, "%s: %s\n", title, text);
}
