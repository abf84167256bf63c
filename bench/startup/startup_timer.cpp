// Times program start-up to the first mapped top-level window on the X
// display in DISPLAY (run it under Xvfb without a window manager), against
// anchors (bare Qt main windows) measured in the same run, turn about:
//
//   startup_timer RUNS ANCHOR PROGRAM [ARGS...]
//   startup_timer RUNS ANCHOR [ANCHOR...] -- PROGRAM [ARGS...]
//
// Every start gets a fresh, empty settings home (a first run). Prints the
// median and the spread of each, and the ratio of the program's median to
// each anchor's.
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// Milliseconds from the start of the program to its first mapped window.
double timeOneStart(Display& display, const std::vector<std::string>& command)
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
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // Let the window go before the next start.
    usleep(100 * 1000);
    for (xcb_generic_event_t* e; (e = xcb_poll_for_event(display.connection));)
        free(e);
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

std::string baseName(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: startup_timer RUNS ANCHOR [ANCHOR...] -- PROGRAM [ARGS...]\n");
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
        std::fprintf(stderr, "usage: startup_timer RUNS ANCHOR [ANCHOR...] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display display = openDisplay();
    // One start of each first, not counted: the file cache warms up.
    for (const std::string& anchor : anchors)
        timeOneStart(display, {anchor});
    timeOneStart(display, program);
    std::vector<std::vector<double>> anchorTimes(anchors.size());
    std::vector<double> programTimes;
    for (int i = 0; i < runs; ++i) {
        for (std::size_t a = 0; a < anchors.size(); ++a)
            anchorTimes[a].push_back(timeOneStart(display, {anchors[a]}));
        programTimes.push_back(timeOneStart(display, program));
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
    xcb_disconnect(display.connection);
    return 0;
}
