// Text the player writes by hand: whole files without an editor's byte-order
// mark, and the decimal numbers in them.
#include <cmath>
#include <cstdlib>

#include "runtime/core.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view rt_trim(std::string_view text) {
    const char* space = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

size_t rt_text_bom(std::string_view text) { return text.starts_with("\xEF\xBB\xBF") ? 3 : 0; }

bool rt_read_text(const std::string& path, std::string& out) {
    std::vector<uint8_t> bytes;
    bool ok = rt_read_file(path, bytes);
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    out.assign(text.substr(rt_text_bom(text)));
    return ok;
}

double rt_read_decimal(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    size_t start = i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t digits = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) ++digits;
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && is_digit(s[i]); ++i) ++digits;
    if (!digits) return 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '-' || s[j] == '+')) ++j;
        if (j < s.size() && is_digit(s[j])) {
            while (j < s.size() && is_digit(s[j])) ++j;
            i = j;
        }
    }
    // What was scanned is all strtod can read, so no hexadecimal, inf or nan.
    double v = std::strtod(std::string(s.substr(start, i - start)).c_str(), nullptr);
    return std::isfinite(v) ? v : 0;
}
