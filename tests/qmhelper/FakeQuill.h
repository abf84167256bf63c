// A scripted stand-in for the second emulator: the helper library's units
// run against it in-process, so tests see every call the library makes.
#pragma once

#include "Library.h"
#include "QuillCalls.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace fakequill {

struct Range {
    uint32_t start, end; // [start, end)
    int32_t module;
    uint32_t base; // offset of start in the module
};

struct Emulator {
    std::mutex lock;
    std::vector<Range> map;
    std::map<int32_t, std::pair<uint8_t *, uint32_t>> modules; // id -> image, mask
    std::vector<int32_t> attachLog;                            // +id attach, -id detach
    QMDisplayHandler displayHandler = nullptr;
    int32_t displayWidth = -1, displayHeight = -1;
    std::map<const uint8_t *, int> handedBack;
    QMSerialHandler serialHandler = nullptr;
    std::function<QM_BOOL(int32_t port, uint32_t byte)> onSerialByte;
    uint32_t registers[80] = {};
    int saves = 0, restores = 0;
    std::function<QM_BOOL(uint32_t address)> onExecute;
    std::vector<uint32_t> configLog; // memoryReset logged as 0xFFFFFFFF
    int stops = 0;
    QMBreakpointHandler breakpointHandler = nullptr;
    QMDebuggingHackHandler hackHandler = nullptr;

    // The default map: ROM below 0x40000, port 1 at 0x40000, port 0 at 0x80000.
    void defaultMap();
    int handedBackCount(const uint8_t *frame);
    int totalHandedBack();
};

Emulator &The();
qmh::QuillCalls Calls();

} // namespace fakequill
