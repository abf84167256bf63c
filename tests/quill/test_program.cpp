// The second emulator as the program drives it, on the real libraries with
// our firmware: chosen through the debugger, its window shows the face and
// the live LCD with the stack, clicked and typed keys reach the calculator,
// machine and KAL breakpoints stop it, the return-stack check stops a program
// that nests too deep, and a state file brings the stack back.

#include "../common/StopCounter.h"
#include "QtTestApp.h"

#include "FirmwareFiles.h"
#include "FQuillWindow.h"
#include "FSpeed.h"
#include "Prompt.h"
#include "QuillBackend.h"
#include "QuillMDeb.h"
#include "UDebugger.h"
#include "emuDebugForm.h"
#include "LazyLibraries.h"
#include "Utils.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <future>

#include "../common/WaitFor.h"

STEPWELL_QT_TEST_APP;

namespace {

using testwait::waitFor;

int darkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

// Receives the debugger's stop events, as the CPU and KAL windows do.
uint32_t word(uint32_t address)
{
    uint32_t v = 0;
    for (int i = 4; i >= 0; --i)
        v = v * 16 + RealQuillMachine()->ReadNibble(address + uint32_t(i));
    return v;
}

// The objects on the data stack, level 1 first: as the idle loop saved it,
// or from D1 at a stop.
std::vector<uint32_t> stack(bool fromD1 = false)
{
    std::vector<uint32_t> levels;
    const uint32_t top = fromD1 ? RealQuillMachine()->GetRegister(2) : word(0x806F8);
    for (uint32_t cell = top; word(cell) != 0 && levels.size() < 10; cell += 5)
        levels.push_back(word(cell));
    return levels;
}

class QuillProgram : public ::testing::Test {
protected:
    // One debugger for the whole program: the first one made is the global
    // Debugger that the windows use.
    static void SetUpTestSuite()
    {
        shared_ = new TDebugger;
        RegisterQuillMBackend(*shared_);
    }
    static void TearDownTestSuite()
    {
        delete shared_;
        shared_ = nullptr;
    }
    void SetUp() override
    {
        debugger.SetStackCheck(false);
        choose();
    }
    void TearDown() override
    {
        debugger.UnfollowStops(TDebugger::StopKind::Machine, &cpu);
        debugger.UnfollowStops(TDebugger::StopKind::Kal, &kal);
        debugger.SetEmulator(0);
    }
    void choose(const QString& stateFile = {})
    {
        debugger.SetEmulatorConfig(stateFile);
        debugger.SetEmulator(2);
        ASSERT_EQ(debugger.EmulatorKind(), 2);
        backend = dynamic_cast<TQuillMDeb*>(debugger.Backend());
        ASSERT_NE(backend, nullptr);
        window = dynamic_cast<TQuillEmuWindow*>(backend->FrontEnd());
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->StartProblems().isEmpty()) << window->StartProblems().join('\n').toStdString();
        ASSERT_TRUE(waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; }));
    }
    bool idle()
    {
        return waitFor([this] { return !window->Typing() && RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; });
    }
    // Builds a KAL program, downloads it and answers its address on level 1.
    uint32_t load(const QString& name, const QByteArray& source)
    {
        std::string log;
        const QString object = builder.build(name, source, log);
        EXPECT_FALSE(object.isEmpty()) << log;
        if (object.isEmpty())
            return 0;
        const size_t before = stack().size();
        debugger.LoadObject(object);
        EXPECT_TRUE(idle());
        const std::vector<uint32_t> levels = stack();
        EXPECT_EQ(levels.size(), before + 1);
        return levels.empty() ? 0 : levels.front();
    }

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    static inline TDebugger* shared_ = nullptr;
    TDebugger& debugger = *shared_;
    TQuillMDeb* backend = nullptr;
    TQuillEmuWindow* window = nullptr;
    firmware_test::ProgramBuilder builder;
    StopReceiver cpu, kal;
};

// A paint device that paints nothing: its engine hands each drawn image to
// a hook, on the painting thread, while the painter is inside drawImage.
class ImageProbe : public QPaintDevice {
public:
    std::function<void(const QImage&)> onImage;
    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return 1000;
        case PdmHeight: return 1000;
        case PdmDepth: return 32;
        case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(devicePixelRatioFScale());
        default: return 0;
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        explicit Engine(ImageProbe& device) : device_(device) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage& image, const QRectF&, Qt::ImageConversionFlags) override
        {
            if (device_.onImage)
                device_.onImage(image);
        }
        Type type() const override { return User; }

    private:
        ImageProbe& device_;
    };
    mutable Engine engine_{*this};
};

const QByteArray kAddition = ":: # 5 # 7 #+ ;\n";

} // namespace

TEST_F(QuillProgram, ADownloadedTextShowsOnTheStackInTheLiveDisplay)
{
    EXPECT_FALSE(window->FaceImage().isNull());
    EXPECT_EQ(darkPixels(window->LcdImage()), 0) << "an empty stack draws nothing";
    QTemporaryDir dir;
    const QString text = dir.filePath("hello.txt");
    SaveStringToFile("HELLO", text);
    debugger.LoadObject(text);
    ASSERT_TRUE(waitFor([&] { return darkPixels(window->LcdImage()) > 20; }));
    ASSERT_EQ(stack().size(), 1u);
    EXPECT_EQ(word(stack()[0]), 0x02A2Cu);
}

TEST_F(QuillProgram, ClickedAndTypedKeysRunTheProgramOnLevel1)
{
    const uint32_t x = load("add", kAddition);
    ASSERT_NE(x, 0u);
    // Left shift by mouse on the face, then P from the keyboard: the program runs.
    // Each key is held a moment, as a hand holds it.
    window->faceMouse(true, {20, 470});
    QTest::qWait(200);
    window->faceMouse(false, {20, 470});
    ASSERT_TRUE(idle());
    window->faceKey(true, Qt::Key_P, false, false);
    QTest::qWait(200);
    window->faceKey(false, Qt::Key_P, false, false);
    ASSERT_TRUE(waitFor([] { return stack().size() == 1 && word(stack()[0]) == 0x02911; }));
    EXPECT_EQ(word(stack()[0] + 5), 12u);
    // Typed through the debugger: shift (the build's code 19) and P on # 0000C evaluates it again.
    bool done = false;
    debugger.TypeKeys("\x13P", [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(idle());
    EXPECT_EQ(stack().size(), 1u);
}

TEST_F(QuillProgram, KeysTypedWhileTheEmulatorGetsNoTimeAllArrive)
{
    // A loaded machine may starve the emulator's thread for longer than a
    // typed key is held; here it gets no time at all while the keys go down
    // and up, and the program on level 1 still runs once it does. The done
    // handler waits until the firmware has read the keys.
    ASSERT_NE(load("add", kAddition), 0u);
    RealQuillMachine()->Stop();
    bool done = false;
    debugger.TypeKeys("\x13P", [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return RealQuillMachine()->KeysWaiting(); }));
    EXPECT_FALSE(waitFor([&] { return done; }, 3000)) << "ran before the stopped emulator read the keys";
    RealQuillMachine()->Run();
    EXPECT_TRUE(waitFor([&] { return done; }));
    // # 12 alone on the stack once the program has run (the saved stack passes
    // through other states on the way).
    EXPECT_TRUE(waitFor([] { return stack().size() == 1 && word(stack()[0]) == 0x02911 && word(stack()[0] + 5) == 12; }));
}

TEST_F(QuillProgram, MachineAndKalBreakpointsStopIt)
{
    const uint32_t x = load("add", kAddition);
    ASSERT_NE(x, 0u);
    debugger.FollowStops(TDebugger::StopKind::Machine, &cpu);
    debugger.FollowStops(TDebugger::StopKind::Kal, &kal);
    const uint32_t plus = x + 5 + 10 + 10;   // the pointer to #+ in the runstream
    ASSERT_GE(debugger.ToggleBreakpoint(int32_t(plus), true), 0);
    debugger.TypeKeys("\x13P", nullptr);
    ASSERT_TRUE(waitFor([&] { return kal.stops > 0; }));
    EXPECT_EQ(cpu.stops, 0);
    EXPECT_EQ(stack(true).size(), 2u) << "# 5 and # 7, not yet added";
    debugger.KalRun();
    ASSERT_TRUE(idle());
    EXPECT_EQ(word(stack()[0] + 5), 12u);

    // A machine breakpoint at the primitive's code.
    debugger.RemoveBreakpoint(int32_t(plus));
    ASSERT_NE(load("add", kAddition), 0u);
    const uint32_t code = word(word(plus));   // #+ is a code object: its body
    ASSERT_GE(debugger.ToggleBreakpoint(int32_t(code)), 0);
    debugger.TypeKeys("\x11P", nullptr);
    ASSERT_TRUE(waitFor([&] { return cpu.stops > 0; }));
    EXPECT_TRUE(backend->Stopped());
    EXPECT_EQ(debugger.Registers().PC, code);
    // A single step reports the next instruction, the emulator still stopped.
    debugger.AsmStep();
    ASSERT_TRUE(waitFor([&] { return cpu.stops > 1; }));
    EXPECT_NE(debugger.Registers().PC, code);
    EXPECT_TRUE(backend->Stopped());
    debugger.RemoveBreakpoint(int32_t(code));
    debugger.AsmRun();
    ASSERT_TRUE(idle());
    EXPECT_FALSE(backend->Stopped());
}

TEST_F(QuillProgram, TheReturnStackCheckStopsAProgramNestingPastSixLevels)
{
    auto nested = [](int depth) {
        QByteArray s = ":: CODE\n\tGOSUB\tL1\n\tGOVLNG\t=LOOP\n";
        for (int i = 1; i < depth; ++i)
            s += "L" + QByteArray::number(i) + "\tGOSUB\tL" + QByteArray::number(i + 1) + "\n\tRTN\n";
        s += "L" + QByteArray::number(depth) + "\tRTN\nENDCODE\n;\n";
        return s;
    };
    ASSERT_EQ(Debugger, &debugger);
    TDebugF cpuWindow;   // the CPU window: its Er Stk box and its report
    cpuWindow.CheckBox3->click();
    ASSERT_TRUE(debugger.StackCheck());
    debugger.UnfollowStops(TDebugger::StopKind::Machine, &cpuWindow);
    debugger.FollowStops(TDebugger::StopKind::Machine, &cpu);
    ASSERT_NE(load("shallow", nested(3)), 0u);
    debugger.TypeKeys("\x13P", nullptr);
    ASSERT_TRUE(idle());
    EXPECT_EQ(cpu.stops, 0);
    EXPECT_TRUE(stack().empty());

    debugger.UnfollowStops(TDebugger::StopKind::Machine, &cpu);
    debugger.FollowStops(TDebugger::StopKind::Machine, &cpuWindow);
    ASSERT_NE(load("deep", nested(8)), 0u);
    debugger.TypeKeys("\x13P", nullptr);
    ASSERT_TRUE(waitFor([&] { return !prompt.shown.empty(); }));
    EXPECT_EQ(prompt.shown.front().text, "To many RSTK pop");
    EXPECT_TRUE(backend->Stopped());
    EXPECT_TRUE(cpuWindow.isVisible());
    debugger.UnfollowStops(TDebugger::StopKind::Machine, &cpuWindow);
    debugger.FollowStops(TDebugger::StopKind::Machine, &cpu);
    cpuWindow.CheckBox3->click();
    EXPECT_FALSE(debugger.StackCheck());
    debugger.AsmRun();
    ASSERT_TRUE(idle());
}

TEST_F(QuillProgram, TheSpeedDialogSetsTheEmulatedCyclesPerSecond)
{
    // A program that never ends keeps the CPU awake.
    ASSERT_NE(load("busy", ":: BEGIN # 1 DROP AGAIN ;\n"), 0u);
    debugger.TypeKeys("\x13P", nullptr);
    ASSERT_TRUE(waitFor([] { return RealQuillMachine()->GetRegister(0) != TQuillSession::IdlePc; }));
    ASSERT_TRUE(waitFor([&] { return !window->Typing(); }));
    // Emulated cycles a second over a short while (the cycle registers count four ticks a cycle).
    const auto rate = [] {
        const auto cycles = [] { return RealQuillMachine()->GetRegister64(72) / 4; };
        QTest::qWait(100);   // the new speed settles
        const uint64_t before = cycles();
        QElapsedTimer clock;
        clock.start();
        QTest::qWait(400);
        return double(cycles() - before) * 1000.0 / double(std::max<qint64>(clock.elapsed(), 1));
    };
    TSpeed speed(ConfigureQuillSpeed);
    struct Step {
        int position;
        double cyclesPerSecond;   // spin value x 1216 / 4 a millisecond
    } steps[] = {{1, 304e3}, {3, 1216e3}};
    double fastestStep = 0;
    for (const Step& step : steps) {
        speed.ScrollBar1->setValue(step.position);
        const double measured = rate();
        // Loose bounds: the setting, not a timing.
        EXPECT_GT(measured, step.cyclesPerSecond / 4) << step.position;
        EXPECT_LT(measured, step.cyclesPerSecond * 3) << step.position;
        fastestStep = std::max(fastestStep, measured);
    }
    speed.SetFast(true);
    EXPECT_GT(rate(), fastestStep * 4) << "Fast runs unlimited";
    speed.SetFast(false);
}

TEST_F(QuillProgram, AStateFileBringsTheStackBackInANewSession)
{
    QTemporaryDir dir;
    const QString text = dir.filePath("hello.txt");
    SaveStringToFile("HELLO", text);
    debugger.LoadObject(text);
    ASSERT_TRUE(idle());
    ASSERT_EQ(stack().size(), 1u);
    const QString state = dir.filePath("ram.quill");
    window->Session().SaveStateFile(state);
    EXPECT_EQ(QFileInfo(state).size(), 512 + 0x80000);

    debugger.SetEmulator(0);
    choose(state);
    EXPECT_TRUE(stack().empty()) << "a new session starts from power-on";
    window->show();
    ASSERT_TRUE(waitFor([] { return stack().size() == 1; }));
    EXPECT_EQ(word(stack()[0]), 0x02A2Cu);
    ASSERT_TRUE(waitFor([&] { return darkPixels(window->LcdImage()) > 20; }));
}

// The helper library's display thread draws into the window's LCD and queues
// a repaint of its face: a window going away unhooks it before the face goes,
// or a frame under way reaches a deleted face.
TEST_F(QuillProgram, AWindowGoingAwayUnhooksItsLcdBeforeItsFaceGoes)
{
    void* helper = dlopen((LazyLibraryDir() + "/libQMHelper.so").toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(helper, nullptr);
    // Draws the last frame at once, on the calling thread, while a display is hooked.
    const auto drawNow = reinterpret_cast<void (*)()>(dlsym(helper, "QHRefreshDisplay"));
    ASSERT_NE(drawNow, nullptr);
    QObject* face = window->findChild<QObject*>(QStringLiteral("Face"));
    ASSERT_NE(face, nullptr);
    bool faceWent = false, drawnWithoutFace = false;
    TQuillEmuWindow* going = window;
    QObject::connect(face, &QObject::destroyed, [&, going] {
        faceWent = true;
        const qint64 before = going->LcdImage().cacheKey();
        drawNow();
        drawnWithoutFace = going->LcdImage().cacheKey() != before;
    });
    debugger.SetEmulator(0);
    dlclose(helper);
    EXPECT_TRUE(faceWent);
    EXPECT_FALSE(drawnWithoutFace) << "the display still drew into the window after its face went";
    choose();
}

// The display thread copies each frame into the window's LCD while it holds
// the helper library's display lock, under which every frame the emulator
// delivers is dropped: painting the face must not make it wait, or the last
// frame of a calculator gone idle is lost and the LCD stays behind.
TEST_F(QuillProgram, AFrameReachesTheLcdWhileTheFaceDrawsIt)
{
    void* helper = dlopen((LazyLibraryDir() + "/libQMHelper.so").toLocal8Bit().constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(helper, nullptr);
    // Draws the last frame at once, on the calling thread (skipped while the display thread draws).
    const auto drawNow = reinterpret_cast<void (*)()>(dlsym(helper, "QHRefreshDisplay"));
    ASSERT_NE(drawNow, nullptr);
    ASSERT_TRUE(waitFor([&] { return !window->LcdImage().isNull(); }));

    bool lcdDrawn = false, frameArrived = false;
    std::future<bool> frame;
    ImageProbe probe;
    probe.onImage = [&](const QImage& image) {
        if (image.format() != QImage::Format_RGB555 || lcdDrawn)
            return;
        lcdDrawn = true;
        // Another thread hands the window a frame while the face draws the LCD.
        frame = std::async(std::launch::async, [&] {
            const qint64 before = window->LcdImage().cacheKey();
            for (int tries = 0; tries < 1000; ++tries) {
                drawNow();
                if (window->LcdImage().cacheKey() != before)
                    return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        });
        frameArrived = frame.wait_for(std::chrono::seconds(5)) == std::future_status::ready && frame.get();
    };
    {
        QPainter painter(&probe);
        window->paintFace(painter);
    }
    if (frame.valid())
        frame.wait(); // a frame held up by the painting arrives once it is done
    ASSERT_TRUE(lcdDrawn);
    EXPECT_TRUE(frameArrived) << "a frame waited for the face's painting";
}

TEST_F(QuillProgram, ClosingTheWindowEndsTheEmulatorAndTheMenuShowsNone)
{
    int states = 0;
    debugger.SetOnStateChange([&](TDebugger&) { ++states; });
    window->show();
    // Typing still under way when the user closes the window ends as abandoned.
    int done = 0, abandoned = 0;
    debugger.TypeKeys("\x13P", [&] { ++done; }, [&] { ++abandoned; });
    window->close();
    ASSERT_TRUE(waitFor([&] { return debugger.EmulatorKind() == 0; }));
    EXPECT_GE(states, 2);
    EXPECT_TRUE(waitFor([&] { return abandoned == 1; }));
    EXPECT_EQ(done, 0);
    EXPECT_EQ(CurrentQuillBackend.load(), nullptr);
    debugger.SetOnStateChange(nullptr);
    // Chosen again, it comes back.
    choose();
}
