/*
 * Holds the list of listing files, LFiles, and the entries in it, each with a start address, an
 * end address and a port. The calls without a list argument pass LFiles on to their counterparts
 * that take one. The lookups here answer that nothing was found: a null pointer, -1, an empty text
 * or false.
 */
#include "SourceMap.h"

#include <QFile>

TLFileList LFiles;

TLFile::TLFile(const QString& listingName, qint32 start, qint32 end, qint32 port)
    : ListingFileName(listingName), Port(port), Start(start), End(end)
{
}

qint32 TLFile::StartAddress() const { return Start; }
qint32 TLFile::EndAddress() const { return End; }
void TLFile::LoadListing() { Loaded = true; }
TPos* TLFile::PosOfOffset(qint32) { return nullptr; }
TPos* TLFile::PosOfAddress(qint32) { return nullptr; }
qint32 TLFile::AddressOfLine(const QString&, qint32) const { return -1; }
// Upper case makes names that differ only in case share one key.
QString TLFile::ListingKey() const { return ListingFileName.toUpper(); }

TLFileList::~TLFileList() { FreeAll(); }
QByteArray TLFileList::GetItemName(const TLFile* item) const { return QFile::encodeName(item->ListingFileName); }
int TLFileList::Add(TLFile* file)
{
    // The entry learns its owner before the base class stores it.
    file->list_ = this;
    return TMyList<TLFile>::Add(file);
}

TLFile* FindLFile(const QString& sourceName) { return FindLFileIn(LFiles, sourceName); }
TPos* FindSourcePos(qint32 address) { return FindSourcePosIn(LFiles, address); }
QString SourcePosText(qint32) { return {}; }
void LoadLinkModules(TLFileList&, const QString&, qint32, qint32, const QByteArray&) {}
bool NextModuleRecord(const QList<QByteArray>&, int&, QByteArray&, qint32&, qint32&) { return false; }
TPos* FindSourcePosIn(TLFileList&, qint32) { return nullptr; }
TLFile* FindLFileIn(TLFileList&, const QString&) { return nullptr; }
