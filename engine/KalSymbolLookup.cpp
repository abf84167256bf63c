/*
 * Forwards the lookups of the TKalSymbolLookup interface to the Symbols table, through one object
 * without state of its own that is built at the first call and shared by reference.
 */
#include "KalSymbolLookup.h"

#include "lrworking.h"

namespace {

class GlobalSymbols final : public TKalSymbolLookup {
public:
    qint32 EvalAddress(QByteArrayView text) const override { return Symbols.EvalAddress(text); }
    QByteArray NameOfAddress(qint32 address) const override { return Symbols.NameOfAddress(address); }
    QByteArray NameOfCpuAddress(qint32 address) const override
    {
        return Symbols.NameOfCpuAddress(address);
    }
};

} // namespace

const TKalSymbolLookup& GlobalSymbolLookup()
{
    static const GlobalSymbols lookup;
    return lookup;
}
