// A program build and a two-phase library build of a small project, run
// step by step as the IDE's build runs them: librozuvuzedi.so loaded for each
// tool run, initdll, then one tool with the IDE's argument vector. The
// project directory must hold exactly the files a build leaves.

#include "kal_test_support.h"

#include "kal/KalLiterals.h"
#include "kal/KalSource.h"

#include <rozuvuzedi.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <set>

namespace fs = std::filesystem;

namespace {

// Filled by the two callbacks below through every tool run of a build; the ProjectBuild
// constructor empties them, so a test sees the text of its own build.
std::vector<std::string> outputs, messages;
void onOutput(const char* text) { outputs.push_back(text); }
void onMessage(const char* text) { messages.push_back(text); }

// One tool run: load, initdll, the entry point, free.
void runTool(const char* entry, std::vector<std::string> args)
{
    const std::string library = std::string(STEPWELL_BIN_DIR) + "/librozuvuzedi.so";
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto init = reinterpret_cast<int (*)(RozuTextCallback, RozuTextCallback)>(dlsym(handle, "initdll"));
    const auto tool = reinterpret_cast<int (*)(int, char**)>(dlsym(handle, entry));
    ASSERT_TRUE(init && tool) << entry;
    // The callbacks are handed over after each load and before the entry point, since every run
    // opens the library anew and closes it at the end.
    init(&onOutput, &onMessage);
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    tool(static_cast<int>(argv.size()), argv.data());
    dlclose(handle);
}

// Replaces the last extension: "a.s" with ".ext" gives "a.ext".
std::string withExt(const std::string& name, const std::string& ext) { return fs::path(name).replace_extension(ext).string(); }

// A file that does not exist is no error here. A step that failed to write its output therefore
// shows up in the recorded messages or in the final file set, not at the removal.
void removeFile(const std::string& name) { fs::remove(name); }

// Ends each line with CR LF, the last one included. A write error is put into failure and not
// looked at; the tool run that needs the file would show it.
void writeLines(const std::string& name, const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    std::string failure;
    kal::writeWholeFile(name, text, failure);
}

// The build's steps for a project "demo.vxp" whose sources are `rows`.
class ProjectBuild {
public:
    // Makes the project directory current, because the steps name their files without a path.
    // KAL_INCLUDE lists the project directory first and then the binary directory, separated by a
    // semicolon. The ScratchDir is held by reference and has to outlive this object.
    ProjectBuild(const kaltest::ScratchDir& dir, std::vector<std::string> rows) : dir_(dir), rows_(std::move(rows))
    {
        previous_ = fs::current_path();
        fs::current_path(dir.path());
        setenv("KAL_INCLUDE", (dir.path().string() + ";" + STEPWELL_BIN_DIR).c_str(), 1);
        outputs.clear();
        messages.clear();
    }
    // Tests declare the build after its ScratchDir, so the old current directory is restored while
    // the scratch directory still exists.
    ~ProjectBuild() { fs::current_path(previous_); }

    void runVudodor(const std::string& f) { runTool("vudodor", {"vudodor.exe", f, withExt(f, ".a"), withExt(f, ".ext")}); }
    void runVudodor2(const std::string& a, const std::string& b) { runTool("vudodor", {"vudodor.exe", a, b}); }
    // For a.s this assembles a.a into a.o and, through -a, writes the listing a.l, which stays in
    // the project after the build.
    void runCasm(const std::string& f)
    {
        runTool("casm", {"casm.exe", "-c", "500", "-B", "-W", "-e", "-N", "-a", withExt(f, ".l"), "-o",
                         withExt(f, ".o"), withExt(f, ".a")});
    }
    // The same run without -a, for sources that are not the project's own: no .l file appears for
    // them in the expected file sets.
    void runCasmGenerated(const std::string& f)
    {
        runTool("casm", {"casm.exe", "-c", "500", "-B", "-W", "-e", "-N", "-o", withExt(f, ".o"), withExt(f, ".a")});
    }
    // With one argument it is the script; with two, the option comes first and the script second,
    // as in runCload("-H", "demo.M").
    void runCload(const std::string& a, const std::string& b = "")
    {
        if (b.empty())
            runTool("cload", {"cload.exe", a});
        else
            runTool("cload", {"cload.exe", a, b});
    }

    // Prepares what both kinds of build share. SUPROM28.o comes first and stays until finish(),
    // because the later link scripts search it. For a library the header has to exist before the
    // rows are compiled, since they include it. Each row's .a is deleted once assembled, leaving
    // .o, .l and .ext.
    void compileAll(bool library)
    {
        std::string failure;
        kal::writeWholeFile("SUPROM28.a",
                            *kal::readWholeFile(std::string(STEPWELL_SOURCE_DIR)
                                                + "/tests/outside/toolchain/fixtures/kal/SUPROM28.a"),
                            failure);
        runCasmGenerated("SUPROM28.a");
        // Written directly and not through writeLines, so this script's last line has no line end.
        kal::writeWholeFile("_temp.m", "LLIST SUPROM28.lr\r\nREL SUPROM28.o", failure);
        runCload("_temp.m");
        removeFile("_temp.m");
        if (library)
            writeHeader();
        for (const std::string& f : rows_) {
            runVudodor(f);
            runCasm(f);
            removeFile(withExt(f, ".a"));
        }
    }

    // Links twice, both times through a script called demo.M. The first link joins the rows'
    // objects into temp.o and lists them in demo.lr. SUPROM28.O is named in the second script
    // alone, so names defined there can be resolved only then; that link turns temp.o into demo.VX
    // and writes demo.LRERR.
    void programStage()
    {
        std::vector<std::string> m = {"OUTPUT temp.o", "LLIST demo.lr", "SU LX", "SU UN"};
        for (const std::string& f : rows_)
            m.push_back("REL " + withExt(f, ".o"));
        writeLines("demo.M", m);
        runCload("demo.M");
        removeFile("demo.M");
        // The script says SUPROM28.O while the file on disk is SUPROM28.o, so the link depends on
        // the name being found without regard to case.
        writeLines("demo.M", {"OUTPUT demo.VX", "OPTION CODE", "LLIST demo.LRERR", "SU AL", "LI UN",
                              "SEARCH SUPROM28.O", "REL temp.o", "END"});
        runCload("-H", "demo.M");
        removeFile("temp.o");
        removeFile("demo.M");
    }

    // Needs compileAll(true) first. Phase one: LibForge turns demo.MN into the link script demo.M,
    // the three generated sources are assembled, and the link yields temp.o. Phase two links
    // temp.o against SUPROM28 into demo.VX. The order of the lines in demo.MN is kept fixed:
    // directives, head, table, the rows' objects, the message object, then the end.
    void libraryStage(const std::string& romid, const std::vector<std::string>& errorMessages)
    {
        std::vector<std::string> mn = {"OUTPUT temp.o", "LLIST demo.lr", "SU LX", "SU UN", "NAME MYLIB"};
        const bool messagesWritten = !errorMessages.empty();
        if (messagesWritten) {
            // The CP line joins the library number with the message count plus one as two hex
            // digits: for "2A0" and one message that is 1 + 1 = 2, so CP=2A002. The messages go in
            // between quotes as they are, so a message must not hold a quote itself.
            std::vector<std::string> table = {"* Message table of the project demo.vxp", "ASSEMBLEM",
                                              "CP=" + romid + kal::hexDigits(errorMessages.size() + 1, 2), "!KAL",
                                              "NULLNAME Messages ARRY ["};
            for (const std::string& m : errorMessages)
                table.push_back("\"" + m + "\"");
            table.push_back("]");
            writeLines("_message.s", table);
            mn.push_back("MESSAGE Messages");
            runVudodor2("_message.s", "_message.a");
            runCasmGenerated("_message.a");
        }
        mn.push_back("ROMPHEAD _head.a");
        mn.push_back("TABLE _table.a");
        for (const std::string& f : rows_)
            mn.push_back("REL " + withExt(f, ".o"));
        if (messagesWritten)
            mn.push_back("REL _message.o");
        // This element brings its own line ends and the loop below adds another, so the script
        // closes with an empty line after END.
        mn.push_back("FINISH _end.a\r\nEND\r\n");
        std::string script;
        for (const std::string& l : mn)
            script += l + "\r\n";
        std::string failure;
        kal::writeWholeFile("demo.MN", script, failure);
        runTool("libforge", {"LibForge.exe", "demo.MN", "demo.M"});
        // These three sources are named in demo.MN and exist after the LibForge run; they are
        // assembled before the link so that their objects are at hand.
        for (const char* f : {"_head.a", "_table.a", "_end.a"})
            runCasmGenerated(f);
        removeFile("demo.MN");
        runCload("demo.M");
        removeFile("demo.M");
        // Reuses the name demo.M for the second link. For romid "2A0" the check line reads "CK
        // LIB2A0 SYSEND2A0", two names that the test also looks for in demo.lr.
        writeLines("demo.M", {"OUTPUT demo.VX", "OPTION CODE", "LLIST demo.LRERR", "SU XR", "SEARCH SUPROM28.O",
                              "REL temp.o", "CK LIB" + romid + " SYSEND" + romid, "END"});
        runCload("-H", "demo.M");
        for (const char* f : {"temp.o", "demo.M", "_head.a", "_table.a", "_end.a", "_head.o", "_table.o", "_end.o"})
            removeFile(f);
        // The message files exist only when there were messages to write.
        if (messagesWritten)
            for (const char* f : {"_message.s", "_message.a", "_message.o"})
                removeFile(f);
    }

    // Builds a small separate program that attaches the library. The number goes into the source
    // in decimal with a point, as a real: 0x2A0 becomes "672.". It links against SUPROM28.o and so
    // has to run before finish() deletes that file. AutoLoad.s stays in the project along with its
    // listing, entry file and object.
    void autoLoadStage(int libraryNumber)
    {
        const std::string d = std::to_string(libraryNumber);
        writeLines("AutoLoad.s", {":: xIFERR  :: TAG 0 % " + d + ". xPURGE ; xTHEN xDROP xIFEND % 0. xSTO % " + d
                                  + ". xATTACH % " + d + ". xMENU ;"});
        runVudodor("AutoLoad.s");
        runCasm("AutoLoad.s");
        removeFile("AutoLoad.a");
        writeLines("AutoLoad.M", {"LLIST tmp.lr", "OUTPUT AutoLoad.VX", "OPTION CODE", "SEARCH SUPROM28.O",
                                  "REL AutoLoad.o", "END"});
        runCload("-H", "AutoLoad.M");
        for (const char* f : {"AutoLoad.o", "AutoLoad.M", "tmp.lr"})
            removeFile(f);
        prependHeader("AutoLoad.VX");
    }

    // Runs last, when no link needs the row objects or SUPROM28.o any more. It must run once per
    // build, since a second call would put a second header in front of demo.VX.
    void finish()
    {
        for (const std::string& f : rows_)
            removeFile(withExt(f, ".o"));
        removeFile("SUPROM28.o");
        prependHeader("demo.VX");
    }

    // Names of the entries directly in the project directory, without their path. Being a set, it
    // compares equal whatever order the directory is read in.
    std::set<std::string> files() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_.path()))
            names.insert(e.path().filename().string());
        return names;
    }

private:
    // Collects the names the rows define, so that each source can refer to the others' names
    // through demo.H. The scan works by line and takes the second word, so a definition has to
    // start its line: "xNAME First :: ..." gives "EXTERNAL xFirst", and "NULLNAME Helper :: ..."
    // gives "EXTERNAL Helper". The rows must exist, because the result of reading them is used
    // unchecked.
    void writeHeader()
    {
        std::vector<std::string> h = {"* This Header file has been automaticaly",
                                      "* generated from the " + dir_.file("demo.vxp") + " project files",
                                      "* including:"};
        for (const std::string& f : rows_)
            h.push_back("* " + f);
        // The library number is fixed here, so the romid given to libraryStage has to be "2A0" as
        // well for both to agree.
        h.insert(h.end(), {"", "ASSEMBLEM DC RomId 2A0 !KAL", "xROMID 2A0", ""});
        for (const std::string& f : rows_) {
            h.push_back("* entries of the file " + f);
            for (const std::string& line : kal::splitLines(*kal::readWholeFile(f))) {
                const std::vector<std::string> words = kal::blankSeparatedWords(line);
                const std::string second = words.size() > 1 ? words[1] : "";
                if (line.find("NULLNAME") != std::string::npos)
                    h.push_back("EXTERNAL " + second);
                else if (line.find("xNAME") != std::string::npos)
                    h.push_back("EXTERNAL x" + second);
            }
            h.push_back("");
        }
        writeLines("demo.H", h);
    }

    // Puts the eight characters "VXVX28-C" in front of the linked object; this is why the tests
    // start reading the object at offset 8. The ASSERT ends this function alone, before an absent
    // object is dereferenced.
    static void prependHeader(const std::string& name)
    {
        const std::optional<std::string> body = kal::readWholeFile(name);
        ASSERT_TRUE(body) << name;
        std::string failure;
        kal::writeWholeFile(name, "VXVX28-C" + *body, failure);
    }

    const kaltest::ScratchDir& dir_;
    std::vector<std::string> rows_;
    fs::path previous_;
};

std::string joinedReports(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

TEST(KalBuild, ProgramBuildLeavesTheListingsAndTheObject)
{
    kaltest::ScratchDir dir;
    dir.write("a.s", "( main )\nNULLNAME FIRST :: DUP SECOND ;\n");
    dir.write("b.s", "NULLNAME SECOND :: # 2 \"two\" ;\n");
    {
        ProjectBuild build(dir, {"a.s", "b.s"});
        build.compileAll(false);
        build.programStage();
        build.finish();
        EXPECT_TRUE(messages.empty()) << joinedReports(messages);
        // The .a and .o files of the rows, temp.o and the scripts must be gone. SUPROM28.a is not
        // removed by any step and so belongs to the set.
        EXPECT_EQ(build.files(), (std::set<std::string>{"SUPROM28.a", "SUPROM28.lr", "a.s", "b.s", "a.l", "a.ext",
                                                        "b.l", "b.ext", "demo.lr", "demo.LRERR", "demo.VX"}))
            << joinedReports(outputs);
    }
    const std::string object = dir.read("demo.VX");
    ASSERT_GT(object.size(), 8u);
    EXPECT_EQ(object.substr(0, 8), "VXVX28-C");
    // FIRST starts the object: DOCOL (02100) then DUP (03000).
    EXPECT_EQ(object.substr(8, 5), std::string("\x00\x21\x00\x00\x03", 5));
    EXPECT_NE(dir.read("demo.lr").find("SECOND"), std::string::npos);
    // The form feed restricts the search to the word at the start of a page, so the same word
    // elsewhere in the listing does not count.
    EXPECT_EQ(dir.read("demo.LRERR").find("\fUnresolved"), std::string::npos) << dir.read("demo.LRERR");
    EXPECT_NE(dir.read("a.l").find("* File a.s 2"), std::string::npos);
}

TEST(KalBuild, LibraryBuildInTwoPhasesWithMessagesAndAutoLoad)
{
    kaltest::ScratchDir dir;
    // The sources spell the header DEMO.h and demo.H while the disk has demo.H, so the include
    // must ignore case. xSecond is defined in b.s and reaches a.s through that header.
    dir.write("a.s", "INCLUDE DEMO.h\nxNAME First :: DUP xSecond Helper ;\nNULLNAME Helper :: DROP ;\n");
    dir.write("b.s", "INCLUDE demo.H\nxNAME Second :: # 2 ;\n");
    {
        ProjectBuild build(dir, {"a.s", "b.s"});
        build.compileAll(true);
        build.libraryStage("2A0", {"Bad value"});
        build.autoLoadStage(0x2A0);
        build.finish();
        EXPECT_TRUE(messages.empty()) << joinedReports(messages);
        EXPECT_EQ(build.files(),
                  (std::set<std::string>{"SUPROM28.a", "SUPROM28.lr", "demo.H", "a.s", "b.s", "a.l", "a.ext", "b.l",
                                         "b.ext", "demo.lr", "demo.LRERR", "demo.VX", "AutoLoad.s", "AutoLoad.l",
                                         "AutoLoad.ext", "AutoLoad.VX"}))
            << joinedReports(outputs);
    }
    // The object is one library: DOLIB, then a length that covers it all.
    const std::string object = dir.read("demo.VX");
    ASSERT_GT(object.size(), 16u);
    std::vector<unsigned> nibbles;
    // Skips the eight header characters, then splits each byte into its low nibble and its high
    // nibble, the order in which the object's nibbles run.
    for (std::size_t i = 8; i < object.size(); ++i) {
        nibbles.push_back(static_cast<unsigned char>(object[i]) & 0xF);
        nibbles.push_back(static_cast<unsigned char>(object[i]) >> 4);
    }
    // Reads five nibbles as one number, the lowest first: 0 0 3 2 0 gives 02300.
    const auto word = [&](std::size_t at) {
        unsigned v = 0;
        for (int i = 4; i >= 0; --i)
            v = v << 4 | nibbles[at + i];
        return v;
    };
    EXPECT_EQ(word(0), 0x02300u);
    const unsigned length = word(5);
    // The length counts from its own field on, so the five nibbles before it are added. When that
    // total is odd, one nibble fills up the last byte: a length of 32 makes 37 nibbles, stored as
    // 38, which is 6 + 32.
    EXPECT_TRUE(nibbles.size() == 5 + length || nibbles.size() == 6 + length) << nibbles.size() << " " << length;

    const std::string listing = dir.read("demo.lr");
    for (const char* name : {"LIB2A0", "SYSEND2A0", "xFirst", "xSecond", "Helper", "~xFirst", "Messages"})
        EXPECT_NE(listing.find(name), std::string::npos) << name;
    // The library number leads, the definitions follow in source order, and the externals come
    // last. Helper stands in both groups, as a definition and as a name declared by demo.H, while
    // xFirst is expected as a definition alone.
    EXPECT_EQ(dir.read("a.ext"), "ROMID 2A0\r\nxNAME xFirst First\r\nNULLNAME Helper\r\nEXTERNAL Helper\r\n"
                                 "EXTERNAL xSecond\r\n");
    EXPECT_EQ(dir.read("AutoLoad.VX").substr(0, 8), "VXVX28-C");
    EXPECT_EQ(dir.read("demo.LRERR").find("\fUnresolved"), std::string::npos) << dir.read("demo.LRERR");
}

TEST(KalBuild, CompileErrorsReachTheMessageChannelWithFileAndLine)
{
    kaltest::ScratchDir dir;
    dir.write("bad.s", "INCLUDE missing.h\n:: \"open\n  DUP\n");
    ProjectBuild build(dir, {"bad.s"});
    build.runVudodor("bad.s");
    EXPECT_EQ(messages, (std::vector<std::string>{"bad.s: 1: include file not found: missing.h",
                                                  "bad.s: 2: unterminated string", "bad.s: 2: composite without ;"}));
    EXPECT_EQ(build.files(), (std::set<std::string>{"bad.s"}));
}

} // namespace
