// The source map: module records, assembler listings, address and line
// lookups, sub-libraries and reloads.

#include "test_symbols_support.h"

#include "FileUtils.h"
#include "Utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A copy of the fixture tree, so that a test may change files.
class SourceMapTest : public SymbolTablesTest {
protected:
    // The assertions return from this function alone, but the framework does not run a test body
    // after a fatal failure in SetUp.
    void SetUp() override
    {
        SymbolTablesTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        const QString from = symbolsFixture(QStringLiteral("map"));
        QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString source = it.next();
            // Cutting off the fixture directory leaves the relative part with its leading slash,
            // so "/lib/sub1.l" lands below root() in the same place.
            const QString target = root() + source.mid(from.size());
            // QFile::copy does not create directories, so the one for the target must exist first.
            QDir().mkpath(fileutils::directoryOf(target));
            ASSERT_TRUE(QFile::copy(source, target));
        }
    }

    QString root() const { return dir.path() + QStringLiteral("/map"); }
    QString path(const QString& name) const { return root() + QLatin1Char('/') + name; }

    // May be called again within a test to reload the program after its files were changed.
    bool loadProgram() { return load(QStringLiteral("-R ") + path(QStringLiteral("prog.lr"))); }

    // Finds a module by the full path of its listing, compared exactly. Gives nullptr when LFiles
    // has no such module, which includes one that its sub-libraries have replaced.
    TLFile* module(const QString& listingName) const
    {
        for (TLFile* file : LFiles)
            if (file->ListingFileName == path(listingName))
                return file;
        return nullptr;
    }

    // Each test has its own fixture object and thus its own copy of the tree, which is deleted
    // with this member.
    QTemporaryDir dir;
};

// Turns a position into text such as "main.s:14", without the directory, as that differs from run
// to run. A null position becomes "none", so lookups that fail can be compared the same way.
QString posText(const TPos* pos)
{
    if (!pos)
        return QStringLiteral("none");
    return fileutils::fileNameOf(pos->FileName) + QLatin1Char(':') + QString::number(pos->Line);
}

} // namespace

TEST(ModuleRecords, RecordShapes)
{
    const QList<QByteArray> lines = {
        "Module=objs/foo.o",  "Start=00010 End=0002f",          // lower-case hex digits
        "junk",               "Module=objs\\bar.o",
        "Start=00000 Module Contains No Code",                 // no code
        "Module=/abs/dir.v2/baz.o", "Start=00100 End=001FF",   // a dot in a directory stays
        "Module=bad.o",       "Start=0G000 End=00100",          // not hexadecimal
        "Module=after.o",     "Start=00000 End=00010",
    };
    // Carries the place in the lines from call to call. It is left on the last line used, here 1
    // after the first record, and the next call goes on behind it, passing over "junk".
    int index = 0;
    QByteArray name;
    qint32 start = 0;
    qint32 end = 0;
    ASSERT_TRUE(NextModuleRecord(lines, index, name, start, end));
    // A relative directory is dropped, with either kind of slash, while the absolute path further
    // down is kept. Only the last suffix goes, so "dir.v2" survives.
    EXPECT_EQ(name, QByteArray("foo"));
    EXPECT_EQ(start, 0x10);
    EXPECT_EQ(end, 0x2F);
    EXPECT_EQ(index, 1);
    ASSERT_TRUE(NextModuleRecord(lines, index, name, start, end));
    EXPECT_EQ(name, QByteArray("bar"));
    // A module without code is still a record, marked by a start of -1, and it is up to the caller
    // to leave it out.
    EXPECT_EQ(start, -1);
    ASSERT_TRUE(NextModuleRecord(lines, index, name, start, end));
    EXPECT_EQ(name, QByteArray("/abs/dir.v2/baz"));
    // A malformed address ends the reading: the valid record of after.o behind it is not returned.
    EXPECT_FALSE(NextModuleRecord(lines, index, name, start, end));
}

TEST(ModuleRecords, LinkModulesOfAHead)
{
    // Of the seven records two become modules. The first describes the whole link, the second
    // prog.o is the link's own, c.o has no code, and bad.o stops the reading before d.o.
    TLFileList files;
    const QByteArray head = "Module=prog.o\nStart=00012 End=00FFF\n"
                            "Module=objs/a.o\nStart=00000 End=0000F\n"
                            "Module=/abs/b.o\nStart=00010 End=0001F\n"
                            "Module=prog.o\nStart=00000 End=00FFF\n"           // the link's own record
                            "Module=c.o\nStart=00000 Module Contains No Code\n"
                            "Module=bad.o\nStart=XXXXX End=00010\n"
                            "Module=d.o\nStart=00020 End=0002F\n";
    // The first record does not start at 0: no offset.
    LoadLinkModules(files, QStringLiteral("/p/prog.lr"), 0x500, 3, head);
    ASSERT_EQ(files.Count(), 2);
    // A relative module is looked for beside the link file, so objs/a.o gives /p/a.l, while
    // /abs/b.o keeps its own directory.
    EXPECT_EQ(files.Get(0)->ListingFileName, QStringLiteral("/p/a.l"));
    EXPECT_EQ(files.Get(0)->Start, 0);
    EXPECT_EQ(files.Get(0)->Port, 3);
    // Port 3 puts the module at 3 * 0x100000, and its own start of 0 is added. The 0x500 passed in
    // has no part in it.
    EXPECT_EQ(files.Get(0)->StartAddress(), 0x300000);
    EXPECT_EQ(files.Get(1)->ListingFileName, QStringLiteral("/abs/b.l"));
    EXPECT_EQ(files.Get(1)->EndAddress(), 0x30001F);
}

TEST(ModuleRecords, ASourceNamedLikeTheLinkKeepsItsModule)
{
    // Project counter, sources counter.s and tick.s: the module counter has a
    // listing, so it is no record of the link itself.
    QTemporaryDir dir;
    // The file stays empty, as its existence alone decides that counter.o is a module. Without it
    // the record would be taken for the link's own.
    QFile listing(dir.filePath(QStringLiteral("counter.l")));
    ASSERT_TRUE(listing.open(QIODevice::WriteOnly));
    listing.close();
    TLFileList files;
    const QByteArray head = "Module=temp.o\nStart=00000 End=00052\n"
                            "Module=counter.o\nStart=00000 End=00022\n"
                            "Module=tick.o\nStart=00023 End=00052\n";
    LoadLinkModules(files, dir.filePath(QStringLiteral("counter.lr")), 0, -1, head);
    ASSERT_EQ(files.Count(), 2);
    EXPECT_EQ(files.Get(0)->ListingFileName, dir.filePath(QStringLiteral("counter.l")));
    // Compared as a difference, so the check does not depend on the base address that port -1
    // leads to.
    EXPECT_EQ(files.Get(0)->EndAddress() - files.Get(0)->StartAddress(), 0x22);
    EXPECT_EQ(files.Get(1)->ListingFileName, dir.filePath(QStringLiteral("tick.l")));

    // Named relative to the current directory, the listings get its full path.
    const QString previous = QDir::currentPath();
    // The current directory belongs to the whole process. It is set back right after the load and
    // before the assertions, so a failure cannot leave later tests in a deleted directory.
    QDir::setCurrent(dir.path());
    TLFileList relative;
    LoadLinkModules(relative, QStringLiteral("counter.lr"), 0, -1, head);
    QDir::setCurrent(previous);
    ASSERT_EQ(relative.Count(), 2);
    // The temporary directory may be reached through a symbolic link, so the expected path has to
    // be resolved as well.
    EXPECT_EQ(relative.Get(1)->ListingFileName, QDir(dir.path()).canonicalPath() + QStringLiteral("/tick.l"));
}

TEST_F(SourceMapTest, LoadBuildsTheModules)
{
    ASSERT_TRUE(loadProgram());
    QStringList listings;
    for (const TLFile* file : LFiles)
        listings << fileutils::fileNameOf(file->ListingFileName);
    // The modules stand in link order. missing.l is among them although it cannot be found, and
    // lib.l has not yet given way to its sub-libraries.
    EXPECT_EQ(listings, (QStringList{"main.l", "abs.l", "nosrc.l", "lib.l", "missing.l", "loop.l"}));
    EXPECT_EQ(module("main.l")->EndAddress(), 0xFF);
    EXPECT_FALSE(module("abs.l")->Loaded); // read when first asked for
}

TEST_F(SourceMapTest, RelativeListingLookups)
{
    ASSERT_TRUE(loadProgram());
    TLFile* main = module(QStringLiteral("main.l"));
    const struct {
        qint32 address;
        const char* expected;
    } cases[] = {
        {0x00, "main.s:10"}, {0x0F, "main.s:10"},  // skips the position without an address
        {0x10, "main.s:14"}, {0x15, "main.s:14"}, {0x20, "main.s:20"},
        {0xFF, "main.s:20"},                        // the module's last nibble
        {0x100, "none"}, {-1, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(posText(main->PosOfAddress(c.address)), QString::fromLatin1(c.expected));
    }
    EXPECT_TRUE(main->Loaded);
    EXPECT_FALSE(main->Absolute);
    // The list closes with an entry one past the module's end, 0xFF + 1, which bounds the last
    // real position.
    EXPECT_EQ(main->Positions.back().Address, 0x100);
    // A source line without an address stays in the list as -1, so searches by address have to
    // pass over it.
    EXPECT_EQ(main->Positions[1].Address, -1);
    EXPECT_EQ(main->Positions[0].Owner, main);

    // After a relocation the module moves with the base.
    SetRelocationBase(0x90000);
    EXPECT_EQ(posText(FindSourcePos(0x90010)), QStringLiteral("main.s:14"));
    EXPECT_EQ(posText(FindSourcePos(0x10)), QStringLiteral("none"));
}

TEST_F(SourceMapTest, AbsoluteListingLookups)
{
    ASSERT_TRUE(loadProgram());
    TLFile* abs = module(QStringLiteral("abs.l"));
    EXPECT_EQ(posText(abs->PosOfAddress(0x80100)), QStringLiteral("abs.s:1")); // before the first
    // Checked after a lookup, because the listing is not read before that and the flag would not
    // be known.
    ASSERT_TRUE(abs->Absolute);
    EXPECT_EQ(posText(abs->PosOfAddress(0x80110)), QStringLiteral("abs.s:1"));
    // The listing writes ABS.S here: the position names the file as it is on disk.
    EXPECT_EQ(posText(abs->PosOfAddress(0x80120)), QStringLiteral("abs.s:5"));
    EXPECT_EQ(posText(abs->PosOfAddress(0x801FF)), QStringLiteral("abs.s:5"));
    EXPECT_EQ(posText(abs->PosOfAddress(0x80200)), QStringLiteral("none"));
    EXPECT_EQ(abs->AddressOfLine(path(QStringLiteral("abs.s")), 2), 0x80120);
}

TEST_F(SourceMapTest, AddressOfLineForwardsToTheNextPosition)
{
    ASSERT_TRUE(loadProgram());
    // Finds the module by the name of its source, not of its listing, and gives it back already
    // read.
    TLFile* main = FindLFile(path(QStringLiteral("main.s")));
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(main->Loaded);
    EXPECT_EQ(FindLFile(path(QStringLiteral("MAIN.S"))), main); // compared without case
    const QString source = path(QStringLiteral("main.s"));
    EXPECT_EQ(main->AddressOfLine(source, 1), 0x00);
    EXPECT_EQ(main->AddressOfLine(source, 10), 0x00);
    EXPECT_EQ(main->AddressOfLine(source, 11), 0x10); // line 12 has no address
    EXPECT_EQ(main->AddressOfLine(source, 15), 0x20);
    EXPECT_EQ(main->AddressOfLine(source, 21), -1);
    EXPECT_EQ(main->AddressOfLine(QStringLiteral("other.s"), 1), -1);
    EXPECT_EQ(FindLFile(QStringLiteral("nowhere.s")), nullptr);
}

TEST_F(SourceMapTest, MissingFilesAreReportedOncePerModule)
{
    ASSERT_TRUE(loadProgram());
    // Two lookups in each of two modules fail, yet each module is reported once, so a failed read
    // has to be remembered.
    EXPECT_EQ(FindSourcePos(0x210), nullptr);
    EXPECT_EQ(FindSourcePos(0x220), nullptr);
    EXPECT_EQ(FindSourcePos(0x410), nullptr);
    EXPECT_EQ(FindSourcePos(0x420), nullptr);
    // missing.* was already met by the load's report of unresolved references.
    EXPECT_EQ(shownTexts(), (QStringList{"Error: Can not find file missing.*",
                                        "error: Can not load data because nosrc.a Is the source file"}));
}

TEST_F(SourceMapTest, UnresolvedReferencesNameTheirSourceLine)
{
    ASSERT_TRUE(loadProgram());
    // The same entry is reported twice: once with file and line, where the reference could be
    // traced to its source, and once by name alone.
    EXPECT_EQ(messages, (QStringList{path(QStringLiteral("main.s")) + ": 20: Unexisting entry LOST",
                                     "Unexisting entry LOST"}));
    EXPECT_EQ(shownTexts(), QStringList{"Error: Can not find file missing.*"});
}

TEST_F(SourceMapTest, SubLibraryReplacesItsModule)
{
    ASSERT_TRUE(loadProgram());
    // Fetched before the lookup, since module() no longer finds it afterwards. The object itself
    // lives on, as the checks below still use it.
    TLFile* lib = module(QStringLiteral("lib.l"));
    ASSERT_NE(lib, nullptr);
    // The first lookup inside lib.l reads its listing and puts the sub-libraries in its place; the
    // position then comes from one of them.
    EXPECT_EQ(posText(FindSourcePos(0x315)), QStringLiteral("sub1.s:9"));
    EXPECT_TRUE(lib->IsReplaced());
    EXPECT_EQ(lib->PosOfAddress(0x315), nullptr);
    // Remove serves as the question here: -1 says that lib was no longer in the list.
    EXPECT_EQ(LFiles.Remove(lib), -1);
    TLFile* sub1 = module(QStringLiteral("lib/sub1.l"));
    TLFile* sub2 = module(QStringLiteral("lib/sub2.l"));
    ASSERT_NE(sub1, nullptr);
    ASSERT_NE(sub2, nullptr);
    EXPECT_EQ(sub1->StartAddress(), 0x300);
    EXPECT_EQ(sub2->StartAddress(), 0x380);
    EXPECT_EQ(sub2->EndAddress(), 0x3FF);
}

TEST_F(SourceMapTest, SelfNestedSubLibraryStops)
{
    ASSERT_TRUE(loadProgram());
    EXPECT_EQ(FindSourcePos(0x510), nullptr);
    // The load gives six modules, and the nesting may add some before it stops. The bound is loose
    // on purpose, so that the exact depth stays free.
    EXPECT_LT(LFiles.Count(), 40);
}

TEST_F(SourceMapTest, ReloadGivesNewModules)
{
    ASSERT_TRUE(loadProgram());
    // This lookup makes sure that main.l has been read, so the reload is tested against positions
    // already in memory.
    ASSERT_EQ(posText(FindSourcePos(0x20)), QStringLiteral("main.s:20"));

    // The next build moved the code of line 20 to line 30.
    QByteArray listing = LoadFileToString(path(QStringLiteral("main.l")));
    listing.replace("* File main.s 20", "* File main.s 30");
    SaveStringToFile(listing, path(QStringLiteral("main.l")));
    ASSERT_TRUE(loadProgram());
    // Looked up anew, as the reload replaces the modules and pointers from before it must not be
    // used.
    TLFile* main = FindLFile(path(QStringLiteral("main.s")));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(posText(main->PosOfAddress(0x20)), QStringLiteral("main.s:30"));
    EXPECT_EQ(posText(FindSourcePos(0x20)), QStringLiteral("main.s:30"));
}

TEST_F(SourceMapTest, UnreadableListingInFindLFileIsReportedNotRaised)
{
    ASSERT_TRUE(loadProgram());
    // Removed between the load and the first read of abs.l, so that the module exists but its
    // listing can no longer be opened.
    ASSERT_TRUE(QFile::remove(path(QStringLiteral("abs.l"))));
    // The search has to read the listing to learn its sources. The failure gives nullptr, and the
    // second call does not report it again.
    EXPECT_EQ(FindLFile(path(QStringLiteral("abs.s"))), nullptr);
    EXPECT_EQ(FindLFile(path(QStringLiteral("abs.s"))), nullptr);
    EXPECT_EQ(prompt.shown.size(), 2u); // missing.* during the load, then abs.l once
}

TEST_F(SourceMapTest, PortWordThatIsNoNumberStillGivesTheModules)
{
    // The load still succeeds: the bad port word costs the symbols but not the modules, which fall
    // back to port 0.
    ASSERT_TRUE(load(QStringLiteral("-V x ") + path(QStringLiteral("prog.lr"))));
    EXPECT_EQ(shownTexts(), QStringList{"Error: 'x' is not a valid integer value"});
    EXPECT_EQ(Symbols.Count(), 0);
    ASSERT_EQ(LFiles.Count(), 6);
    EXPECT_EQ(LFiles.Get(0)->Port, 0);
    EXPECT_EQ(LFiles.Get(0)->StartAddress(), 0);
}
