// Times program start-up to the first mapped top-level window on the X
// display in DISPLAY (run it under Xvfb without a window manager), against
// anchors (bare Qt main windows) measured in the same run, turn about:
//
//   startup_timer [--phases LIB] [--settle MS] RUNS ANCHOR PROGRAM [ARGS...]
//   startup_timer [--phases LIB] [--settle MS] RUNS ANCHOR [ANCHOR...] -- PROGRAM [ARGS...]
//
// Every start gets a fresh, empty settings home (a first run). Prints the
// median and the spread of each, and the ratio of the program's median to
// each anchor's. With --phases, LIB (build/bin/libstartup_phases.so) is
// preloaded into every start and the median time of each step it notes is
// printed too (see startup_phases.c); the preloading itself costs a little.
//
// Memory: the resident set of each start (Rss of /proc/PID/smaps_rollup) is
// taken when its first window maps, and, with --settle MS, once more MS
// milliseconds later (the program builds its other windows after the first
// paint); their medians and ratios are printed with the times.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
};

Display openDisplay()
{
    Display d;
    int screenNumber = 0;
    d.connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(d.connection)) {
        std::fprintf(stderr, "startup_timer: no X display\n");
        std::exit(2);
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(d.connection));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    d.root = it.data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(d.connection, d.root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(d.connection);
    return d;
}

// The steps a preloaded startup_phases noted, in their order, with their times.
using Phases = std::vector<std::pair<std::string, double>>;

Phases readPhases(const std::string& file)
{
    Phases phases;
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line))
        return phases;
    std::istringstream words(line);
    std::string name;
    double ms = 0;
    // A step noted again (fontconfig's start, asked for twice) counts the first time.
    while (words >> name >> ms)
        if (std::none_of(phases.begin(), phases.end(), [&](const auto& p) { return p.first == name; }))
            phases.emplace_back(name, ms);
    return phases;
}

// Milliseconds from the start of the program to its first mapped window; with
// a phases library, what it noted on the way goes to phases.
// The resident set of a process in MiB; -1 when it cannot be read.
double residentMiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Rss:", 0) == 0)
            return std::atof(line.c_str() + 4) / 1024.0;
    return -1;
}

struct Memory {
    double atMap = -1;      // MiB when the first window maps
    double settled = -1;    // MiB some time later (--settle)
};

int settleMs = 0;

double timeOneStart(Display& display, const std::vector<std::string>& command, const std::string& phasesLibrary = {},
                    Phases* phases = nullptr, Memory* memory = nullptr)
{
    char home[] = "/tmp/startup-home-XXXXXX";
    if (!mkdtemp(home)) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", (std::string(home) + "/.config").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("XDG_RUNTIME_DIR", home, 1);
        if (!phasesLibrary.empty()) {
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long ns = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
            setenv("STARTUP_PHASES_T0_NS", std::to_string(ns).c_str(), 1);
            setenv("STARTUP_PHASES_OUT", (std::string(home) + "/phases.txt").c_str(), 1);
            setenv("LD_PRELOAD", phasesLibrary.c_str(), 1);
        }
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    double ms = -1;
    while (ms < 0) {
        xcb_generic_event_t* event = xcb_wait_for_event(display.connection);
        if (!event)
            break;
        if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (map->event == display.root)
                ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
        free(event);
    }
    if (memory) {
        memory->atMap = residentMiB(child);
        if (settleMs > 0) {
            usleep(static_cast<useconds_t>(settleMs) * 1000);
            memory->settled = residentMiB(child);
        }
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // Let the window go before the next start.
    usleep(100 * 1000);
    for (xcb_generic_event_t* e; (e = xcb_poll_for_event(display.connection));)
        free(e);
    if (phases)
        *phases = readPhases(std::string(home) + "/phases.txt");
    std::string cleanup = std::string("rm -rf ") + home;
    if (std::system(cleanup.c_str()) != 0)
        std::fprintf(stderr, "startup_timer: could not remove %s\n", home);
    return ms;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void report(const std::string& name, int width, const std::vector<double>& times)
{
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%-*s median %7.1f ms  (min %7.1f, max %7.1f, %zu starts)\n", width, name.c_str(), median(times),
                sorted.front(), sorted.back(), times.size());
}

// The median of each step over the starts, in the order the steps first appear.
void reportPhases(const std::string& name, const std::vector<Phases>& starts)
{
    std::vector<std::pair<std::string, std::vector<double>>> steps;
    for (const Phases& start : starts)
        for (const auto& [step, ms] : start) {
            auto it = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.first == step; });
            if (it == steps.end())
                it = steps.insert(steps.end(), {step, {}});
            it->second.push_back(ms);
        }
    std::printf("%s:", name.c_str());
    for (const auto& [step, times] : steps)
        std::printf(" %s %.1f", step.c_str(), median(times));
    std::printf("\n");
}

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

void reportMemory(const std::string& name, int width, const std::vector<Memory>& starts)
{
    std::vector<double> atMap, settled;
    for (const Memory& m : starts) {
        atMap.push_back(m.atMap);
        settled.push_back(m.settled);
    }
    std::printf("%-*s median %7.1f MiB resident at the first map", width, name.c_str(), median(atMap));
    if (settleMs > 0)
        std::printf(", %7.1f MiB %d ms later", median(settled), settleMs);
    std::printf("\n");
}

double medianOf(const std::vector<Memory>& starts, bool settled)
{
    std::vector<double> values;
    for (const Memory& m : starts)
        values.push_back(settled ? m.settled : m.atMap);
    return median(values);
}

int main(int argc, char* argv[])
{
    std::string phasesLibrary;
    for (bool more = true; more;) {
        more = false;
        if (argc > 2 && std::string(argv[1]) == "--phases") {
            phasesLibrary = argv[2];
            argv += 2;
            argc -= 2;
            more = true;
        } else if (argc > 2 && std::string(argv[1]) == "--settle") {
            settleMs = std::max(0, std::atoi(argv[2]));
            argv += 2;
            argc -= 2;
            more = true;
        }
    }
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_timer [--phases LIB] [--settle MS] RUNS ANCHOR [ANCHOR...] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    // Without "--" the first word is the one anchor and the rest is the program.
    const std::vector<std::string> words(argv + 2, argv + argc);
    const auto separator = std::find(words.begin(), words.end(), std::string("--"));
    const bool severalAnchors = separator != words.end();
    const std::vector<std::string> anchors(words.begin(), severalAnchors ? separator : words.begin() + 1);
    const std::vector<std::string> program(severalAnchors ? separator + 1 : words.begin() + 1, words.end());
    if (anchors.empty() || program.empty()) {
        std::fprintf(stderr, "usage: startup_timer [--phases LIB] [--settle MS] RUNS ANCHOR [ANCHOR...] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display display = openDisplay();
    // One start of each first, not counted: the file cache warms up.
    for (const std::string& anchor : anchors)
        timeOneStart(display, {anchor});
    timeOneStart(display, program);
    std::vector<std::vector<double>> anchorTimes(anchors.size());
    std::vector<double> programTimes;
    std::vector<std::vector<Phases>> anchorPhases(anchors.size());
    std::vector<Phases> programPhases;
    std::vector<std::vector<Memory>> anchorMemory(anchors.size());
    std::vector<Memory> programMemory;
    for (int i = 0; i < runs; ++i) {
        for (std::size_t a = 0; a < anchors.size(); ++a) {
            Phases phases;
            Memory memory;
            anchorTimes[a].push_back(timeOneStart(display, {anchors[a]}, phasesLibrary, &phases, &memory));
            anchorPhases[a].push_back(std::move(phases));
            anchorMemory[a].push_back(memory);
        }
        Phases phases;
        Memory memory;
        programTimes.push_back(timeOneStart(display, program, phasesLibrary, &phases, &memory));
        programPhases.push_back(std::move(phases));
        programMemory.push_back(memory);
    }
    std::vector<std::string> names;
    for (const std::string& anchor : anchors)
        names.push_back(anchors.size() == 1 ? std::string("anchor") : baseName(anchor));
    int width = 8;
    for (const std::string& name : names)
        width = std::max(width, static_cast<int>(name.size()));
    for (std::size_t a = 0; a < anchors.size(); ++a)
        report(names[a], width, anchorTimes[a]);
    report("program", width, programTimes);
    for (std::size_t a = 0; a < anchors.size(); ++a)
        std::printf("ratio    %.2f%s%s\n", median(programTimes) / median(anchorTimes[a]),
                    anchors.size() == 1 ? "" : "  against ", anchors.size() == 1 ? "" : baseName(anchors[a]).c_str());
    for (std::size_t a = 0; a < anchors.size(); ++a)
        reportMemory(names[a], width, anchorMemory[a]);
    reportMemory("program", width, programMemory);
    for (std::size_t a = 0; a < anchors.size(); ++a) {
        std::printf("memory   %.2f", medianOf(programMemory, false) / medianOf(anchorMemory[a], false));
        if (settleMs > 0)
            std::printf(" at the map, %.2f later", medianOf(programMemory, true) / medianOf(anchorMemory[a], true));
        std::printf("%s%s\n", anchors.size() == 1 ? "" : "  against ", anchors.size() == 1 ? "" : baseName(anchors[a]).c_str());
    }
    if (!phasesLibrary.empty()) {
        std::printf("median milliseconds to each step:\n");
        for (std::size_t a = 0; a < anchors.size(); ++a)
            reportPhases(names[a], anchorPhases[a]);
        reportPhases("program", programPhases);
    }
    xcb_disconnect(display.connection);
    return 0;
}
