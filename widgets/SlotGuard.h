#pragma once
// Exceptions never cross a Qt slot: every handler runs inside the slot guard,
// which shows the exception's message in a box through the prompt service and
// leaves the window usable.
//
//   connect(action, &QAction::triggered, this, guardSlot([this] { openProject(); }));

#include <QString>
#include <functional>
#include <type_traits>
#include <utility>

// The caption of the boxes that report an error.
QString applicationTitle();

// Runs action; returns false when it raised (the message was shown).
bool runGuarded(const std::function<void()>& action);

namespace slotguard_detail {
// The handler with the signal's arguments when it takes them, else without.
// A template of its own, so that the call not taken is never compiled.
template <class Handler, class... Args>
void call(Handler& handler, Args&&... args)
{
    if constexpr (std::is_invocable_v<Handler&, Args...>)
        handler(std::forward<Args>(args)...);
    else
        handler();
}
} // namespace slotguard_detail

// Wraps a handler for connect(): the signal's arguments are passed on when the
// handler takes them.
template <class Handler>
auto guardSlot(Handler handler)
{
    // Constrained, so that Qt's probing of how many arguments the functor
    // takes fails quietly instead of compiling a call that cannot be made.
    return [handler = std::move(handler)](auto&&... args) mutable
        requires(std::is_invocable_v<Handler&, decltype(args)...> || std::is_invocable_v<Handler&>)
    {
        runGuarded([&] { slotguard_detail::call(handler, std::forward<decltype(args)>(args)...); });
    };
}
