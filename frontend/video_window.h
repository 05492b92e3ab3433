// Start-up of the render loop before the renderer's objects: SDL, the window,
// its OpenGL 4.5 context (a debug context under TOVRIK_GLDEBUG), the function
// table and the debug output. Render thread only; each failure is fatal.
#pragma once

void video_open_window(const char* title);

// The window the front end shows and the menu switches to full screen; set by
// video_open_window (or a test's own window).
struct SDL_Window;
SDL_Window* video_window();
void video_use_window(SDL_Window* window);

// One event of the pump: the fixed hotkeys, the overlay's toggles and the menu,
// gamepads plugged in or out. True for SDL's quit event.
union SDL_Event;
bool video_event(const SDL_Event& event);

// Synchronous debug output through gl_debug, which logs every message above
// notification severity as "gl: ..." ("gl: error: ..." for errors).
void video_gl_debug_on();
