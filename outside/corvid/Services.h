// Native services of the firmware: the instruction 80811s (six nibbles)
// calls service s (0..15) of this table. A service works on the CPU and the
// bus directly, then execution goes on after the instruction unless the
// service asks to halt. Unregistered numbers do nothing.
#pragma once

#include <array>
#include <functional>

namespace corvid {

class Cpu;

enum class ServiceResult { Continue, Halt };
using NativeService = std::function<ServiceResult(Cpu&)>;

// The built-in services sit at the top of the table; 0-12 are the firmware's.
enum BuiltinService : int {
    ServiceSetV1 = 13,    // V1 := C.A (bank mapped at 0x00000)
    ServiceSetV2 = 14,    // V2 := C.A (bank mapped at 0x40000)
    ServiceGetBanks = 15  // A.A := V1, C.A := V2
};

class ServiceTable {
public:
    static constexpr int Count = 16;

    ServiceTable();   // with the built-in services installed
    void set(int number, NativeService service) { services_.at(size_t(number)) = std::move(service); }
    ServiceResult call(int number, Cpu& cpu) const {
        const NativeService& service = services_[size_t(number & 0xF)];
        return service ? service(cpu) : ServiceResult::Continue;
    }

private:
    std::array<NativeService, Count> services_;
};

} // namespace corvid
