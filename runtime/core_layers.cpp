// Game layers: per-game hook sets that register themselves at static initialisation.
#include <string>
#include <vector>

#include "runtime/core.h"

namespace {
struct Layer {
    std::string name;
    void (*install)();
};

// Created on first use, so layers in any translation unit may register during
// static initialisation.
std::vector<Layer>& layers() {
    static std::vector<Layer> list;
    return list;
}
}  // namespace

RtGameLayer::RtGameLayer(const char* name, void (*install)()) {
    layers().push_back(Layer{name, install});
}

void rt_game_install() {
    for (const Layer& layer : layers()) {
        rt_log("kestrun: game layer %s", layer.name.c_str());
        layer.install();
    }
}
