// The OpenGL function table.
#include "frontend/video_gl.h"

#include "runtime/core.h"

// Defines the function pointers and fills them by expanding the lists of video_gl.h, so a function
// added there needs no change here. Every pointer starts out null, and video_gl_load has to run
// before the first OpenGL call.
#define VIDEO_GL_DEFINE(type, name) type name = nullptr;
VIDEO_GL_FUNCTIONS(VIDEO_GL_DEFINE)
VIDEO_GL_OPTIONAL(VIDEO_GL_DEFINE)
#undef VIDEO_GL_DEFINE

int video_gl_load(void* (*lookup)(const char* name)) {
    // A miss is counted and the loading goes on, so one run logs all the missing functions instead
    // of just the first.
    int missing = 0;
#define VIDEO_GL_LOAD(type, name)                          \
    name = reinterpret_cast<type>(lookup(#name));          \
    if (!name) {                                           \
        rt_log("video: no %s", #name);                     \
        ++missing;                                         \
    }
    // Only this list feeds the count; a null among the optional functions leaves the result
    // unchanged.
    VIDEO_GL_FUNCTIONS(VIDEO_GL_LOAD)
#undef VIDEO_GL_LOAD
#define VIDEO_GL_LOAD_OPTIONAL(type, name) name = reinterpret_cast<type>(lookup(#name));
    VIDEO_GL_OPTIONAL(VIDEO_GL_LOAD_OPTIONAL)
#undef VIDEO_GL_LOAD_OPTIONAL
    return missing;
}

// Callers get past this only with every required pointer set, so they need no null checks for
// those.
void video_gl_require(void* (*lookup)(const char* name)) {
    if (video_gl_load(lookup) > 0) rt_die("video: OpenGL functions missing");
}
