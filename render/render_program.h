// The program cache: programs by key and by source for the run, program
// binaries on disk keyed by a hash of driver and source, and the shader list
// whose programs are linked in the background before they are first drawn.
// Render thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frontend/video_gl.h"

// A link under way: the program and its two shaders.
struct Linking {
    GLuint program = 0, vertex = 0, fragment = 0;
};

// A listed program not yet linked.
struct Warm {
    std::string vs, fs;
    uint64_t hash = 0;
    Linking linking;
    bool started = false;
};

// A program by source; drawn is false while only the background has linked it.
struct SourceProgram {
    GLuint program = 0;
    bool drawn = false;
};

struct ProgramCache {
    std::unordered_map<std::string, GLuint> programs;  // by key; 0: cannot be built
    std::unordered_map<std::string, SourceProgram> programs_by_source;  // vertex text then fragment text
    std::unordered_set<uint64_t> listed;
    std::unordered_map<std::string, Warm> warming;
    std::deque<std::string> warm_order;
    std::vector<std::string> warm_started;  // the started entries of warming
    int warm_running = 0, warm_done = 0, warm_total = 0;
    int64_t warm_t0 = 0;
    std::string cache_dir, list_path;
    bool cache_dir_made = false;
};

extern ProgramCache g_programs;

// Reads the shader lists (the extra ones, then the main one) and queues their
// programs that have no binary yet; nothing when cache_dir is empty.
void render_programs_start(const std::string& cache_dir, const std::string& list_path,
                           const std::vector<std::string>& extra_lists);

// Reads one shader list: its programs are listed, those without a binary queued.
void warm_read(const std::string& path);

// FNV-1a over the driver's vendor and renderer strings, then the source.
uint64_t source_hash(const std::string& source);
// The binary cache file of a hash.
std::string program_file(uint64_t hash);
// Writes the program's binary file (only with a cache directory).
void save_program(GLuint program, uint64_t hash);
// A program made from its binary file, or 0 when there is none or the driver rejects it.
GLuint load_program(uint64_t hash);

// Compiles both shaders, attaches them and starts the link (binary retrievable).
Linking link_start(const std::string& vs, const std::string& fs);
// Waits for the link, logs compile and link errors, deletes the shaders;
// returns the program or 0.
GLuint link_finish(const Linking& linking, const std::string& vs, const std::string& fs);
