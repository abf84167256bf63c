/* Where the start-up time goes: preloaded into each start by
 * "startup_timer --phases", it notes the time of a few steps on the way to the
 * first mapped window and writes them, at the first map request, to the file
 * in STARTUP_PHASES_OUT, in milliseconds since STARTUP_PHASES_T0_NS (the
 * CLOCK_MONOTONIC nanoseconds just before exec):
 *
 *   ctor      the libraries are loaded and bound (this library's constructor)
 *   main      main() begins
 *   app/appd  the QApplication constructor begins/ends
 *   xconn/xconnd  the X connection (inside QApplication)
 *   fcinit/fcinitd  fontconfig's start; "w." before a mark: not the main thread
 *   fam/famd  QFontDatabase::families() called by the program (a warm-up)
 *   icon/icond  the first icon file (the menu bar's: Qt's image plugins)
 *   fms/fmsd  the first QFontMetrics::size (the menu bar's first text)
 *   sci/scid  the first QsciScintilla constructor
 *   show      the first QWidget::show()
 *   map       the first map request
 *
 * Only calls from one library into another can be seen this way (a library's
 * calls to itself are bound inside it); a step that does not happen has no
 * mark. Linux with glibc. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double t0;
static char line[2048];
static int used;
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_t mainThread;

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void mark(const char* name)
{
    const double at = now() - t0;
    pthread_mutex_lock(&lock);
    if (used < (int)sizeof line - 64)
        used += snprintf(line + used, sizeof line - used, "%s%s %.2f ",
                         pthread_equal(pthread_self(), mainThread) ? "" : "w.", name, at);
    pthread_mutex_unlock(&lock);
}

static void writeMarks(void)
{
    const char* out = getenv("STARTUP_PHASES_OUT");
    if (!out)
        return;
    pthread_mutex_lock(&lock);
    FILE* f = fopen(out, "w");
    if (f) {
        fprintf(f, "%s\n", line);
        fclose(f);
    }
    pthread_mutex_unlock(&lock);
}

/* The real functions are looked up in the constructor, while the process has
 * one thread: dlsym takes the loader's lock, and a thread looking one up later
 * would wait for a library that another thread is loading. */
enum { LibcStartMain, XcbConnect, FcInitFunction, QApplicationConstructor, Families, AddFile, FontMetricsSize,
       ScintillaConstructor, Show, XcbMapWindow, FunctionCount };
static const char* const functionNames[FunctionCount] = {
    "__libc_start_main", "xcb_connect", "FcInit", "_ZN12QApplicationC1ERiPPci",
    "_ZN13QFontDatabase8familiesENS_13WritingSystemE", "_ZN5QIcon7addFileERK7QStringRK5QSizeNS_4ModeENS_5StateE",
    "_ZNK12QFontMetrics4sizeEiRK7QStringiPi", "_ZN13QsciScintillaC2EP7QWidget", "_ZN7QWidget4showEv", "xcb_map_window",
};
static void* functions[FunctionCount];

static void* lookUp(int function)
{
    if (!functions[function])
        functions[function] = dlsym(RTLD_NEXT, functionNames[function]);
    return functions[function];
}

#define REAL(type, function) __typeof__(type)* real = (__typeof__(type)*)lookUp(function)

__attribute__((constructor)) static void begin(void)
{
    mainThread = pthread_self();
    const char* start = getenv("STARTUP_PHASES_T0_NS");
    t0 = start ? strtoull(start, NULL, 10) / 1e6 : now();
    for (int f = 0; f < FunctionCount; ++f)
        lookUp(f);
    mark("ctor");
}

#define ONCE(counter) static int counter; const int first = !counter++

typedef int (*MainFunction)(int, char**, char**);
static MainFunction programMain;
static int markedMain(int argc, char** argv, char** env)
{
    mark("main");
    return programMain(argc, argv, env);
}
int __libc_start_main(MainFunction m, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtldFini)(void), void* stack)
{
    REAL(int(MainFunction, int, char**, void (*)(void), void (*)(void), void (*)(void), void*), LibcStartMain);
    programMain = m;
    return real(markedMain, argc, argv, init, fini, rtldFini, stack);
}

void* xcb_connect(const char* display, int* screen)
{
    REAL(void*(const char*, int*), XcbConnect);
    mark("xconn");
    void* c = real(display, screen);
    mark("xconnd");
    return c;
}

int FcInit(void)
{
    REAL(int(void), FcInitFunction);
    mark("fcinit");
    const int r = real();
    mark("fcinitd");
    return r;
}

/* QApplication::QApplication(int&, char**, int) */
void _ZN12QApplicationC1ERiPPci(void* self, int* argc, char** argv, int flags)
{
    REAL(void(void*, int*, char**, int), QApplicationConstructor);
    mark("app");
    real(self, argc, argv, flags);
    mark("appd");
}

/* QFontDatabase::families(QFontDatabase::WritingSystem), returning a QStringList */
void* _ZN13QFontDatabase8familiesENS_13WritingSystemE(void* result, int system)
{
    REAL(void*(void*, int), Families);
    mark("fam");
    void* r = real(result, system);
    mark("famd");
    return r;
}

/* QIcon::addFile(const QString&, const QSize&, QIcon::Mode, QIcon::State) */
void _ZN5QIcon7addFileERK7QStringRK5QSizeNS_4ModeENS_5StateE(void* self, void* file, void* size, int mode, int state)
{
    REAL(void(void*, void*, void*, int, int), AddFile);
    ONCE(calls);
    if (first)
        mark("icon");
    real(self, file, size, mode, state);
    if (first)
        mark("icond");
}

/* QSize QFontMetrics::size(int, const QString&, int, int*) const: a QSize comes back in a register */
typedef struct { int64_t wh; } Size;
Size _ZNK12QFontMetrics4sizeEiRK7QStringiPi(void* self, int flags, void* text, int tabStops, int* tabArray)
{
    REAL(Size(void*, int, void*, int, int*), FontMetricsSize);
    ONCE(calls);
    if (first)
        mark("fms");
    const Size s = real(self, flags, text, tabStops, tabArray);
    if (first)
        mark("fmsd");
    return s;
}

/* QsciScintilla::QsciScintilla(QWidget*), as a base class */
void _ZN13QsciScintillaC2EP7QWidget(void* self, void* parent)
{
    REAL(void(void*, void*), ScintillaConstructor);
    ONCE(calls);
    if (first)
        mark("sci");
    real(self, parent);
    if (first)
        mark("scid");
}

/* QWidget::show() */
void _ZN7QWidget4showEv(void* self)
{
    REAL(void(void*), Show);
    ONCE(calls);
    if (first)
        mark("show");
    real(self);
}

typedef struct { unsigned int sequence; } Cookie;
Cookie xcb_map_window(void* connection, uint32_t window)
{
    REAL(Cookie(void*, uint32_t), XcbMapWindow);
    const Cookie c = real(connection, window);
    ONCE(calls);
    if (first) {
        mark("map");
        writeMarks();
    }
    return c;
}
