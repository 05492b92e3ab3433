// The description of an SDL virtual gamepad with every standard button and
// axis; a known vendor and product give it that pad's type and labels.
#pragma once

#include <SDL3/SDL_joystick.h>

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
