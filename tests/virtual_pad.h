// The description of an SDL virtual gamepad with every standard button and
// axis; a known vendor and product give it that pad's type and labels.
#pragma once

#include <SDL3/SDL.h>

#include <vector>

#include "frontend/video_input.h"

inline SDL_VirtualJoystickDesc virtual_pad_desc(const char* name, uint16_t vendor = 0, uint16_t product = 0) {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.vendor_id = vendor;
    desc.product_id = product;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = name;
    return desc;
}

struct Rumble {
    uint16_t low, high;
};

// A virtual gamepad, attached (the runtime opens it on the added event).
class Plugged {
public:
    Plugged(const char* name, uint16_t vendor = 0, uint16_t product = 0) {
        SDL_VirtualJoystickDesc desc = virtual_pad_desc(name, vendor, product);
        desc.userdata = this;
        desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
            static_cast<Plugged*>(self)->rumbles.push_back({low, high});
            return true;
        };
        id = SDL_AttachVirtualJoystick(&desc);
    }
    ~Plugged() { unplug(); }
    void unplug() {
        if (id) SDL_DetachVirtualJoystick(id);
        id = 0;
    }
    // Through the joystick the input mapping opened: a second opening of our
    // own would make SDL announce the pad again.
    void button(SDL_GamepadButton b, bool down) {
        SDL_SetJoystickVirtualButton(SDL_GetJoystickFromID(id), b, down);
        SDL_UpdateJoysticks();
    }
    void axis(SDL_GamepadAxis a, int16_t v) {
        SDL_SetJoystickVirtualAxis(SDL_GetJoystickFromID(id), a, v);
        SDL_UpdateJoysticks();
    }
    SDL_JoystickID id = 0;
    std::vector<Rumble> rumbles;
};

// Hands the queued gamepad events to the input mapping, as the render loop does.
inline void virtual_pad_events() {
    SDL_UpdateJoysticks();
    SDL_PumpEvents();
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_EVENT_GAMEPAD_ADDED || e.type == SDL_EVENT_GAMEPAD_REMOVED) pad_device_event(e);
}
