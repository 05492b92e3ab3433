// A dialog for the player, through SDL; standard error when there is no display.
#include <SDL3/SDL.h>

#include <cstdio>

#include "platform/platform.h"

void pf_message_box(const char* title, const char* text) {
    if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title, text, nullptr)) return;
    std::fprintf(stderr, "%s: %s\n", title, text);
}
