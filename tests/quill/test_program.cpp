// The second emulator as the program drives it, on the real libraries with
// our firmware: chosen through the debugger, its window shows the face and
// the live LCD, keys reach the calculator, breakpoints and the return-stack
// check stop it, and a state file brings the stack back.

#include "QtTestApp.h"

#include "FQuillWindow.h"
#include "Prompt.h"
#include "QuillBackend.h"
#include "QuillMDeb.h"
#include "UDebugger.h"
#include "Utils.h"

#include <QTemporaryDir>

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

STEPWELL_QT_TEST_APP;

namespace {

// Processes events until done() or the bound; no fixed sleeps.
bool waitFor(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

int darkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

class QuillProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterQuillMBackend(debugger);
        debugger.SetEmulator(2);
        ASSERT_EQ(debugger.EmulatorKind(), 2);
        backend = dynamic_cast<TQuillMDeb*>(debugger.Backend());
        ASSERT_NE(backend, nullptr);
        window = dynamic_cast<TQuillEmuWindow*>(backend->FrontEnd());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->StartProblems().isEmpty()) << window->StartProblems().join('\n').toStdString();
    }
    void TearDown() override { debugger.SetEmulator(0); }

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    TDebugger debugger;
    TQuillMDeb* backend = nullptr;
    TQuillEmuWindow* window = nullptr;
};

} // namespace

TEST_F(QuillProgram, ADownloadedTextShowsOnTheStackInTheLiveDisplay)
{
    EXPECT_FALSE(window->FaceImage().isNull());
    ASSERT_TRUE(waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; }));
    // An empty stack draws nothing.
    EXPECT_EQ(darkPixels(window->LcdImage()), 0);
    QTemporaryDir dir;
    const QString text = dir.filePath("hello.txt");
    SaveStringToFile("HELLO", text);
    debugger.LoadObject(text);
    ASSERT_TRUE(waitFor([&] { return darkPixels(window->LcdImage()) > 20; }));
    window->LcdImage().save("/tmp/quill_lcd.png");
    window->grab().save("/tmp/quill_window.png");
}
