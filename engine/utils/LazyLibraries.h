#pragma once
// Shared libraries that the program loads from its own directory at their
// first use rather than at its start (the emulators): a missing or broken one
// is then a message when it is wanted, and the program goes on.

#include <QString>

class TLazyLibrary {
public:
    explicit TLazyLibrary(const char* fileName) : fileName_(fileName) {}

    // Loads the library by its absolute path in LazyLibraryDir() (never from
    // the current directory or the search path), once. Raises EStepwell
    // "The library <file> can not be loaded: <why>"; asked again, it tries again.
    void Open();

    // Fills `slot` with the library's function `name` (after Open); raises
    // EStepwell naming the library when it has no such function.
    template <class Function>
    void Bind(Function& slot, const char* name)
    {
        slot = reinterpret_cast<Function>(required(name));
    }
    // The same for a function the library may lack: `slot` is then nullptr.
    template <class Function>
    void BindIfThere(Function& slot, const char* name)
    {
        slot = reinterpret_cast<Function>(find(name));
    }

private:
    void* find(const char* name) const;
    void* required(const char* name) const;

    const char* fileName_;
    void* handle_ = nullptr;
};

// Where the libraries are looked for: the program directory, unless a test
// names another (empty: the program directory again). A library once loaded
// stays loaded.
QString LazyLibraryDir();
void SetLazyLibraryDir(const QString& dir);
