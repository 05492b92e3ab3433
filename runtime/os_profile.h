// The sampling profiler's counts and report, apart from its thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/platform.h"

struct OsProfileCounts {
    uint64_t samples = 0;
    uint64_t library = 0;   // outside the executable
    uint64_t untraced = 0;  // library samples with no executable frame found
    std::unordered_map<uint64_t, uint32_t> exe;               // bucket -> count
    std::map<std::pair<uintptr_t, uint64_t>, uint32_t> lib;  // (module base, bucket) -> count
    std::map<uintptr_t, std::string> files;                  // module base -> file
};

// Buckets are 16 bytes of the executable, named by their address as linked.
uint64_t os_profile_bucket(const PfImage& exe, uintptr_t address);
// The nearest frame in the executable's code among the sample's unwound
// frames (at most 32); 0 when none is.
uintptr_t os_profile_trace_back(const PfSample& sample, const PfImage& exe);
void os_profile_count(OsProfileCounts& counts, const PfSample& sample, const PfImage& exe);
std::string os_profile_report(const OsProfileCounts& counts);
