#include "lrworking.h"

namespace {
qint32 relocationBaseValue = 0;
}

TSymbolList Symbols;
TSymbolList UnresolvedSymbols;
const qint32& RelocationBase = relocationBaseValue;

TEntry::TEntry(QByteArrayView name, qint32 address, qint32 port)
    : Address(address), Port(port), Name(name.first(std::min<qsizetype>(name.size(), MaxNameLength)).toByteArray())
{
}

qint32 TEntry::GetAddress() const
{
    if (Address == -1)
        return -1;
    if (Port != -1)
        return Address;
    if (Name.startsWith('^') || Name.startsWith('~') || Address >= 0x80000)
        return Address;
    return static_cast<qint32>(static_cast<quint32>(Address) + static_cast<quint32>(RelocationBase));
}

void TEntry::MergeFrom(const TEntry& other)
{
    if (GetAddress() == -1) {
        Address = other.Address;
        Port = other.Port;
    }
    Refs.insert(Refs.end(), other.Refs.begin(), other.Refs.end());
}

bool TEntry::RefersInto(qint32 lo, qint32 hi) const
{
    for (qint32 ref : Refs)
        if (ref >= lo && ref <= hi)
            return true;
    return false;
}

qint32 TEntry::RefAddress(int index) const
{
    if (index < 0 || index >= static_cast<int>(Refs.size()))
        throw EStepwell(QStringLiteral("List index out of bounds (%1)").arg(index));
    qint32 ref = Refs[static_cast<size_t>(index)];
    if (ref < 0)
        return static_cast<qint32>(static_cast<quint32>(ref) + 0x100000u + static_cast<quint32>(RelocationBase));
    return ref;
}

TSymbolList::~TSymbolList() { FreeAll(); }
QByteArray TSymbolList::GetItemName(const TEntry* item) const { return item->Name; }
QByteArray TSymbolList::NameOfAddress(qint32) const { return {}; }
QByteArray TSymbolList::NameOfCpuAddress(qint32) const { return {}; }
qint32 TSymbolList::AddressOf(QByteArrayView) const { return -1; }
int TSymbolList::IndexOfNameNoCase(QByteArrayView) const { return -1; }
qint32 TSymbolList::EvalAddress(QByteArrayView) const { return -1; }
void TSymbolList::SortByAddress() {}
void TSymbolList::itemsChanged() { indexValid_ = false; }
void TSymbolList::buildNameIndex() const {}

void SetRelocationBase(qint32 value)
{
    relocationBaseValue = value;
    Symbols.SortByAddress();
}

SymbolLoadHooks& symbolLoadHooks()
{
    static SymbolLoadHooks hooks;
    return hooks;
}

SymbolEvents& symbolEvents()
{
    static SymbolEvents events;
    return events;
}

bool LoadSymbolTables(TSymbolList&, QStringList& options, const std::function<void(TSymbolList&)>&)
{
    options.clear();
    return false;
}

bool SymbolLoadRunning() { return false; }
int TLabelList::IndexOf(QByteArrayView) const { return -1; }
bool LoadLabelList(const QString&, TLabelList& list)
{
    list.Clear();
    return false;
}
