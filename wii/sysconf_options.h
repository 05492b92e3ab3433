// Console settings asked for on the command line; applied to SYSCONF at start-up.
#pragma once

#include <cstdint>

struct SysconfOptions {
    int32_t aspect = -1;    // 1 16:9, 0 4:3, -1 leave the console setting unchanged
    int32_t language = -1;  // IPL.LNG index (0 ja, 1 en, 2 de, 3 fr, 4 es, 5 it, 6 nl), -1 unchanged
};
