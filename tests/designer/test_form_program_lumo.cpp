// An input form made the way a user makes it, in the program: New InformBox in
// a program project opens the designer, a title, two labels and two fields are
// drawn and saved, F9 builds and loads the program on the first emulator,
// left-shift P runs it, values typed into the fields come back on the stack.

#include "../common/ProjectWindowsOnLumo.h"
#include "../common/TestFiles.h"
#include "../common/WaitFor.h"
#include "QtTestApp.h"

#include "FInformEdit.h"
#include "KalDesasm.h"
#include "Prompt.h"
#include "SourceEditForm.h"
#include "UDebugger.h"
#include "UFProject.h"
#include "Utils.h"
#include "VXObjectWidget.h"
#include "lrworking.h"
#include "lumo_testing.h"
#include "mainform.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

STEPWELL_QT_TEST_APP;

namespace {

using testwait::waitFor;

// The project's windows and the designer, which New InformBox opens.
class FormInProgram : public ProjectWindowsOnLumo {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(ProjectWindowsOnLumo::SetUp());
        designer_ = std::make_unique<TIfEdit>();
        IfEdit = designer_.get();
        FProject->onOpenInformBox = [](const QString& fileName) { IfEdit->LoadFromFile(fileName); };
        IfEdit->projectFileName = [] { return FProject->ProjectFileName(); };
    }
    void TearDown() override
    {
        // The project manager's hooks reach the designer: they go with it.
        FProject->onOpenInformBox = nullptr;
        designer_.reset();
        ProjectWindowsOnLumo::TearDown();
    }

    // The texts of the stack's levels, level 1 first.
    QList<QByteArray> stack()
    {
        TPrologTable prologs;
        InitPrologTable(prologs);
        QList<QByteArray> texts;
        const auto read = [](quint32 a) { return quint32(Debugger->ReadAddress(qint32(a))); };
        const auto read64 = [](quint32 a) { return quint64(Debugger->Read64(qint32(a))); };
        for (qint32 cell = Debugger->ReadAddress(Symbols.EvalAddress("DSKTOP"));
             cell > 0 && Debugger->ReadAddress(cell) != 0 && texts.size() < 8; cell += 5) {
            quint32 object = quint32(Debugger->ReadAddress(cell));
            QByteArray text;
            DecompileObject(object, prologs, text, read, read64);
            texts << text;
        }
        return texts;
    }

    // The form waits: a width, Tab, a height and Enter; the program ends with what the form answered.
    void typeIntoTheFormAndCheckTheAnswers()
    {
        bool typed = false;
        Debugger->TypeKeys("12\t47.5\r", [&typed] { typed = true; });
        ASSERT_TRUE(waitFor([&] { return typed; }));
        ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; }));
        // TRUE (the form was ended with Enter), then the two fields' values as reals, the last field first.
        const QList<QByteArray> levels = stack();
        ASSERT_GE(levels.size(), 3);
        EXPECT_EQ(levels.mid(1, 2), (QList<QByteArray>{"% 4.75E1", "% 1.2E1"}));
        const qint32 level1 = Debugger->ReadAddress(Debugger->ReadAddress(Symbols.EvalAddress("DSKTOP")));
        EXPECT_EQ(level1, Symbols.EvalAddress("TRUE") & 0xFFFFF) << levels.value(0).toStdString();
    }

    // The prompts shown and the build's messages.
    QString shown() const
    {
        QStringList texts;
        for (const auto& s : prompt_.shown)
            texts << s.caption + ": " + s.text;
        for (int i = 0; i < SourceLevelForm->ListBox1->count(); ++i)
            texts << SourceLevelForm->ListBox1->item(i)->text();
        return texts.join('\n');
    }

    std::unique_ptr<TIfEdit> designer_;
};

TEST_F(FormInProgram, DrawnSavedBuiltRunAndAnswered)
{
    // A program of one source that runs the form and leaves what it answers.
    SaveStringToFile("KAL\r\nNULLNAME Main\r\n::\r\n  DoBoxInform\r\n;\r\n", dir_.filePath("main.s"));
    SaveStringToFile("[Main]\r\nlibrary=0\r\nAutoLoad=1\r\nTitle=BOX\r\nRomid=200\r\nFilePath=box.VX\r\n"
                     "LRFiles=-V 1 \"SUPROM28.LR\" -R \"box.lr\"\r\n[files]\r\nfile0=main.s\r\n",
                     dir_.filePath("box.vxp"));
    QStringList firmware = {"-V", "1", QStringLiteral(STEPWELL_BIN_DIR "/SUPROM28.LR")};
    ASSERT_TRUE(LoadSymbolTables(Symbols, firmware));
    FProject->LoadProject(dir_.filePath("box.vxp"));

    // New InformBox: the file is made, added to the project and opened in the designer.
    prompt_.fileNames = {dir_.filePath("box_form.s")};
    FProject->NewInformBox1->trigger();
    ASSERT_EQ(IfEdit->FileName, dir_.filePath("box_form.s")) << shown().toStdString();
    ASSERT_TRUE(FProject->settings().files.contains(QStringLiteral("box_form.s")));

    IfEdit->Edit1->setText("Box");
    IfEdit->Button3Click();
    IfEdit->Edit5->setText("WIDTH");
    IfEdit->Current->SetBounds(8, 40, 80, 24);
    IfEdit->Button3Click();
    IfEdit->Edit5->setText("HEIGHT");
    IfEdit->Current->SetBounds(8, 100, 80, 24);
    IfEdit->Button4Click();
    IfEdit->Edit2->setText("Width");
    IfEdit->Edit3->setPlainText("% 1");
    IfEdit->Edit4->setPlainText("% 1");
    IfEdit->Current->SetBounds(120, 40, 160, 32);
    IfEdit->Button4Click();
    IfEdit->Edit2->setText("Height");
    IfEdit->Edit3->setPlainText("% 2.5");
    IfEdit->Edit4->setPlainText("% 1");
    IfEdit->Current->SetBounds(120, 100, 160, 32);
    IfEdit->Button6Click();
    ASSERT_FALSE(IfEdit->IsModified());
    ASSERT_TRUE(LoadFileToString(dir_.filePath("box_form.s")).startsWith("( Inform Box File )"));

    Debugger->SetEmulator(3);
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; }));
    prompt_.shown.clear();
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(prompt_.shown.empty()) << shown().toStdString();
    // Left-shift P ran the program: the form waits for keys; the build found the program.
    ASSERT_TRUE(waitFor([] { return RelocationBase != 0; })) << shown().toStdString();
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; }));

    typeIntoTheFormAndCheckTheAnswers();
}

// The sample of the program directory, built as the README tells.
TEST_F(FormInProgram, TheFormSampleBuildsAndItsFormTakesWhatIsTyped)
{
    const QDir from(QStringLiteral(STEPWELL_BIN_DIR "/samples/form"));
    const QStringList files = testfiles::sampleFiles(from);
    ASSERT_TRUE(files.contains(QStringLiteral("form.vxp")) && files.contains(QStringLiteral("rectangle.s")));
    for (const QString& name : files)
        ASSERT_TRUE(QFile::copy(from.filePath(name), dir_.filePath(name)));
    QStringList firmware = {"-V", "1", QStringLiteral(STEPWELL_BIN_DIR "/SUPROM28.LR")};
    ASSERT_TRUE(LoadSymbolTables(Symbols, firmware));
    FProject->LoadProject(dir_.filePath("form.vxp"));
    ASSERT_TRUE(LoadFileToString(dir_.filePath("rectangle.s")).startsWith("( Inform Box File )"))
        << "the form is a designer document, opened by a double click in the Files tab";

    Debugger->SetEmulator(3);
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; }));
    FProject->Buildproject1->trigger();
    ASSERT_TRUE(prompt_.shown.empty()) << shown().toStdString();
    ASSERT_TRUE(waitFor([] { return RelocationBase != 0; })) << shown().toStdString();
    // The build is done once the calculator took the object and it was found
    // (the program is found at the take already, before the build's last search).
    ASSERT_TRUE(waitFor([this] { return !main_->BuildOutcome->text().isEmpty(); })) << shown().toStdString();
    EXPECT_EQ(main_->BuildOutcome->text(), QStringLiteral("Build done: form.VX")) << shown().toStdString();
    ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep() != 0; }));
    typeIntoTheFormAndCheckTheAnswers();
}

} // namespace
