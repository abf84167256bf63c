#pragma once
// What a back-end remembers of its machine breakpoints: the user's list and
// the temporary mark of a pending run-to, under one lock (the UI thread sets
// them, the emulator's thread ends a run-to at a stop). The back-end puts the
// marks into its emulator itself; the book says which ones.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class TBreakpointBook {
public:
    // A run-to towards address is under way.
    void ArmRunTo(uint32_t address);
    // A stop ends the pending run-to: the address whose mark is to go, when
    // one was pending and it is not also a user breakpoint.
    std::optional<uint32_t> EndRunTo();
    // The user's list becomes addresses; answers the previous ones whose marks
    // are to go. A pending run-to keeps its mark when one of them sits at the
    // same place; carriesRunTo (when set) says which may (bank-tagged ROM
    // addresses cannot, their marks are of another kind).
    std::vector<int32_t> Replace(const std::vector<int32_t>& addresses,
                                 const std::function<bool(int32_t)>& carriesRunTo = {});

    uint32_t RunToAddress() const;
    bool RunToPending() const;
    std::vector<int32_t> Breakpoints() const;

private:
    mutable std::mutex mutex_;
    std::vector<int32_t> breakpoints_;
    uint32_t runToAddress_ = 0;
    bool runToPending_ = false;
};
