/*
 * Loads a shared library on demand and looks up its functions by name, turning a failed load or a
 * missing required function into EStepwell. Open comes first, since lookups use the handle it
 * stores.
 */
#include "LazyLibraries.h"

#include "Errors.h"
#include "Utils.h"

#include <QFile>

#include <dlfcn.h>

namespace {

QString libraryDirOverride;

[[noreturn]] void refuse(const char* fileName, const QString& why)
{
    throw EStepwell(QStringLiteral("The library %1 can not be loaded: %2").arg(QString::fromLocal8Bit(fileName), why));
}

} // namespace

QString LazyLibraryDir()
{
    return libraryDirOverride.isEmpty() ? GetProgramDir() : libraryDirOverride;
}

void SetLazyLibraryDir(const QString& dir) { libraryDirOverride = dir; }

void TLazyLibrary::Open()
{
    if (handle_)
        return;
    const QString path = LazyLibraryDir() + QLatin1Char('/') + QString::fromLocal8Bit(fileName_);
    if (!path.startsWith(QLatin1Char('/')))
        refuse(fileName_, QStringLiteral("%1 is not an absolute path").arg(path));
    // RTLD_NOW makes unresolved functions fail here, not at a later call. On failure handle_ stays
    // null, so the next Open tries again.
    handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_)
        refuse(fileName_, QString::fromLocal8Bit(dlerror()));
}

void* TLazyLibrary::find(const char* name) const
{
    // On Linux a null handle means RTLD_DEFAULT: dlsym would search the whole program.
    return handle_ ? dlsym(handle_, name) : nullptr;
}

void* TLazyLibrary::required(const char* name) const
{
    void* found = find(name);
    if (!found)
        refuse(fileName_, QStringLiteral("it has no function %1").arg(QString::fromLatin1(name)));
    return found;
}
