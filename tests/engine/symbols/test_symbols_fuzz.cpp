// libFuzzer target: the cross-reference listing reader, the module records of
// its head, the assembler listing reader and the address-expression evaluator
// on arbitrary bytes.

#include "FileUtils.h"
#include "LinkListing.h"
#include "lrworking.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (int port : {-1, 0, 15}) {
        ParsedLinkListing parsed = ParseLinkListing(text, port);
        for (const auto& entry : parsed.entries)
            entry->GetAddress();
        const QList<QByteArray> lines = fileutils::splitLines(parsed.head);
        int index = 0;
        QByteArray name;
        qint32 start = 0;
        qint32 end = 0;
        while (NextModuleRecord(lines, index, name, start, end)) {
        }
    }
    // The same bytes as an assembler listing of a module.
    TLFile module(QStringLiteral("/nonexistent/m.l"), 0x100, 0x1FF, -1);
    module.LoadListingText(text);
    for (qint32 address = 0x100; address <= 0x1FF; address += 7)
        module.PosOfAddress(address);
    module.AddressOfLine(QStringLiteral("/nonexistent/x.s"), 2);

    Symbols.EvalAddress(QByteArrayView(text.left(256)));
    return 0;
}
