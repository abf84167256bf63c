#pragma once
// What the address-expression evaluator and the CPU-address lookups need from
// the debugger: the registers of the last stop, memory reads and the
// bank-tagged form of a CPU address. The debugger installs its implementation;
// without one, registers and memory read 0 and ROM banks count as 0.

#include <QtGlobal>

#include <optional>

enum class AddressRegister { A, B, C, D, D0, D1, PC };

class AddressReader {
public:
    virtual ~AddressReader() = default;
    // Value of a register in the last register block (the evaluator keeps its low 20 bits).
    virtual quint64 registerValue(AddressRegister reg) = 0;
    // The 5 nibbles at address, least significant first; nullopt when the read fails.
    virtual std::optional<quint32> readAddress(quint32 address) = 0;
    // Bank-tagged form of a CPU address (ROM through the current banks).
    virtual qint32 logicalAddress(qint32 address) = 0;
};

// nullptr removes the reader. The reader must outlive its installation.
void SetAddressReader(AddressReader* reader);
AddressReader* CurrentAddressReader();

// Bank-tagged form of an address with the given ROM banks (the rule the
// debugger applies with its V1 and V2; used when no reader is installed).
qint32 LogicalAddressWithBanks(qint32 address, qint32 v1, qint32 v2);

// The way back: the CPU address of a bank-tagged address (bank << 20 |
// offset) through the banks V1 (at 0x00000) and V2 (at 0x40000). A plain CPU
// address stays as it is; nothing when the bank is mapped by neither, or for
// a negative (unevaluated) address.
std::optional<quint32> CpuAddressWithBanks(qint64 address, quint32 v1, quint32 v2);
