/*
 * Maps library names to loader functions under a mutex and runs a loader when its library is
 * required. A failure text from the loader becomes an EStepwell.
 */
#include "LazyLibraries.h"

#include "Errors.h"

#include <map>
#include <mutex>
#include <string>

namespace {

using Loader = const char* (*)();

struct Registry {
    std::mutex mutex;
    std::map<std::string, Loader> loaders;
};

// Loaders register while the program starts, before main.
Registry& registry()
{
    // Built at the first call, so a loader registering during static initialization finds it ready
    // whatever the order of the source files.
    static Registry instance;
    return instance;
}

} // namespace

extern "C" void stepwell_register_lazy_library(const char* soname, const char* (*load)())
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    if (load)
        r.loaders[soname] = load;
    else
        r.loaders.erase(soname);
}

void RequireLibrary(const char* soname)
{
    Loader load = nullptr;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        const auto found = r.loaders.find(soname);
        if (found == r.loaders.end())
            return;
        // Copied out so that the loader runs after the lock is released; it may then use the
        // registry itself without a deadlock.
        load = found->second;
    }
    if (const char* failure = load())
        throw EStepwell(QStringLiteral("The library %1 can not be loaded: %2")
                            .arg(QString::fromLocal8Bit(soname), QString::fromLocal8Bit(failure)));
}
