/*
 * Holds the one installed AddressReader as a borrowed pointer, and converts addresses between CPU
 * form and bank-tagged form by arithmetic alone.
 */
#include "AddressReader.h"

namespace {
AddressReader* installedReader = nullptr;
}

void SetAddressReader(AddressReader* reader)
{
    installedReader = reader;
}

AddressReader* CurrentAddressReader()
{
    return installedReader;
}

qint32 LogicalAddressWithBanks(qint32 address, qint32 v1, qint32 v2)
{
    // Clears bits 18 and 19, leaving an offset inside a 0x40000 bank: 0x5C1234 becomes 0x501234.
    if (address >= 0x100000)
        address &= 0xF3FFFF;
    if (address >= 0x80000)
        return address;
    if (address < 0x40000)
        return static_cast<qint32>(static_cast<quint32>(v1) * 0x100000u + static_cast<quint32>(address));
    // With v2 = 3, address 0x41234 gives 0x301234.
    return static_cast<qint32>(static_cast<quint32>(v2) * 0x100000u +
                               static_cast<quint32>(address & 0x3FFFF));
}

std::optional<quint32> CpuAddressWithBanks(qint64 address, quint32 v1, quint32 v2)
{
    if (address < 0)
        return std::nullopt;
    if (address < 0x100000)
        return quint32(address);
    const quint32 bank = quint32(address >> 20);
    const quint32 offset = quint32(address) & 0xFFFFF;
    if (offset >= 0x40000)
        return std::nullopt;
    // V1 is tried first, so a bank mapped by both resolves to the lower window.
    if (bank == v1)
        return offset;
    if (bank == v2)
        return 0x40000 + offset;
    return std::nullopt;
}
