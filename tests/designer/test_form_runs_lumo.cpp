// An input form drawn in the designer's model, generated, built with our
// toolchain as a program project's build runs it (the form's source, the
// project header, the message table linked into the program), loaded on the
// first emulator and run: its title, labels and fields show on the display,
// values typed into its fields come back on the stack.

#include "InformSource.h"
#include "LumoCalculator.h"

#include <FirmwareServices.h>

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace firmware_test;

namespace {

QByteArray crlf(const QList<QByteArray>& list)
{
    QByteArray text;
    for (const QByteArray& l : list)
        text += l + "\r\n";
    return text;
}

class EmulatorMemory : public firmware::FirmwareMemory {
public:
    explicit EmulatorMemory(const LumoCalculator& calc) : calc_(calc) {}
    uint8_t nibble(uint32_t address) const override { return calc_.nibble(address); }

private:
    const LumoCalculator& calc_;
};

// The message table of a program project, as the build writes it for a
// library: the form's DCCP line sets its message base at the first message
// of the form (the project's own messages come first, none here).
QByteArray messageTable(const QByteArray& romid, const QByteArray& source)
{
    QList<QByteArray> dccp, texts;
    const QList<QByteArray> lines = source.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith("DCCP "))
            dccp << line;
        if (line.startsWith("*  \""))
            texts << line.mid(3);
    }
    return crlf(QList<QByteArray>{"* Message table of the project", "ASSEMBLEM", "CP=" + romid + "01"} + dccp
                + QList<QByteArray>{"!KAL", "NULLNAME Messages ARRY ["} + texts + QList<QByteArray>{"]"});
}

class FormBuild {
public:
    QString path(const QString& name) const { return dir_.path() + "/" + name; }
    void write(const QString& name, const QByteArray& text) { writeWhole(path(name), text); }
    const std::string& log() const { return log_; }

    bool tool(const QString& args)
    {
        // The build puts the project directory and then the program directory on KAL_INCLUDE.
        const std::string out = path("tool.log").toStdString();
        const std::string command = "cd '" + dir_.path().toStdString() + "' && KAL_INCLUDE='" + dir_.path().toStdString()
            + ";" STEPWELL_BIN_DIR "' '" STEPWELL_BIN_DIR "/rozutool' " + args.toStdString() + " > '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        log_ += args.toStdString() + ":\n" + readWhole(QString::fromStdString(out)).toStdString();
        return status == 0;
    }
    bool compile(const QString& f)
    {
        return tool("vudodor " + f + ".s " + f + ".a " + f + ".ext")
            && tool("casm -c 500 -B -W -e -N -a " + f + ".l -o " + f + ".o " + f + ".a");
    }
    bool program(const QString& project, const QStringList& sources)
    {
        QFile::copy(binPath("SUPROM28.a"), path("SUPROM28.a"));
        if (!tool("casm -c 500 -B -W -e -N -o SUPROM28.o SUPROM28.a"))
            return false;
        QList<QByteArray> phase1 = {"OUTPUT temp.o", "LLIST " + project.toLatin1() + ".lr", "SU LX", "SU UN"};
        for (const QString& f : sources) {
            if (!compile(f))
                return false;
            phase1 << "REL " + f.toLatin1() + ".o";
        }
        write(project + ".M", crlf(phase1));
        if (!tool("cload " + project + ".M"))
            return false;
        write(project + ".M", crlf({"OUTPUT " + project.toLatin1() + ".VX", "OPTION CODE",
                                    "LLIST " + project.toLatin1() + ".LRERR", "SU AL", "LI UN", "SEARCH SUPROM28.O",
                                    "REL temp.o", "END"}));
        return tool("cload -H " + project + ".M") && header(project + ".VX");
    }

    // A library as the build makes it: the header, the sources, the message
    // table (the form's DCCP line first), libforge, the two links, AutoLoad.
    bool library(const QString& project, const QByteArray& romid, const QStringList& sources,
                 const QByteArray& messageTableText, const QByteArray& extPrg)
    {
        QFile::copy(binPath("SUPROM28.a"), path("SUPROM28.a"));
        if (!tool("casm -c 500 -B -W -e -N -o SUPROM28.o SUPROM28.a"))
            return false;
        QList<QByteArray> h = {"* header", "ASSEMBLEM DC RomId " + romid + " !KAL", "xROMID " + romid};
        for (const QString& f : sources)
            for (const QByteArray& l : readWhole(path(f + ".s")).split('\n')) {
                const QList<QByteArray> w = l.simplified().split(' ');
                if (l.contains("NULLNAME") && w.size() > 1)
                    h << "EXTERNAL " + w[1];
                else if (l.contains("xNAME") && w.size() > 1)
                    h << "EXTERNAL x" + w[1];
            }
        write(project + ".H", crlf(h));
        for (const QString& f : sources)
            if (!compile(f))
                return false;
        write("_message.s", messageTableText);
        write("_extprg.a", crlf({"\tCON(5)\t#0C5D0", "\tCON(5)\t=DOROMP", "\tCON(6)\t=~" + extPrg}));
        if (!tool("vudodor _message.s _message.a") || !tool("casm -o _message.o _message.a")
            || !tool("casm -o _extprg.o _extprg.a"))
            return false;
        QList<QByteArray> mn = {"OUTPUT temp.o", "LLIST " + project.toLatin1() + ".lr", "SU LX", "SU UN",
                                "NAME " + project.toUpper().toLatin1(), "MESSAGE Messages", "ROMPHEAD _head.a",
                                "REL _extprg.o", "TABLE _table.a"};
        for (const QString& f : sources)
            mn << "REL " + f.toLatin1() + ".o";
        mn << "REL _message.o" << "FINISH _end.a" << "END";
        write(project + ".MN", crlf(mn));
        if (!tool("libforge " + project + ".MN " + project + ".M"))
            return false;
        for (const char* f : {"_head", "_table", "_end"})
            if (!tool(QString("casm -o %1.o %1.a").arg(f)))
                return false;
        if (!tool("cload " + project + ".M"))
            return false;
        write(project + ".M", crlf({"OUTPUT " + project.toLatin1() + ".VX", "OPTION CODE",
                                    "LLIST " + project.toLatin1() + ".LRERR", "SU XR", "SEARCH SUPROM28.O",
                                    "REL temp.o", "CK LIB" + romid + " SYSEND" + romid, "END"}));
        if (!tool("cload -H " + project + ".M") || !header(project + ".VX"))
            return false;
        const QByteArray d = QByteArray::number(romid.toInt(nullptr, 16));
        write("AutoLoad.s", crlf({":: xIFERR  :: TAG 0 % " + d + ". xPURGE ; xTHEN xDROP xIFEND % 0. xSTO % " + d
                                  + ". xATTACH % " + d + ". xMENU ;"}));
        if (!compile("AutoLoad"))
            return false;
        write("AutoLoad.M", crlf({"LLIST tmp.lr", "OUTPUT AutoLoad.VX", "OPTION CODE", "SEARCH SUPROM28.O",
                                  "REL AutoLoad.o", "END"}));
        return tool("cload -H AutoLoad.M") && header("AutoLoad.VX");
    }
    bool header(const QString& object)
    {
        const QByteArray code = readWhole(path(object));
        return !code.isEmpty() && writeWhole(path(object), "VXVX28-C" + code);
    }

private:
    QTemporaryDir dir_;
    std::string log_;
};

// Two labels and two text fields under a title.
struct Design {
    TVXObjectModel nameLabel{TVXKind::Label}, ageLabel{TVXKind::Label};
    TVXObjectModel nameField{TVXKind::Field}, ageField{TVXKind::Field};

    Design()
    {
        place(nameLabel, "NameLabel", 8, 40, 60, 24);
        nameLabel.SetCaption("Width");
        place(ageLabel, "AgeLabel", 8, 100, 60, 24);
        ageLabel.SetCaption("Height");
        for (TVXObjectModel* f : {&nameField, &ageField}) {
            f->SetFieldtype(VXFText);
            f->Reset = "% 0";
        }
        place(nameField, "WidthField", 120, 36, 160, 32);
        nameField.Init = "% 1";
        nameField.help = "Width in mm";
        place(ageField, "HeightField", 120, 96, 160, 32);
        ageField.Init = "% 2.5";
        ageField.help = "Height in mm";
    }
    static void place(TVXObjectModel& o, const QByteArray& name, int x, int y, int w, int h)
    {
        o.placed = true;
        o.SetName(name);
        o.SetBounds(x, y, w, h);
    }
    QByteArray source(const QByteArray& projectHeader = "box.H") const
    {
        InformSourceInput in;
        in.title = "Box size";
        in.designer = "Test";
        in.projectHeader = projectHeader;
        in.generatedAt = "08:00:00 17/12/2026";
        in.designerData = "";
        in.objects = {&nameLabel, &nameField, &ageLabel, &ageField};
        return GenerateInformSource(in).text;
    }
};

class FormRuns : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(calc.created());
        ASSERT_TRUE(calc.waitAsleep());
    }

    QList<QByteArray> stackTexts()
    {
        const EmulatorMemory memory(calc);
        QList<QByteArray> texts;
        for (uint32_t a : calc.stack())
            texts << QByteArray::fromStdString(firmware::objectText(memory, a));
        return texts;
    }
    // The display rows as text, '#' for a pixel that is on.
    std::vector<std::string> display()
    {
        std::vector<std::string> rows;
        for (int y = 0; y < 64; ++y) {
            std::string row;
            for (int x = 0; x < 128; ++x)
                row += (calc.nibble(0xFF000 + uint32_t(y * 32 + x / 4)) >> (x % 4)) & 1 ? '#' : '.';
            rows.push_back(row);
        }
        return rows;
    }
    // With STEPWELL_FORM_PNG set, the display is saved there (x4) for a look
    // (another form's with a suffix before the extension).
    static void savePicture(const std::vector<std::string>& rows, const QString& suffix = {})
    {
        QString path = qEnvironmentVariable("STEPWELL_FORM_PNG");
        if (path.isEmpty())
            return;
        if (!suffix.isEmpty())
            path.insert(path.lastIndexOf(QLatin1Char('.')) < 0 ? path.size() : path.lastIndexOf(QLatin1Char('.')), suffix);
        QImage image(128 * 4, 64 * 4, QImage::Format_RGB32);
        for (int y = 0; y < 64 * 4; ++y)
            for (int x = 0; x < 128 * 4; ++x)
                image.setPixel(x, y, rows[size_t(y / 4)][size_t(x / 4)] == '#' ? qRgb(20, 30, 20) : qRgb(170, 190, 160));
        image.save(path);
    }
    static int litPixels(const std::vector<std::string>& rows, int x0, int y0, int x1, int y1)
    {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                n += rows[size_t(y)][size_t(x)] == '#';
        return n;
    }
    // Builds a form's source as a program project of that name, with the header it
    // names and its message table, loads the program and starts it with Shift+P.
    void runAsProgram(const QString& project, const QByteArray& source)
    {
        FormBuild build;
        build.write("form.s", source);
        build.write(project + ".H", crlf({"* " + project.toLatin1() + ".H"}));
        build.write("_message.s", messageTable("200", source));
        ASSERT_TRUE(build.program(project, {"form", "_message"})) << build.log() << source.toStdString();
        ASSERT_TRUE(EmuLoadObject(build.path(project + ".VX").toLocal8Bit().constData()));
        ASSERT_TRUE(calc.waitAsleep());
        ASSERT_TRUE(calc.shiftKey());
        ASSERT_TRUE(calc.pKey());
    }
    bool type(const std::vector<std::pair<uint32_t, uint32_t>>& keys)
    {
        for (const auto& [line, bit] : keys)
            if (!calc.key(line, bit))
                return false;
        return true;
    }

    LumoCalculator calc;
};

constexpr std::pair<uint32_t, uint32_t> KSpace{1, 0}, K1{3, 1}, K2{2, 1}, K4{3, 2}, K7{3, 3}, KDot{2, 0}, KTab{7, 3}, KEnter{0, 0};

TEST_F(FormRuns, AGeneratedFormBuildsShowsItsTextsAndReturnsTheTypedValues)
{
    const Design design;
    // What a program project's build adds for the form: the header it names
    // (nothing to declare in a program) and the message table.
    ASSERT_NO_FATAL_FAILURE(runAsProgram("box", design.source()));

    // The form waits for keys: the title bar is inverted with the title in
    // it, the labels and the fields' values are drawn where the design puts
    // them (designer pixels / 4), the help of the first field on the last line.
    const std::vector<std::string> rows = display();
    savePicture(rows);
    EXPECT_GT(litPixels(rows, 0, 0, 128, 7), 128 * 7 - 120);      // the bar, less the title's pixels
    EXPECT_LT(litPixels(rows, 0, 0, 128, 7), 128 * 7);
    EXPECT_GT(litPixels(rows, 2, 10, 20, 15), 10);                  // "WIDTH"
    EXPECT_GT(litPixels(rows, 2, 25, 20, 30), 10);                  // "HEIGHT"
    EXPECT_GT(litPixels(rows, 30, 9, 70, 16), 60);                  // the current field, inverted
    EXPECT_GT(litPixels(rows, 30, 24, 70, 31), 0);                  // "2.5"
    EXPECT_LT(litPixels(rows, 30, 24, 70, 31), 40);
    EXPECT_GT(litPixels(rows, 0, 58, 60, 63), 20);                  // "WIDTH IN MM"

    // 12 into the first field, Tab, 47.5 into the second, Enter.
    ASSERT_TRUE(type({K1, K2, KTab, K4, K7, KDot, {2, 2}, KEnter}));
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"TRUE", "% 47.5", "% 12"}));
}

TEST_F(FormRuns, FieldsLeftAloneGiveTheirInitValues)
{
    const Design design;
    ASSERT_NO_FATAL_FAILURE(runAsProgram("box", design.source()));
    ASSERT_TRUE(type({KTab, K7, KEnter}));
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"TRUE", "% 7", "% 1"}));
}

// Every field type, allowed types, a choose list, a field handler of its own
// and the user's code blocks build and run; Enter at once gives the init values.
TEST_F(FormRuns, EveryFieldKindAndTheUsersCodeBlocksBuildAndRun)
{
    TVXObjectModel check{TVXKind::Field}, choose{TVXKind::Field}, edit{TVXKind::Field};
    Design::place(check, "Agree", 8, 40, 24, 32);
    check.SetFieldtype(VXFChecked);
    check.DecompObject = "BINT1";
    check.Reset = "FALSE";
    check.Init = "TRUE";
    Design::place(choose, "Unit", 60, 40, 160, 32);
    choose.SetFieldtype(VXFChoose);
    choose.ChooseL = "{ \"mm\" \"cm\" }";
    choose.AllowedTypes = "02";
    choose.Reset = "\"mm\"";
    choose.Init = "\"cm\"";
    choose.MessageHandler = ":: DROP FALSE ;\r\n";
    Design::place(edit, "Count", 60, 100, 160, 32);
    edit.SetFieldtype(VXFChooseEdit);
    edit.Reset = edit.Init = "ZINT 3";
    InformSourceInput in;
    in.title = "Kinds";
    in.projectHeader = "kinds.H";
    in.definitions = "DEFINE TheUnit BINT1\r\n";
    in.initCode = "TheUnit DROP\r\n";
    in.endingCode = "DUP DROP\r\n";
    in.additionalCode = "NULLNAME Spare :: ;\r\n";
    in.objects = {&check, &choose, &edit};
    const QByteArray source = GenerateInformSource(in).text;

    FormBuild build;
    build.write("form.s", source);
    build.write("kinds.H", crlf({"* kinds.H"}));
    build.write("_message.s", messageTable("200", source));
    ASSERT_TRUE(build.program("kinds", {"form", "_message"})) << build.log() << source.toStdString();
    ASSERT_TRUE(EmuLoadObject(build.path("kinds.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(calc.waitAsleep());
    ASSERT_TRUE(calc.shiftKey());
    ASSERT_TRUE(calc.pKey());
    // Enter at once: the init values. The choose field's is a message
    // number (the generator makes every string literal one): "cm".
    ASSERT_TRUE(type({KEnter}));
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"TRUE", "ZINT 3", "# 20006", "TRUE"}));

    // Again: a key turns the check field over, a key takes the choose
    // field's first choice ("mm"), the text field keeps its value.
    ASSERT_TRUE(EmuLoadObject(build.path("kinds.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(calc.waitAsleep());
    ASSERT_TRUE(calc.shiftKey());
    ASSERT_TRUE(calc.pKey());
    ASSERT_TRUE(type({KSpace, KTab, KSpace}));
    savePicture(display(), QStringLiteral("-kinds"));
    ASSERT_TRUE(type({KTab, KEnter}));
    const QList<QByteArray> stack = stackTexts();
    ASSERT_GE(stack.size(), 4);
    EXPECT_EQ(stack.mid(0, 4), (QList<QByteArray>{"TRUE", "ZINT 3", "# 20005", "FALSE"}));
}

// In a library the form's texts come from the library's message table in
// port 0: the library stored and attached by AutoLoad, its menu runs the
// command that shows the form.
TEST_F(FormRuns, AFormInALibraryReadsItsTextsFromTheLibrarysMessageTable)
{
    const Design design;
    const QByteArray source = design.source("boxlib.H");
    FormBuild build;
    build.write("form.s", source);
    build.write("ask.s", crlf({"INCLUDE boxlib.H", "xNAME Ask :: DoBox_sizeInform ;"}));
    ASSERT_TRUE(build.library("boxlib", "2A0", {"form", "ask"}, messageTable("2A0", source), "xAsk")) << build.log();
    ASSERT_TRUE(EmuLoadObject(build.path("boxlib.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(EmuLoadObject(build.path("AutoLoad.VX").toLocal8Bit().constData()));
    ASSERT_TRUE(calc.shiftKey());
    ASSERT_TRUE(calc.pKey());

    // The library's own copy of the texts: none of them is in the program area.
    const std::vector<std::string> rows = display();
    EXPECT_GT(litPixels(rows, 0, 0, 128, 7), 128 * 7 - 120);
    EXPECT_LT(litPixels(rows, 0, 0, 128, 7), 128 * 7);
    EXPECT_GT(litPixels(rows, 2, 10, 20, 15), 10);
    EXPECT_GT(litPixels(rows, 0, 58, 60, 63), 20);
    ASSERT_TRUE(type({K7, KTab, KEnter}));
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"TRUE", "% 2.5", "% 7"})) << build.log();
}

} // namespace
