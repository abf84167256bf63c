// The project window and the source editor joined as the program joins them:
// F9 and Ctrl+F9 of the editor run the project's build and single-file build
// with the real toolchain, the tools' reports fill the message pane, and a
// click on an error line opens it.

#include "QtTestApp.h"

#include "EditorControl.h"
#include "Prompt.h"
#include "SourceEditForm.h"
#include "UFProject.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>

STEPWELL_QT_TEST_APP;

namespace {

class ProjectAndEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = QDir::currentPath();
        editor_ = std::make_unique<TSourceLevelForm>();
        SourceLevelForm = editor_.get();
        project_ = std::make_unique<TFProject>();
        FProject = project_.get();
        SourceLevelForm->onBuildProject = [] { FProject->Buildproject1->trigger(); };
        SourceLevelForm->onCompileFile = [](const QString& fileName) { FProject->CompileFile(fileName); };

        const QDir from(QStringLiteral(STEPWELL_BIN_DIR "/samples/program"));
        for (const QString& name : from.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(from.filePath(name), dir_.filePath(name)));
        FProject->LoadProject(dir_.filePath(QStringLiteral("counter.vxp")));
    }
    void TearDown() override
    {
        project_.reset();
        editor_.reset();
        SourceLevelForm = nullptr;
        QDir::setCurrent(previous_);
    }
    QStringList pane() const
    {
        QStringList lines;
        for (int i = 0; i < SourceLevelForm->ListBox1->count(); ++i)
            lines << SourceLevelForm->ListBox1->item(i)->text();
        return lines;
    }

    TemporarySettings settings_;
    RecordingPrompt prompt_;
    ScopedPrompt scopedPrompt_{prompt_};
    QTemporaryDir dir_;
    QString previous_;
    std::unique_ptr<TSourceLevelForm> editor_;
    std::unique_ptr<TFProject> project_;
};

TEST_F(ProjectAndEditor, F9BuildsTheProjectAndCtrlF9AnErrorLeadsToItsLine)
{
    SourceLevelForm->CompileAll1Click();
    EXPECT_TRUE(QFile::exists(dir_.filePath(QStringLiteral("counter.VX")))) << pane().join('\n').toStdString();
    EXPECT_TRUE(pane().filter(QStringLiteral("Build stopped")).isEmpty()) << pane().join('\n').toStdString();
    // Without an emulator the build says that it is done and why nothing was loaded.
    EXPECT_TRUE(pane().contains(QStringLiteral("Build done: counter.VX"))) << pane().join('\n').toStdString();
    EXPECT_EQ(pane().filter(QStringLiteral("No emulator: counter.VX is not loaded")).size(), 1);

    // An error in tick.s, compiled alone with Ctrl+F9 from its tab.
    const QString tick = dir_.filePath(QStringLiteral("tick.s"));
    QFile source(tick);
    ASSERT_TRUE(source.open(QIODevice::Append));
    source.write(":: \"open\r\n");
    source.close();
    SourceLevelForm->OpenFileAt(tick, 1);
    SourceLevelForm->Built1Click();
    const QStringList lines = pane();
    const int error = lines.indexOf(QStringLiteral("tick.s: 16: unterminated string"));
    ASSERT_GE(error, 0) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.last(), QStringLiteral("Build stopped: Compiling ") + tick + QStringLiteral(" failed"));

    SourceLevelForm->ListBox1Click(error);
    EXPECT_TRUE(SourceLevelForm->CurrentFileName().endsWith(QLatin1String("tick.s")));
    int line = -1, index = -1;
    SourceLevelForm->znEdit->getCursorPosition(&line, &index);
    EXPECT_EQ(line + 1, 16);
}

} // namespace
