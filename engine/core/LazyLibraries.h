#pragma once
// Shared libraries that the program loads at their first use (the emulators,
// see cmake/LazyLink.cmake) register here how to load them. Code about to use
// one asks for it first: a missing or broken library is then a message to the
// user, and the program goes on, instead of ending at the first call.

// Registers a loader: it loads the library and binds its functions, and
// returns nullptr, or the reason it could not (it may be asked again).
extern "C" void stepwell_register_lazy_library(const char* soname, const char* (*load)());

// Raises EStepwell naming the library when it is registered and cannot be
// loaded. A library nobody registered is linked as usual and always there.
void RequireLibrary(const char* soname);
