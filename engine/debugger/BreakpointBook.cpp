/*
 * Keeps the user's breakpoints and one run-to address under a mutex, and works out which marks the
 * caller has to remove. ArmRunTo starts a run-to and EndRunTo finishes it; Replace swaps the list
 * in between or at other times.
 */
#include "BreakpointBook.h"

#include <algorithm>
#include <utility>

void TBreakpointBook::ArmRunTo(uint32_t address)
{
    std::lock_guard lock(mutex_);
    runToAddress_ = address;
    runToPending_ = true;
}

std::optional<uint32_t> TBreakpointBook::EndRunTo()
{
    std::lock_guard lock(mutex_);
    if (!runToPending_)
        return std::nullopt;
    // Cleared before the search, so the run-to is over even when no address is returned; the
    // address itself stays readable.
    runToPending_ = false;
    // The run-to mark goes only when it is not also a user breakpoint.
    if (std::find(breakpoints_.begin(), breakpoints_.end(), static_cast<int32_t>(runToAddress_)) != breakpoints_.end())
        return std::nullopt;
    return runToAddress_;
}

std::vector<int32_t> TBreakpointBook::Replace(const std::vector<int32_t>& addresses,
                                              const std::function<bool(int32_t)>& carriesRunTo)
{
    std::vector<int32_t> previous;
    bool runToPending;
    uint32_t runTo;
    {
        // The swap and the run-to snapshot belong to one lock; carriesRunTo is called later,
        // without it.
        std::lock_guard lock(mutex_);
        previous = std::exchange(breakpoints_, addresses);
        runToPending = runToPending_;
        runTo = runToAddress_;
    }
    if (!runToPending)
        return previous;
    // A pending run-to at the same place keeps its mark.
    std::erase_if(previous, [&](int32_t address) {
        // With old breakpoints 0x100 and 0x200 and a run-to pending at 0x200, only 0x100 is
        // returned.
        return static_cast<uint32_t>(address) == runTo && (!carriesRunTo || carriesRunTo(address));
    });
    return previous;
}

uint32_t TBreakpointBook::RunToAddress() const
{
    std::lock_guard lock(mutex_);
    return runToAddress_;
}

bool TBreakpointBook::RunToPending() const
{
    std::lock_guard lock(mutex_);
    return runToPending_;
}

std::vector<int32_t> TBreakpointBook::Breakpoints() const
{
    std::lock_guard lock(mutex_);
    return breakpoints_;
}
