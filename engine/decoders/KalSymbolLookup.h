#pragma once
// What the KAL decoders ask of the symbol tables: an address by name and a
// name by address. The decoders take it as a parameter so that they can run
// over any table; GlobalSymbolLookup() answers from the loaded `Symbols`.

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

class TKalSymbolLookup {
public:
    virtual ~TKalSymbolLookup() = default;
    // Address of an entry name as an address field reads it; -1 when unknown.
    virtual qint32 AddressOfName(QByteArrayView name) const = 0;
    // Name of the entry at an effective (possibly bank-tagged) address; "" when none.
    virtual QByteArray NameOfAddress(qint32 address) const = 0;
    // Name of the entry at a CPU address, looked up in its bank-tagged form; "" when none.
    virtual QByteArray NameOfCpuAddress(qint32 address) const = 0;
};

// The lookup over the global symbol tables.
const TKalSymbolLookup& GlobalSymbolLookup();
