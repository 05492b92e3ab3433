/*
 * Builds a hidden SDL window with an OpenGL 4.5 core context on the first call and keeps the
 * outcome in two statics. Later calls report that same success or error text and never try again.
 * Entry points are looked up through SDL, so the context has to be made first.
 */
#include "tests/gl_test_context.h"

#include <SDL3/SDL.h>

#include <cstdlib>

#include "platform/platform.h"
#include "tests/test_support.h"

bool test_gl_context(const char** why) {
    static const char* failure = nullptr;
    static bool made = false;
    if (!made && !failure) {
        // Never a visible window on a desktop: offscreen, or a hidden window.
        pf_setenv("SDL_VIDEO_DRIVER", test_video_driver());
        if (!SDL_Init(SDL_INIT_VIDEO)) {
            failure = SDL_GetError();
        } else {
            // SDL reads these attributes while it creates the window and the context, so they have
            // to be set before both.
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
            SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
            SDL_Window* w = SDL_CreateWindow("test", 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
            SDL_GLContext c = w ? SDL_GL_CreateContext(w) : nullptr;
            if (!c || !SDL_GL_MakeCurrent(w, c))
                failure = SDL_GetError();
            else
                made = true;
        }
    }
    if (why) *why = failure;
    return made;
}

void* test_gl_proc(const char* name) {
    return reinterpret_cast<void*>(SDL_GL_GetProcAddress(name));
}
