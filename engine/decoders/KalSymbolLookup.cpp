#include "KalSymbolLookup.h"

#include "lrworking.h"

namespace {

class GlobalSymbols final : public TKalSymbolLookup {
public:
    qint32 AddressOfName(QByteArrayView name) const override
    {
        // The expression reader takes a leading digit for a number, so a name
        // such as 2'RCOLARPITE is looked up as a plain name when it fails.
        const qint32 address = Symbols.EvalAddress(name);
        return address != -1 ? address : Symbols.AddressOf(name);
    }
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
