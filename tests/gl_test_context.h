// A real OpenGL 4.5 core context for tests: SDL's offscreen video driver with
// Mesa's llvmpipe, so no display is needed. One context per test process.
#pragma once

#include <GL/glcorearb.h>

// Creates the window and context on first use and makes it current on the
// calling thread. Returns false (with the reason in *why) when it cannot.
bool test_gl_context(const char** why = nullptr);

// An entry point of the current context, or null.
void* test_gl_proc(const char* name);

template <class F>
F test_gl(const char* name) {
    return reinterpret_cast<F>(test_gl_proc(name));
}
