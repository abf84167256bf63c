// libFuzzer target: the cross-reference listing reader, the module records of
// its head and the address-expression evaluator on arbitrary bytes.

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
    Symbols.EvalAddress(QByteArrayView(text.left(256)));
    return 0;
}
