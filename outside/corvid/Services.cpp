/*
 * Installs the three built-in services, which set or report the bus's two banks through the
 * address bits of registers A and C.
 */
#include "Services.h"

#include "Cpu.h"

namespace corvid {

ServiceTable::ServiceTable() {
    set(ServiceSetV1, [](Cpu& cpu) {
        // setBanks takes both banks, so the current V2 is passed back with the new V1.
        cpu.bus.setBanks(uint32_t(cpu.state.c & AddressMask), cpu.bus.v2());
        return ServiceResult::Continue;
    });
    set(ServiceSetV2, [](Cpu& cpu) {
        cpu.bus.setBanks(cpu.bus.v1(), uint32_t(cpu.state.c & AddressMask));
        return ServiceResult::Continue;
    });
    set(ServiceGetBanks, [](Cpu& cpu) {
        CpuState& s = cpu.state;
        // Bits outside AddressMask keep their old value.
        s.a = (s.a & ~uint64_t(AddressMask)) | (cpu.bus.v1() & AddressMask);
        s.c = (s.c & ~uint64_t(AddressMask)) | (cpu.bus.v2() & AddressMask);
        return ServiceResult::Continue;
    });
}

} // namespace corvid
