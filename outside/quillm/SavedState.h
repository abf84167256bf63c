// The state QMSaveState writes: CPU registers, keyboard lines, the model and
// the bus configuration, in a self-checking record of fixed layout
// (magic, version, length, the fields little-endian, CRC-32 of all before).
#pragma once

#include "CpuState.h"
#include "ModuleMap.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quillm {

struct MachineState {
    corvid::CpuState cpu;
    bool asleep = false;
    uint16_t outLines = 0;
    uint8_t model = 0;
    ModuleMap::Config bus;
};

// Bytes a saved state takes.
size_t savedStateSize();
// Writes the state; answers the bytes written, 0 when size is too small.
size_t saveState(const MachineState& state, uint8_t* buffer, size_t size);
// The state in buffer, or nothing when it is not one that saveState wrote
// (wrong magic, version, length or checksum).
std::optional<MachineState> loadState(const uint8_t* buffer, size_t size);

} // namespace quillm
