// Start-up of the render loop before the renderer's objects: SDL, the window,
// its OpenGL 4.5 context (a debug context under TOVRIK_GLDEBUG), the function
// table and the debug output. Render thread only; each failure is fatal.
#pragma once

void video_open_window(const char* title);

// Synchronous debug output through gl_debug, which logs every message above
// notification severity as "gl: ..." ("gl: error: ..." for errors).
void video_gl_debug_on();
