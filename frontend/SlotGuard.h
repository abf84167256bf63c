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

// Wraps a handler for connect(): the signal's arguments are passed on when the
// handler takes them.
template <class Handler>
auto guardSlot(Handler handler)
{
    return [handler = std::move(handler)](auto&&... args) mutable {
        runGuarded([&] {
            if constexpr (std::is_invocable_v<Handler&, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        });
    };
}
