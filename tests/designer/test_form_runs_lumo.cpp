// An input form drawn in the designer's model, generated, built with our
// toolchain as a program project's build runs it (the form's source, the
// project header, the message table linked into the program), loaded on the
// first emulator and run: its title, labels and fields show on the display,
// values typed into its fields come back on the stack.

#include "BuildOnCalculator.h"
#include "InformSource.h"

#include <FirmwareServices.h>

#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace firmware_test;

namespace {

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
QByteArray formMessageTable(const QByteArray& romid, const QByteArray& source)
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
    return projectMessageTable(romid, 1, dccp, texts);
}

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

class FormRuns : public BuildOnCalculator {
protected:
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
        build.write("form.s", source);
        build.write(project + ".H", crlfLines({"* " + project.toLatin1() + ".H"}));
        build.write("_message.s", formMessageTable("200", source));
        ASSERT_TRUE(build.program(project, {"form", "_message"})) << build.log() << source.toStdString();
        ASSERT_NO_FATAL_FAILURE(loadAndRun({project + ".VX"}));
    }
    bool type(const std::vector<std::pair<uint32_t, uint32_t>>& keys)
    {
        for (const auto& [line, bit] : keys)
            if (!calc.key(line, bit))
                return false;
        return true;
    }
};

constexpr std::pair<uint32_t, uint32_t> KSpace{1, 0}, K1{3, 1}, K2{2, 1}, K4{3, 2}, K7{3, 3}, KDot{2, 0}, KTab{7, 3}, KEnter{0, 0};

TEST_F(FormRuns, AGeneratedProjectBuildsShowsItsTextsAndReturnsTheTypedValues)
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

TEST_F(FormRuns, KeysTypedWhileTheEmulatorGetsNoTimeEachReachTheFormOnceInOrder)
{
    // A loaded machine may give the emulator's thread no time while the keys
    // go down and up: here it is halted while all of them are typed, each let
    // go at once, and the form still takes every key once, in order.
    const Design design;
    ASSERT_NO_FATAL_FAILURE(runAsProgram("box", design.source()));
    EmuStop();
    ASSERT_TRUE(calc.waitHalt());
    for (const auto& [line, bit] : {K1, K2, KTab, K4, K7, KDot, std::pair<uint32_t, uint32_t>{2, 2}, KEnter}) {
        calc.press(line, bit);
        calc.release(line, bit);
    }
    EmuRun();
    const QList<QByteArray> typed{"TRUE", "% 47.5", "% 12"};
    for (int tries = 0; tries < 100 && !(calc.waitAsleep() && stackTexts() == typed); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stackTexts(), typed);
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

    ASSERT_NO_FATAL_FAILURE(runAsProgram("kinds", source));
    // Enter at once: the init values. The choose field's is a message
    // reference (the generator makes every string literal one): its text, "cm".
    ASSERT_TRUE(type({KEnter}));
    EXPECT_EQ(stackTexts(), (QList<QByteArray>{"TRUE", "ZINT 3", "\"cm\"", "TRUE"}));

    // Again: a key turns the check field over, a key takes the choose
    // field's first choice ("mm"), the text field keeps its value.
    ASSERT_NO_FATAL_FAILURE(loadAndRun({"kinds.VX"}));
    ASSERT_TRUE(type({KSpace, KTab, KSpace}));
    savePicture(display(), QStringLiteral("-kinds"));
    ASSERT_TRUE(type({KTab, KEnter}));
    const QList<QByteArray> stack = stackTexts();
    ASSERT_GE(stack.size(), 4);
    EXPECT_EQ(stack.mid(0, 4), (QList<QByteArray>{"TRUE", "ZINT 3", "\"mm\"", "FALSE"}));
}

// In a library the form's texts come from the library's message table in
// port 0: the library stored and attached by AutoLoad, its menu runs the
// command that shows the form.
TEST_F(FormRuns, AFormInALibraryReadsItsTextsFromTheLibrarysMessageTable)
{
    const Design design;
    const QByteArray source = design.source("boxlib.H");
    build.write("form.s", source);
    build.write("ask.s", crlfLines({"INCLUDE boxlib.H", "xNAME Ask :: DoBox_sizeInform ;"}));
    ASSERT_TRUE(build.library("boxlib", "2A0", {"form", "ask"}, formMessageTable("2A0", source), "xAsk")) << build.log();
    ASSERT_NO_FATAL_FAILURE(loadAndRun({"boxlib.VX", "AutoLoad.VX"}));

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
