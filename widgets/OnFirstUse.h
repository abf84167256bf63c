#pragma once
// Windows that the program builds at their first use rather than at start-up.
//
// Such a window's global pointer stays what it always was: the window once it
// is built, else null (a test that builds the window itself sets it as before).
// Code that only serves a window that exists (redraws its marks, reloads its
// open files) tests the pointer; code that needs the window (shows a message
// in it, opens a file there) asks for it with Needed(global), which runs the
// program's builder for that kind of window the first time.
//
//     if (TSourceLevelForm* editor = Needed(SourceLevelForm))
//         editor->AddMessage(line);

#include <functional>
#include <utility>

template <class Window>
class OnFirstUse {
public:
    // How the program builds the window and sets its global; empty: nobody
    // builds it on demand (the global alone tells).
    static void setBuilder(std::function<void()> build) { builder() = std::move(build); }

    static Window* needed(Window*& global)
    {
        if (!global && builder())
            builder()();
        return global;
    }

private:
    static std::function<void()>& builder()
    {
        static std::function<void()> build;
        return build;
    }
};

// The window, built now if it is not yet; null when it is not built and no builder is set.
template <class Window>
Window* Needed(Window*& global)
{
    return OnFirstUse<Window>::needed(global);
}
