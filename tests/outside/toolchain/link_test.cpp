// The linker: scripts, placement, resolution, images, merged objects, checks
// and the cross-reference listing.

#include "asm_test_support.h"
#include "asm/ObjectModule.h"

#include <random>

namespace {

// Packed nibbles, two per byte, low nibble first.
std::string packed(const std::string& nibbles)
{
    std::string bytes;
    for (size_t k = 0; k < nibbles.size(); k += 2) {
        // Takes digits and upper-case A to F only; lower-case letters would give wrong values.
        auto v = [](char c) { return c <= '9' ? c - '0' : c - 'A' + 10; };
        const int lo = v(nibbles[k]);
        // An odd count leaves the last high nibble 0: "8FE" becomes the bytes F8 0E.
        const int hi = k + 1 < nibbles.size() ? v(nibbles[k + 1]) : 0;
        bytes.push_back(static_cast<char>(lo | (hi << 4)));
    }
    return bytes;
}

// Drives casm and cload through their main functions inside a scratch directory. The tests then
// compare the exit status, the printed lines and the files left behind.
class Link : public asmtest::ScratchDir {
protected:
    void assembleFile(const std::string& name, const std::string& text)
    {
        write(name, text);
        // Listing and object share the base name of the source. The linker needs the listing
        // beside the object to turn an offset into a source line in its messages.
        const std::string base = name.substr(0, name.rfind('.'));
        ASSERT_EQ(run(toolchain::runCasm, "casm.exe", {"-c", "500", "-B", "-W", "-e", "-N", "-a", base + ".l", "-o", base + ".o", name}), 0)
            << (messages.empty() ? "" : messages.front());
        // Leaves only the linker's own lines in output, so tests can index them from 0.
        output.clear();
    }
    // Writes the script and links with it, returning the exit status. On failure that status is
    // the number of errors found, which the tests compare exactly.
    int cload(const std::string& script, const std::string& text, bool headerFlag = false)
    {
        write(script, text);
        return headerFlag ? run(toolchain::runCload, "cload.exe", {"-H", script}) : run(toolchain::runCload, "cload.exe", {script});
    }
    // a.o takes nibbles 0 to D: GOSBVL 7, CON(5) 5, RTN 2. b.o follows at E with 2 + 5 + 2 nibbles
    // and ends at 16. The address fields therefore lie at 2 for FOO, 7 for DUP and 10 for MAIN.
    void twoModules()
    {
        assembleFile("a.a", "=MAIN\tGOSBVL =FOO\n\tCON(5)\t=DUP\n\tRTN\n");
        assembleFile("b.a", "=FOO\tC=0.A\n\tCON(5)\t=MAIN\n\tRTN\n");
    }
};

TEST_F(Link, TwoModulesGiveImageAndCrossReferenceListing)
{
    twoModules();
    EXPECT_EQ(cload("prog.m", "OUTPUT prog.vx\r\nOPTION CODE\r\nLLIST prog.lr\r\nSU UN\r\nREL a.o\r\nREL b.o\r\nEND\r\n"), 0);
    // Addresses are stored low nibble first, so FOO at 0000E reads E0000 after the opcode 8F. The
    // unresolved DUP leaves five zeros, and MAIN is 0 because the image counts from 0.
    EXPECT_EQ(read("prog.vx"), packed("8FE0000" "00000" "01" "D2" "00000" "01"));
    EXPECT_EQ(read("prog.lr"), "Corvid linker listing\r\n"
                               "\r\n"
                               "Module=prog.vx\r\n"
                               "Start=00000 End=00016\r\n"
                               "Module=a.o\r\n"
                               "Start=00000 End=0000D\r\n"
                               "Module=b.o\r\n"
                               "Start=0000E End=00016\r\n"
                               "\r\n"
                               "Corvid Cross Reference Listing\r\n"
                               "\r\n"
                               "DUP                     = UNRESOLVED - 00007\r\n"
                               "FOO                     = 0000E - 00002\r\n"
                               "MAIN                    = 00000 - 00010\r\n"
                               "\fUnresolved entries\r\n"
                               "  DUP\r\n"
                               "/CLOAD 3 entries, 1 unresolved\r\n");
    EXPECT_TRUE(output.empty());

    // Reported, the unresolved name is an error that names the module and
    // the field; the old image goes, so that nothing broken is loaded.
    EXPECT_EQ(cload("prog.m", "OUTPUT prog.vx\r\nOPTION CODE\r\nLLIST prog.lr\r\nREL a.o\r\nREL b.o\r\nEND\r\n"), 1);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(output.back(), "a.a: 2: cload: unresolved entry DUP referenced at a.o+00007");
    EXPECT_FALSE(exists("prog.vx"));
    EXPECT_NE(read("prog.lr").find("DUP                     = UNRESOLVED - 00007"), std::string::npos);
}

TEST_F(Link, NamesInDoubleQuotesMayHoldBlanks)
{
    assembleFile("my a.a", "=MAIN\tGOSBVL =FOO\n\tRTN\n");
    assembleFile("b.a", "=FOO\tC=0.A\n\tRTN\n");
    // One REL line carries a quoted and a plain name, so the quotes must end the first name
    // without swallowing the second.
    EXPECT_EQ(cload("my prog.m", "OUTPUT \"my prog.vx\"\r\nOPTION CODE\r\nLLIST \"my prog.lr\"\r\n"
                                 "REL \"my a.o\" b.o\r\nEND\r\n"),
              0)
        << (output.empty() ? "" : output.front());
    EXPECT_TRUE(exists("my prog.vx"));
    EXPECT_NE(read("my prog.lr").find("Module=my a.o\r\n"), std::string::npos);
    EXPECT_FALSE(exists("my")) << "no file named after half a name";
}

TEST_F(Link, TwoPhaseProgramBuildResolvesThroughTheSupportLibrary)
{
    assembleFile("SUPROM28.a", "* support entries\r\n=DUP\t\tEQU\t#0312B     sup\r\n=DOCOL\t\tEQU\t#02D9D\r\n");
    // This script has no OUTPUT and its last line has no line end; the listing must come out all
    // the same.
    EXPECT_EQ(cload("_temp.m", "LLIST SUPROM28.lr\r\nREL SUPROM28.o"), 0);
    const std::string support = read("SUPROM28.lr");
    EXPECT_NE(support.find("Module=SUPROM28.o\r\nModule Contains No Code\r\n"), std::string::npos) << support;
    EXPECT_NE(support.find("DOCOL                   = 02D9D -\r\nDUP                     = 0312B -\r\n"), std::string::npos)
        << support;

    twoModules();
    output.clear();
    EXPECT_EQ(cload("demo.M", "OUTPUT temp.o\r\nLLIST demo.lr\r\nSU LX\r\nSU UN\r\nREL a.o\r\nREL b.o\r\n"), 0);
    EXPECT_TRUE(output.empty()) << output.front();
    EXPECT_NE(read("demo.lr").find("DUP                     = UNRESOLVED - 00007"), std::string::npos);
    // The linked object remembers its modules, so that the second phase
    // can still name a module and its source line.
    EXPECT_NE(read("temp.o").find("PART 0 E a.o\r\nPART E 9 b.o\r\nEND"), std::string::npos) << read("temp.o");
    EXPECT_EQ(cload("demo.M", "OUTPUT demo.VX\r\nOPTION CODE\r\nLLIST demo.LRERR\r\nSU AL\r\nLI UN\r\n"
                              "SEARCH SUPROM28.O\r\nREL temp.o\r\nEND\r\n", true),
              0);
    // DUP is now 0312B and fills the field at 7 as B2130; the other nibbles match a direct link of
    // the two modules.
    EXPECT_EQ(read("demo.VX"), packed("8FE0000" "B2130" "01" "D2" "00000" "01"));
    const std::string lrerr = read("demo.LRERR");
    EXPECT_NE(lrerr.find("DUP                     = 0312B - 00007\r\n"), std::string::npos) << lrerr;
    EXPECT_EQ(lrerr.find("DOCOL"), std::string::npos) << "unreferenced library entries stay out";
}

TEST_F(Link, ChecksumIsStoredAtTheEndLabel)
{
    // The four nibbles of LIB200 are the checked data, and the CON(4) at SYSEND200 reserves the
    // four nibbles that receive the checksum.
    assembleFile("lib.a", "=LIB200\tNIBHEX\t1234\n=SYSEND200\tCON(4)\t0\n");
    EXPECT_EQ(cload("l.m", "OUTPUT l.vx\r\nOPTION CODE\r\nREL lib.o\r\nCK LIB200 SYSEND200\r\n"), 0);
    // The checksum is worked out here independently of the linker, one nibble at a time. For 1, 2,
    // 3, 4 it goes 1081, 308B, 8700, 4A74.
    unsigned crc = 0;
    for (unsigned n : {1u, 2u, 3u, 4u})
        crc = (crc >> 4) ^ (((crc ^ n) & 15u) * 0x1081u);
    std::string nibbles = "1234";
    // The low nibble goes first, so 4A74 is appended as 47A4 and the whole image is 123447A4.
    for (int k = 0; k < 4; ++k)
        nibbles += "0123456789ABCDEF"[(crc >> (4 * k)) & 15];
    EXPECT_EQ(read("l.vx"), packed(nibbles));
}

TEST_F(Link, AbsoluteModulesLandAtTheirAddresses)
{
    assembleFile("hi.a", "\tABS #00010\n=HI\tRTN\n");
    assembleFile("lo.a", "\tABS #00000\n=LO\tGOTO HI2\nHI2\tEQU\t#10\n");
    // The higher module is named first on purpose: the image is ordered by address, while the
    // listing keeps the order of the script.
    EXPECT_EQ(cload("abs.m", "OUTPUT abs.img\r\nOPTION CODE\r\nLLIST abs.lr\r\nREL hi.o\r\nREL lo.o\r\n"), 0);
    // GOTO is the nibble 6 and a 3-nibble distance counted from its field at 1: 10 - 1 = F, stored
    // as F00. The 12 zeros fill the gap from 4 to F.
    EXPECT_EQ(read("abs.img"), packed("6F00" "000000000000" "01"));
    const std::string lr = read("abs.lr");
    EXPECT_NE(lr.find("Module=hi.o\r\nStart=00010 End=00011\r\nModule=lo.o\r\nStart=00000 End=00003\r\n"),
              std::string::npos) << lr;
}

TEST_F(Link, BadScriptsAndMissingFilesAreReportedAndNoOutputIsWritten)
{
    assembleFile("b.a", "=FOO\tC=0.A\n\tCON(5)\t=MAIN\n\tRTN\n");
    write("junk.o", "not an object");
    // Four separate faults must give four messages and the status 4, so the linker has to go on
    // after each one. B.O also has to find b.o, and the message keeps the spelling of the script.
    EXPECT_EQ(cload("x.m", "OUTPUT x.vx\r\nOPTION CODE\r\nFROB 1\r\nREL nothere.o\r\nREL junk.o\r\nREL B.O\r\n"), 4);
    ASSERT_EQ(output.size(), 4u);
    EXPECT_EQ(output[0], "cload: x.m: 3: unknown command FROB");
    EXPECT_EQ(output[1], "cload: can not open nothere.o");
    EXPECT_EQ(output[2], "cload: junk.o: not a Corvid object file");
    EXPECT_EQ(output[3], "b.a: 2: cload: unresolved entry MAIN referenced at B.O+00002");
    EXPECT_FALSE(exists("x.vx"));
    output.clear();
    EXPECT_EQ(run(toolchain::runCload, "cload.exe", {"missing.m"}), 1);
    EXPECT_EQ(output.at(0), "cload: can not open script missing.m");
}

TEST_F(Link, ManyUnresolvedNamesAreCountedButNotAllNamed)
{
    std::string source;
    // Each name refers to its own 5-nibble field, so X1001 lies at offset 5. Starting at 1000
    // keeps all names four digits long, so sorting by name and by position agree.
    for (int k = 0; k < 105; ++k)
        source += "\tCON(5)\t=X" + std::to_string(1000 + k) + "\n";
    assembleFile("many.a", source);
    EXPECT_EQ(cload("m.m", "OUTPUT m.vx\r\nOPTION CODE\r\nREL many.o\r\n"), 105);
    // The first 100 names are spelled out and one closing line counts the other 5, while the
    // status still counts all 105.
    ASSERT_EQ(output.size(), 101u);
    EXPECT_EQ(output[0], "many.a: 1: cload: unresolved entry X1000 referenced at many.o+00000");
    EXPECT_EQ(output[1], "many.a: 2: cload: unresolved entry X1001 referenced at many.o+00005");
    // Without a listing beside the module, the module and offset only.
    std::remove("many.l");
    output.clear();
    EXPECT_EQ(cload("m.m", "OUTPUT m.vx\r\nOPTION CODE\r\nREL many.o\r\n"), 105);
    EXPECT_EQ(output[0], "cload: unresolved entry X1000 referenced at many.o+00000");
    EXPECT_EQ(output[100], "cload: 5 more unresolved entries (see the listing)");
}

// A name defined twice fails the link: both modules named, no output, and an
// old output removed.
TEST_F(Link, NameDefinedTwiceWritesNoOutput)
{
    assembleFile("a.a", "=MAIN\tRTN\n");
    assembleFile("b.a", "=MAIN\tRTN\n");
    // An output from an earlier link, which the failed one has to remove.
    write("two.vx", "old");
    EXPECT_EQ(cload("two.m", "OUTPUT two.vx\r\nOPTION CODE\r\nLLIST two.lr\r\nREL a.o\r\nREL b.o\r\n"), 1);
    ASSERT_EQ(output.size(), 1u);
    // The source position is that of the second definition, in b.o.
    EXPECT_EQ(output[0], "b.a: 1: cload: entry MAIN defined in a.o and in b.o");
    EXPECT_FALSE(exists("two.vx"));
    EXPECT_TRUE(exists("two.lr"));
}

// A code image of relocatable modules lands where the target keeps a loaded
// program (LINKBASE of the searched entry list): a pointer from one module
// into another is right there. The linked object of the first phase stays
// relocatable from 0, as its listing is.
TEST_F(Link, CodeImageOfRelocatableModulesIsPlacedAtLinkBase)
{
    assembleFile("sup.a", "=LINKBASE\tEQU\t#E0005\n=DUP\tEQU\t#03188\n");
    assembleFile("a.a", "\tCON(5)\t=DUP\n\tCON(5)\t=HELP\n");
    assembleFile("b.a", "=HELP\tCON(5)\t=DUP\n");
    EXPECT_EQ(cload("p1.m", "OUTPUT temp.o\r\nLLIST p.lr\r\nSU UN\r\nREL a.o\r\nREL b.o\r\n"), 0);
    EXPECT_NE(read("p.lr").find("HELP                    = 0000A"), std::string::npos) << read("p.lr");
    EXPECT_EQ(cload("p2.m", "OUTPUT p.vx\r\nOPTION CODE\r\nSU AL\r\nLI UN\r\nSEARCH sup.o\r\nREL temp.o\r\n"), 0);
    // b.o starts at A, so HELP is E0005 + A = E000F, stored as F000E. DUP is an absolute 03188 and
    // does not move with the base.
    EXPECT_EQ(read("p.vx"), packed("88130" "F000E" "88130"));
    // Without LINKBASE the image counts from 0.
    EXPECT_EQ(cload("p3.m", "OUTPUT q.vx\r\nOPTION CODE\r\nSU UN\r\nREL temp.o\r\n"), 0);
    EXPECT_EQ(read("q.vx"), packed("00000" "A0000" "00000"));
}

TEST_F(Link, RandomScriptsAndDamagedObjectsNeverCrash)
{
    assembleFile("ok.a", "=A\tGOSUBL =B\n\tCON(5)\t=A\n=B\tRTN\n");
    // Kept in memory because a random script may name ok.o as its output and overwrite it; the
    // damage is always done to the good object.
    const std::string object = read("ok.o");
    // A fixed seed repeats the same scripts and damage on each run, so a crash can be reproduced.
    std::mt19937 random(5);
    const std::vector<std::string> words = {"OUTPUT", "LLIST", "REL", "SEARCH", "OPTION", "CODE", "SU", "LI", "CK",
                                            "END", "UN", "AL", "ok.o", "bad.o", "A", "B", "x.vx", "x.lr", "\r\n"};
    for (int round = 0; round < 100; ++round) {
        std::string damaged = object;
        for (int k = 0; k < 4; ++k)
            damaged[random() % damaged.size()] = "0123456789ABCDEF- \n"[random() % 19];
        write("bad.o", damaged);
        std::string script;
        for (int k = 0; k < 20; ++k)
            script += words[random() % words.size()] + (random() % 3 ? " " : "\r\n");
        // The status is ignored, since nearly any outcome is valid here; the test fails only if
        // the linker crashes or hangs.
        cload("r.m", script);
    }
}

TEST_F(Link, JumpsOutOfRangeAtLinkTimeAreErrors)
{
    // Three nibbles hold 4096 different values, too few for this distance. The assembler accepts
    // the jump, so the check falls to the linker; the field is at 1, after the opcode nibble.
    assembleFile("j.a", "\tGOTO .40000\n");
    EXPECT_EQ(cload("j.m", "OUTPUT j.vx\r\nOPTION CODE\r\nREL j.o\r\n"), 1);
    EXPECT_EQ(output.at(0), "cload: value out of range for a 3-nibble field at 00001 in j.o");
}

} // namespace
