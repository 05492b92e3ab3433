// TOVRIK_PROFILE: samples one host thread every millisecond and reports where
// it was, every 10 seconds. Samples outside the executable (the game module,
// system libraries) are charged to the nearest executable frame below them.
#include "runtime/os_profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/core.h"
#include "runtime/os.h"

namespace {

constexpr int64_t kSampleNs = 1000000;
constexpr int64_t kReportNs = 10000000000;
constexpr size_t kExeLines = 80, kLibLines = 40;

struct ProfTarget {
    bool render;  // the thread that called os_profile, rather than the token's holder
    PfThread thread;
};

bool take_sample(const ProfTarget& target, PfSample& sample) {
    if (target.render) return pf_thread_sample(target.thread, sample);
    // Held across the sample: the token's holder cannot end meanwhile, so its
    // handle stays valid. The sample itself takes no lock in that thread.
    std::lock_guard<std::mutex> lock(g_mx);
    HostThread* t = g_running;
    return t && t->handle && pf_thread_sample(t->handle, sample);
}

void profile_main(void* arg) {
    ProfTarget target = *static_cast<ProfTarget*>(arg);
    delete static_cast<ProfTarget*>(arg);
    const PfImage& exe = pf_exe_image();
    auto* sample = new PfSample;  // lives as long as the thread
    OsProfileCounts counts;
    int64_t report_at = pf_now_ns() + kReportNs;
    // No timer period to ask for here. Sleeps overshoot by a fraction of a
    // period: keep to the schedule, but after a longer stall start again from
    // now rather than catch up.
    int64_t sample_at = pf_now_ns();
    for (;;) {
        sample_at += kSampleNs;
        pf_sleep_until_ns(sample_at);
        if (int64_t now = pf_now_ns(); now - sample_at > kSampleNs) sample_at = now;
        if (take_sample(target, *sample)) os_profile_count(counts, *sample, exe);
        if (pf_now_ns() >= report_at) {
            std::string text = os_profile_report(counts);
            fwrite(text.data(), 1, text.size(), stderr);
            counts = OsProfileCounts{};
            report_at += kReportNs;
        }
    }
}

const char* base_name(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

}  // namespace

uint64_t os_profile_bucket(const PfImage& exe, uintptr_t address) {
    return ((address - exe.low) & ~uint64_t(15)) + exe.linked_base;
}

// The sampled thread walked its frames with the unwind tables: the first one
// in the executable's code is where the sample is charged.
uintptr_t os_profile_trace_back(const PfSample& sample, const PfImage& exe) {
    for (int i = 0; i < sample.trace_frames && i < kPfTraceFrames; ++i)
        if (sample.trace[i] >= exe.text_low && sample.trace[i] < exe.text_high) return sample.trace[i];
    return 0;
}

void os_profile_count(OsProfileCounts& counts, const PfSample& sample, const PfImage& exe) {
    ++counts.samples;
    if (sample.ip >= exe.low && sample.ip < exe.high) {
        ++counts.exe[os_profile_bucket(exe, sample.ip)];
        return;
    }
    ++counts.library;
    uintptr_t caller = os_profile_trace_back(sample, exe);
    if (!caller) {
        ++counts.untraced;
        return;
    }
    std::string file = "?";
    uintptr_t module = 0;
    pf_module_of(sample.ip, file, module);
    ++counts.lib[{module, os_profile_bucket(exe, caller)}];
    counts.files.emplace(module, file);
}

std::string os_profile_report(const OsProfileCounts& counts) {
    char line[128];
    auto share = [](uint64_t part, uint64_t whole) {
        return whole ? 100.0 * double(part) / double(whole) : 0.0;
    };
    double in_libs = share(counts.library, counts.samples), untraced = share(counts.untraced, counts.library);
    snprintf(line, sizeof line, "profile: %llu samples, %.1f%% in DLLs (%.1f%% of those not traced back)\n",
             (unsigned long long)counts.samples, in_libs, untraced);
    std::string out = line;

    // Ties in address order, so that equal reports read the same.
    std::vector<std::pair<uint64_t, uint32_t>> exe(counts.exe.begin(), counts.exe.end());
    std::sort(exe.begin(), exe.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    for (size_t i = 0; i < exe.size() && i < kExeLines; ++i) {
        snprintf(line, sizeof line, "profile-raw: %llx %u\n", (unsigned long long)exe[i].first,
                 exe[i].second);
        out += line;
    }

    std::vector<std::pair<std::pair<uintptr_t, uint64_t>, uint32_t>> lib(counts.lib.begin(),
                                                                          counts.lib.end());
    std::stable_sort(lib.begin(), lib.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (size_t i = 0; i < lib.size() && i < kLibLines; ++i) {
        auto file = counts.files.find(lib[i].first.first);
        snprintf(line, sizeof line, "profile-raw: %llx %u ", (unsigned long long)lib[i].first.second,
                 lib[i].second);
        out += line;
        out += file != counts.files.end() ? base_name(file->second) : "?";
        out += '\n';
    }
    return out;
}

void os_profile() {
    const char* mode = pf_getenv("TOVRIK_PROFILE");
    auto* target = new ProfTarget{mode && strcmp(mode, "render") == 0, pf_thread_self()};
    if (!pf_thread_start(profile_main, target, 0)) {
        delete target;
        rt_log("profile: cannot start the profiler");
    }
}
