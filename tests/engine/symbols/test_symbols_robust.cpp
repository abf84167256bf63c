// The listing reader and the module records on random and truncated input:
// never a crash or a hang.

#include "LinkListing.h"
#include "test_symbols_support.h"

#include "FileUtils.h"
#include "Utils.h"

#include <QFile>

#include <random>

namespace {

QByteArray fixtureBytes(const char* name)
{
    return LoadFileToString(symbolsFixture(QString::fromLatin1(name)));
}

// An assertion that fails in here leaves only this function, so the caller's loop goes on with its
// next input.
void readEverything(const QByteArray& text)
{
    ParsedLinkListing parsed = ParseLinkListing(text, 2);
    for (const auto& entry : parsed.entries) {
        ASSERT_LE(entry->Name.size(), TEntry::MaxNameLength);
        entry->GetAddress();
    }
    TLFileList files;
    QList<QByteArray> lines = fileutils::splitLines(parsed.head);
    int index = 0;
    QByteArray name;
    qint32 start = 0;
    qint32 end = 0;
    int records = 0;
    // Bounds the loop by the number of lines: with 3 lines a fourth record fails the test, so a
    // reader that stops advancing ends in a failure and not in a hang.
    while (NextModuleRecord(lines, index, name, start, end))
        ASSERT_LT(++records, lines.size() + 1);
    if (!parsed.head.isEmpty())
        LoadLinkModules(files, QStringLiteral("/nonexistent/x.lr"), 0, -1, parsed.head);
}

// An assembler listing read into a module, then looked up everywhere.
void readAssemblerListing(const QByteArray& text)
{
    TLFile module(QStringLiteral("/nonexistent/m.l"), 0x100, 0x1FF, 0);
    module.LoadListingText(text);
    // Must hold for an empty text too, since the truncation loop starts at length 0.
    ASSERT_TRUE(module.Loaded);
    ASSERT_FALSE(module.Positions.empty());
    // Starts 16 below the module's first address and runs past its last, 0x1FF, so both sides are
    // looked up. A null result is accepted; a position that is found must belong to this module.
    for (qint32 address = 0xF0; address < 0x210; address += 3) {
        if (const TPos* pos = module.PosOfAddress(address)) {
            ASSERT_EQ(pos->Owner, &module);
        }
    }
    module.AddressOfLine(QStringLiteral("/nonexistent/x.s"), 3);
}

} // namespace

TEST(SymbolsRobustness, AssemblerListings)
{
    const QByteArray text = fixtureBytes("map/main.l") + fixtureBytes("map/abs.l");
    for (qsizetype length = 0; length <= text.size(); ++length)
        readAssemblerListing(text.left(length));
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937 random(99);
    const QByteArray alphabet = "* File x.s 0123456789ABCDEFabcdef \n\t-";
    for (int round = 0; round < 300; ++round) {
        QByteArray mutated;
        for (int i = 0; i < 300; ++i)
            mutated += alphabet[random() % alphabet.size()];
        readAssemblerListing(mutated);
    }
}

TEST(SymbolsRobustness, TruncatedListingsAtEveryLength)
{
    for (const char* name : {"listing.lr", "first.lr", "second.lr", "map/prog.lr"}) {
        const QByteArray text = fixtureBytes(name);
        for (qsizetype length = 0; length <= text.size(); ++length)
            readEverything(text.left(length));
    }
}

TEST(SymbolsRobustness, RandomListings)
{
    std::mt19937 random(12345);
    const QByteArray alphabet = "0123456789ABCDEF:@=*- \n\f\r^~Module=Start=End=objs/";
    const QByteArray base = fixtureBytes("listing.lr");
    for (int round = 0; round < 2000; ++round) {
        // Starts again from the unchanged listing, so the mutations of earlier rounds don't add
        // up.
        QByteArray text = base;
        // Mutate a few bytes, or build the text from the listing's own alphabet.
        if (round % 2 == 0) {
            // Overwrites bytes in place, perhaps the same one twice, so the length stays. The
            // position is taken modulo the size, which needs a listing that isn't empty.
            for (int i = 0; i < 8; ++i)
                text[random() % text.size()] = static_cast<char>(random() % 256);
        } else {
            text = "Corvid Cross Reference Listing\n";
            for (int i = 0; i < 400; ++i)
                text += alphabet[random() % alphabet.size()];
        }
        readEverything(text);
    }
}
