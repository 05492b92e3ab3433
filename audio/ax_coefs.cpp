// The polyphase table from dsp_coef.bin and the voice trace (TOVRIK_AXTRACE).
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/ax.h"
#include "audio/ax_internal.h"
#include "platform/platform.h"
#include "runtime/core.h"
#include "runtime/mem.h"

int16_t g_ax_coefs[2048];
bool g_ax_have_coefs = false;

bool ax_load_coefs(const std::string& directory) {
    std::vector<uint8_t> bytes;
    if (!rt_read_file(directory + "/dsp_coef.bin", bytes) || bytes.size() < sizeof g_ax_coefs) return false;
    // Only the first 4096 bytes are the table.
    for (size_t i = 0; i < 2048; ++i) g_ax_coefs[i] = int16_t(mem_be16(bytes.data() + 2 * i));
    g_ax_have_coefs = true;
    return true;
}

FILE* ax_trace() {
    static uint64_t first = 0, count = 0;
    static FILE* file = nullptr;
    static bool set = [] {
        const char* v = pf_getenv("TOVRIK_AXTRACE");
        if (!v) return false;
        char* rest = nullptr;
        first = std::strtoull(v, &rest, 10);
        if (rest && *rest == ':') count = std::strtoull(rest + 1, nullptr, 10);
        return true;
    }();
    if (!set) return nullptr;
    if (!file) {
        // Binary: "\n" line ends on every host, so that traces from two machines diff.
        file = std::fopen("axtrace.txt", "wb");
        if (!file) {
            set = false;
            return nullptr;
        }
        // The process ends by an immediate exit: a line must not wait in a buffer.
        std::setvbuf(file, nullptr, _IOLBF, 0);
    }
    return g_ax_frame >= first && g_ax_frame - first < count ? file : nullptr;
}
