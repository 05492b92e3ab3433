// The setup step: the script that builds the game into the data folder, run by
// the private interpreter beside the program, and the progress protocol the
// graphical launcher reads from standard output.
#include <cstdio>
#include <cstdlib>

#include "launcher/launch.h"

namespace {

// Flushed line by line, since stdout to a pipe is block buffered and the reader would otherwise
// see progress late.
void out(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// For is_ready, which needs the exit code and not the text.
void ignore_line(const std::string&, void*) {}

void print_progress(const SetupProgress& p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", p.fraction);
    out(std::string("progress ") + buf + " " + p.step);
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

void on_setup_line(const std::string& line, void* data) { setup_line(*static_cast<SetupProgress*>(data), line); }

}  // namespace

void setup_line(SetupProgress& p, const std::string& line) {
    p.log += line + "\n";
    if (starts_with(line, "STEP ")) {
        p.step = line.substr(5);
        print_progress(p);
    } else if (starts_with(line, "PROGRESS ")) {
        // The number starts after the nine characters of "PROGRESS ". "PROGRESS 42.5" gives 0.425;
        // text that is not a number gives 0.
        p.fraction = std::atof(line.c_str() + 9) / 100;
        // Reaching 100 while the step is still the initial "Starting" means no STEP line came, so
        // no work was announced. prepare tests for this same text at the end.
        if (line == "PROGRESS 100" && p.step == "Starting") p.step = "Already built";
        print_progress(p);
    } else if (starts_with(line, "WRONG ")) {
        // WRONG also sets the flag that makes prepare return 2; ERROR changes only the message. A
        // later line of either kind replaces the earlier message.
        p.wrong = true;
        p.message = line.substr(6);
    } else if (starts_with(line, "ERROR ")) {
        p.message = line.substr(6);
    }
}

std::string launch_python(const std::string& program) { return program + "/python/python" + k_program_suffix; }

std::vector<std::string> python_cmd(const LaunchPaths& paths, const std::vector<std::string>& extra) {
    std::vector<std::string> cmd{launch_python(paths.program), "-X", "utf8", "-B",
                                 paths.program + "/fk/setup.py", "--data", paths.data};
    cmd.insert(cmd.end(), extra.begin(), extra.end());
    return cmd;
}

bool is_ready(const LaunchPaths& paths) {
    return pf_run_lines(python_cmd(paths, {"--check"}), paths.program, ignore_line, nullptr) == 0;
}

bool start_launcher(const std::string& program) {
    return pf_start(program + "/Plumbrook Launcher" + k_program_suffix, program);
}

int prepare(const LaunchPaths& paths, const std::string& game, bool force) {
    pf_make_dirs(paths.data);
    SetupProgress p;
    print_progress(p);

    std::vector<std::string> extra;
    // "none" is what launcher_main passes when no disc image was given.
    if (game != "none") extra = {"--iso", game};
    if (force) extra.push_back("--force");

    int code = pf_run_lines(python_cmd(paths, extra), paths.program, on_setup_line, &p);

    // Written before the result is looked at, so a failed setup leaves its log too. A log that
    // cannot be opened does not change the outcome.
    if (std::FILE* f = std::fopen((paths.data + "/setup.log").c_str(), "wb")) {
        std::fwrite(p.log.data(), 1, p.log.size(), f);
        std::fclose(f);
    }

    // The exit code decides first: a WRONG line followed by code 0 still counts as success.
    if (code == 0) {
        const char* end = p.step == "Already built" ? "Already built" : p.step == "Starting" ? "Done" : "Ready to play";
        out(std::string("progress 1 ") + end);
        return 0;
    }
    if (p.wrong) {
        out("wrong-input game " + p.message);
        return 2;
    }
    std::string message = p.message.empty() ? "Setup failed. See setup.log in the data folder." : p.message;
    out(message);
    std::fprintf(stderr, "%s\n", message.c_str());
    return 1;
}
