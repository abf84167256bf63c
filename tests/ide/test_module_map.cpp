/*
 * Checks the module map, the tree made from linker listings, and the readers of such text.
 * BuildModuleMap reaches files only through two callbacks, one that reads and one that tells
 * whether a name exists, so the tests feed it listings from memory. It puts a header node first,
 * then a node for the listing with its modules as children, and goes down into a module that has a
 * listing of its own. Several tests build listings that would never end, to hold the limits on
 * depth, repetition and node count. The rest find a module's source from its place in the tree and
 * feed broken text to the readers.
 */
#include "ModuleMap.h"

#include "EntryLists.h"

#include "Errors.h"
#include "lrworking.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QRandomGenerator>
#include <map>
#include <set>

namespace {

QByteArray record(const char* name, const char* start, const char* end)
{
    return QByteArray("Module=") + name + "\r\n  Start=" + start + " End=" + end + "\r\n";
}

class ModuleMapTest : public ::testing::Test {
protected:
    std::map<QString, QByteArray> files;

    QList<MapNode> build(const QStringList& args)
    {
        QList<MapNode> nodes;
        BuildModuleMap(
            args,
            // Paths are looked up as the file system finds them (.. resolved).
            [this](const QString& name) {
                // Library names may contain "..", and the map joins them to a directory as text.
                // Without cleaning, /p/a/../b.lr would not be found under the key /p/b.lr.
                const auto it = files.find(QDir::cleanPath(name));
                if (it == files.end())
                    throw EStepwell(QStringLiteral("cannot read ") + name);
                return it->second;
            },
            [this](const QString& name) { return files.count(QDir::cleanPath(name)) > 0; }, nodes);
        return nodes;
    }
};

TEST_F(ModuleMapTest, SizesGapsAndLibraries)
{
    // The first record describes the whole program and is not shown as a module. The modules after
    // it are chosen for their edges: one of three nibbles, gaps of 10 and 9 nibbles, an end above
    // 18 bits and a module without code.
    files["/p/prog.lr"] = "title\r\n" + record("prog.vx", "00000", "5003F") + record("a", "00000", "0000F")
        + record("b", "00010", "00020") + record("tiny", "00021", "00023") + record("c", "0002B", "0003F")
        + record("d", "00049", "00050") + record("e", "0005A", "50100") + "Module=nocode\r\n  Module Contains No Code\r\n";
    files["/p/e/e.lr"] = "t\r\n" + record("e", "00000", "00100") + record("inner", "00000", "0007F");
    const QList<MapNode> nodes = build({"-ER", "-V", "1", "/p/prog.lr", "-v", "x"});
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0].text, ModuleMapHeader());
    // The total comes from the end of the last module and not from the first record: 50100 in its
    // low 18 bits is 10100, and half of those nibbles are 32896 bytes.
    EXPECT_EQ(nodes[1].text, "/p/prog.lr " + QString::number(0x10100 / 2));
    QStringList texts;
    for (const MapNode& n : nodes[1].children)
        texts << n.text;
    // Sizes include both ends: b runs from 10 to 20, which is 17 nibbles or 8.5 bytes. The gap
    // between b and c is 2B - 20 - 1 = 10 nibbles, shown as 5 bytes.
    EXPECT_EQ(texts, (QStringList{
                         "a              00000 0000F 8",
                         "b              00010 00020 8.5",
                         "Space          5", // 10 nibbles after b: the tiny module is not shown
                         "c              0002B 0003F 10.5",
                         "d              00049 00050 4",   // 9 nibbles after c: no gap
                         "e              0005A 10100 32851.5", // 50100 in its low 18 bits
                     }));
    // Module e has a listing at e/e.lr beside the program's, so it is opened as a library. There
    // too the first record is the whole and only "inner" becomes a child.
    ASSERT_EQ(nodes[1].children.last().children.size(), 1);
    EXPECT_EQ(nodes[1].children.last().children[0].text, "inner          00000 0007F 64");
}

TEST_F(ModuleMapTest, ListingWithoutRecordsShowsZeroAndFailuresStop)
{
    files["/p/empty.lr"] = "nothing here\r\n";
    // Index 1 is the listing's own node, since the header takes index 0.
    EXPECT_EQ(build({"-R", "/p/empty.lr"})[1].text, "/p/empty.lr 0");
    EXPECT_THROW(build({"-R", "/p/missing.lr"}), EStepwell);
    // -V takes the 1 as its value, so no listing name is left.
    EXPECT_THROW(build({"-V", "1"}), EStepwell) << "an option that runs past the end";
}

TEST(ModuleMapLibraries, ASelfNamingLibraryStopsAtTheDepthBound)
{
    // Every "loop" module is a library whose listing names "loop" again.
    const QByteArray listing = "t\r\n" + record("loop", "00000", "000FF") + record("loop", "00000", "000FF");
    int reads = 0;
    QList<MapNode> nodes;
    BuildModuleMap(
        {"-R", "/p/loop.lr"},
        [&](const QString&) {
            ++reads;
            return listing;
        },
        [](const QString&) { return true; }, nodes);
    EXPECT_LE(reads, 10);
}

int countNodes(const QList<MapNode>& nodes)
{
    int n = int(nodes.size());
    for (const MapNode& node : nodes)
        n += countNodes(node.children);
    return n;
}

TEST_F(ModuleMapTest, ListingsThatNameEachOtherAreShownOnceEach)
{
    // a/a.lr holds three libraries ../b, whose listing is b.lr; b.lr holds
    // three libraries a, whose listing is a/a.lr again.
    files["/p/a/a.lr"] = "t\r\n" + record("a", "00000", "002FF") + record("../b", "00000", "000FF")
        + record("../b", "00100", "001FF") + record("../b", "00200", "002FF");
    files["/p/b.lr"] = "t\r\n" + record("b", "00000", "002FF") + record("a", "00000", "000FF")
        + record("a", "00100", "001FF") + record("a", "00200", "002FF");
    const QList<MapNode> nodes = build({"-R", "/p/a/a.lr"});
    ASSERT_EQ(nodes.size(), 2);
    const MapNode& top = nodes[1];
    ASSERT_EQ(top.children.size(), 3);
    // The paths /p/a/../b.lr and /p/b.lr must count as one listing, or the two files would go on
    // opening each other.
    EXPECT_EQ(top.children[0].children.size(), 3) << "b.lr is shown under the first module that reaches it";
    for (const MapNode& a : top.children[0].children)
        EXPECT_TRUE(a.children.isEmpty()) << "a/a.lr is shown already";
    EXPECT_TRUE(top.children[1].children.isEmpty());
    EXPECT_TRUE(top.children[2].children.isEmpty());
}

TEST(ModuleMapLibraries, TheMapIsBoundedInNodes)
{
    // Every module is a library with a listing of its own (a new path at
    // every level), five a listing: the tree would grow as 5^depth.
    const QByteArray listing = "t\r\n" + record("lib", "00000", "004FF") + record("a", "00000", "000FF")
        + record("b", "00100", "001FF") + record("c", "00200", "002FF") + record("d", "00300", "003FF")
        + record("e", "00400", "004FF");
    QList<MapNode> nodes;
    BuildModuleMap({"-R", "/p/lib.lr"}, [&](const QString&) { return listing; }, [](const QString&) { return true; },
                   nodes);
    // The three nodes allowed beyond the limit are the header, the listing's node and the closing
    // note that the map was cut.
    EXPECT_LE(countNodes(nodes), kMaxMapNodes + 3);
    EXPECT_EQ(nodes.last().text, QStringLiteral("(the map stops at %1 modules)").arg(kMaxMapNodes));
}

TEST(ModuleMapSource, NodePathFollowsAncestors)
{
    const std::set<QString> existing = {"/p/mod.s", "/p/lib/sub.a"};
    auto exists = [&](const QString& name) { return existing.count(name) > 0; };
    EXPECT_EQ(ModuleSourcePath("mod            00000 0000F 8", {"/p/prog.lr 10"}, exists), "/p/mod.s");
    // Ancestors are given from the nearest up to the listing. The listing supplies the directory
    // /p, the library adds lib, and the first word of the node's text is the file name, tried with
    // .s and .a.
    EXPECT_EQ(ModuleSourcePath("sub            00000 0000F 8", {"lib            00000 000FF 128", "/p/prog.lr 10"},
                               exists),
              "/p/lib/sub.a");
    // The header and the listing's node have no ancestors and name no module, so they lead to no
    // source.
    EXPECT_TRUE(ModuleSourcePath("   Name           Start Stop  Size (Bytes)", {}, exists).isEmpty());
    EXPECT_TRUE(ModuleSourcePath("/p/prog.lr 10", {}, exists).isEmpty());
    EXPECT_EQ(NibblesAsBytes(16), "8");
    EXPECT_EQ(NibblesAsBytes(17), "8.5");
}

// Listings and entry lists come from outside: random bytes, truncated records
// and records with bad numbers must never crash or hang the readers.
TEST(OutsideText, ReadersSurviveRandomAndTruncatedInput)
{
    // Besides ordinary records the sample has a module whose start equals its end, one whose start
    // lies above its end, and an entry line with an empty name.
    const QByteArray good = "title\r\nModule=prog.vx\r\n  Start=00000 End=5003F\r\nModule=a\r\n  Start=00000 "
                            "End=0000F\r\nModule=z\r\n  Start=00010 End=00010\r\nModule=b\r\n  Start=FFFFF End=00000\r\n"
                            "=NAME\t\tEQU\t#12345\r\n=\r\n";
    QRandomGenerator random(12345);
    QList<QByteArray> inputs;
    for (int cut = 0; cut <= good.size(); ++cut)
        inputs << good.left(cut);
    for (int i = 0; i < 200; ++i) {
        QByteArray noise(int(random.bounded(400)), Qt::Uninitialized);
        for (char& c : noise)
            c = char(random.bounded(256));
        inputs << noise;
        QByteArray mixed = good;  // the grammar with bytes flipped inside it
        for (int k = 0; k < 6; ++k)
            mixed[int(random.bounded(mixed.size()))] = char(random.bounded(256));
        inputs << mixed;
    }
    for (const QByteArray& input : inputs) {
        QList<MapNode> nodes;
        try {
            // Any name ending in .lr exists and reads as the same input, so a module that survives
            // the damage is opened as a library again. This drives the limits on recursion with
            // broken text. An exception of another type than EStepwell fails the test.
            BuildModuleMap({"-R", "/l.lr"}, [&](const QString&) { return input; },
                           [](const QString& name) { return name.endsWith(QLatin1String(".lr")); }, nodes);
        } catch (const EStepwell&) {
            // a reported failure is fine
        }
        const QList<ModuleRange> ranges = ReadModuleRanges(input);
        TSymbolList symbols;
        const QByteArray spread = SpreadReport(EntryListNames(input), symbols, ranges);
        // The report has one line per range, also when the symbol table is empty. A module name
        // that kept a line end would add a line and break this count.
        EXPECT_EQ(spread.count("\r\n"), ranges.size());
    }
}

} // namespace
