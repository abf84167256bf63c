// The session on a scripted machine: the script applied with its results
// checked, downloads wrapped and put in only at the idle address, state files
// validated, snapshots, and a stopped emulator that stays stopped.

#include "../common/SpecialFiles.h"
#include "FakeQuillMachine.h"
#include "KeyTyping.h"
#include "QuillSession.h"

#include "Errors.h"
#include "Utils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nibbles(const char* hex)
{
    QByteArray out;
    for (const char* p = hex; *p; ++p)
        out += char(QByteArray(1, *p).toInt(nullptr, 16));
    return out;
}

// The message of the error of type E that f throws; empty when it throws none.
template <typename E>
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const E& e) {
        return e.message();
    }
    return {};
}

class QuillSessionTest : public ::testing::Test {
protected:
    QuillSessionTest()
    {
        session.isStopped = [this] { return stopped; };
        session.pressOn = [this] { ++onPresses; };
        problems = session.ApplyScript(ParseQuillScript(DefaultScript()));
        machine.calls.clear();
    }
    ~QuillSessionTest() override { RegisterMask = 0x7E; }
    QString file(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(name);
        SaveStringToFile(bytes, path);
        return path;
    }

    FakeQuillMachine machine;
    TQuillSession session{machine};
    QStringList problems;
    bool stopped = false;
    int onPresses = 0;
    QTemporaryDir dir;
};

} // namespace

TEST_F(QuillSessionTest, TheScriptConfiguresTheModelInOrder)
{
    FakeQuillMachine m;
    TQuillSession s(m);
    EXPECT_TRUE(s.ApplyScript(ParseQuillScript(DefaultScript())).isEmpty());
    EXPECT_EQ(m.calls, QStringList({"Configure 1 912", "Configure 2 1", "Rom rom.e28", "Port 0 80000", "Port 1 40000",
                                    "Port 2 40000"}));
    EXPECT_TRUE(s.Ready());
    EXPECT_TRUE(s.Start());
    EXPECT_EQ(m.calls.mid(6), QStringList({"Reset", "Run"}));
}

TEST_F(QuillSessionTest, FailedRomsPortsAndUnknownModelsAreReportedAndNothingRuns)
{
    struct Case {
        const char* word;
        bool refuseRom, refusePort;
        int problems;
    } cases[] = {{"NEBRA", true, false, 1}, {"VX17", false, true, 1}, {"ORCA", false, false, 1}};
    for (const Case& c : cases) {
        FakeQuillMachine m;
        m.refuseRom = c.refuseRom;
        m.refusePort = c.refusePort;
        TQuillSession s(m);
        QByteArray text = DefaultScript();
        text.replace("NEBRA", c.word);
        EXPECT_EQ(s.ApplyScript(ParseQuillScript(text)).size(), c.problems) << c.word;
        EXPECT_FALSE(s.Ready()) << c.word;
        EXPECT_FALSE(s.Start()) << c.word;
        EXPECT_FALSE(m.calls.contains("Run")) << c.word;
    }
}

TEST_F(QuillSessionTest, KeysPressTheirMatrixPositionAndReport)
{
    std::vector<std::pair<bool, int>> feedback;
    session.onKey = [&](bool pressed, const FQuillWindow::TButton& key) { feedback.push_back({pressed, key.X1}); };
    EXPECT_EQ(session.KeyEvent(true, 'P'), 19);
    EXPECT_EQ(session.KeyEvent(false, 'P'), 19);
    EXPECT_EQ(session.MouseEvent(true, 20, 470), 54);   // left shift
    EXPECT_EQ(session.MouseEvent(false, 0, 0), -1);      // released nowhere: nothing
    EXPECT_EQ(machine.calls, QStringList({"Press 1 6", "Release 1 6", "Press 7 1"}));
    EXPECT_EQ(feedback, (std::vector<std::pair<bool, int>>{{true, 197}, {false, 197}, {true, 18}}));
}

TEST_F(QuillSessionTest, DownloadsWrapAnythingThatIsNoObject)
{
    struct Case {
        const char* file;
        const char* pushed;
    } cases[] = {
        {"D9D20" "B2130", "D9D20" "B2130"},                       // a secondary: as it is
        {"11920" "30000", "11920" "30000"},
        {"142434", "C2A20" "B0000" "142434"},                     // "ABC": a string of size 11
        {"", "C2A20" "50000"},
        {"D9D2", "D9D2"},                                          // nibbles past the end read 0: 02D9D
    };
    for (const Case& c : cases)
        EXPECT_EQ(TQuillSession::DownloadNibbles(nibbles(c.file)), nibbles(c.pushed)) << c.file;
}

TEST_F(QuillSessionTest, ADownloadWaitsForTheIdleAddressWithinItsBound)
{
    const QString text = file("abc.txt", "ABC");
    // Already idle: no step, the push, then the calculator goes on and ON is pressed.
    machine.regs[0] = TQuillSession::IdlePc;
    session.LoadObjectFile(text);
    EXPECT_EQ(machine.calls, QStringList({"Stop", "Push 16", "Run"}));
    EXPECT_EQ(onPresses, 1);
    // Three steps to idle.
    machine.calls.clear();
    machine.regs[0] = TQuillSession::IdlePc - 3;
    machine.onStep = [this] { ++machine.regs[0]; };
    session.LoadObjectFile(text);
    EXPECT_EQ(machine.calls.count("Step"), 3);
    // Never idle (a program runs): 10000 steps, no push, the program goes on,
    // and the error says the calculator is busy and that ON ends the program.
    machine.calls.clear();
    machine.onStep = nullptr;
    machine.regs[0] = 0x1234;
    const QString busy = errorOf<ECalculatorBusy>([&] { session.LoadObjectFile(text); });
    EXPECT_TRUE(busy.contains("Press ON in the emulator's window")) << busy.toStdString();
    EXPECT_EQ(machine.calls.count("Step"), TQuillSession::MaxIdleSteps);
    EXPECT_FALSE(machine.calls.join(' ').contains("Push"));
    EXPECT_EQ(machine.calls.last(), "Run");
    EXPECT_EQ(onPresses, 2);
}

// Escape, the face's ON and PressOn (which types Escape) all reach the
// calculator as its ON, IN bit 15, whatever bit the script's line names.
TEST_F(QuillSessionTest, TheScriptsOnKeyIsTheCalculatorsOn)
{
    const int on = session.KeyEvent(true, TQuillSession::OnKey);
    ASSERT_GE(on, 0);
    const FQuillWindow::TButton key = session.Script().keys[on];
    ASSERT_NE(key.Code6, TQuillSession::OnInBit) << "the script's own bit is not ON's";
    session.KeyEvent(false, TQuillSession::OnKey);
    EXPECT_EQ(session.MouseEvent(true, key.centreX(), key.centreY()), on);
    session.MouseEvent(false, key.centreX(), key.centreY());
    const QString press = QStringLiteral("Press %1 15").arg(key.Code5), release = QStringLiteral("Release %1 15").arg(key.Code5);
    EXPECT_EQ(machine.calls, QStringList({press, release, press, release}));
}

TEST_F(QuillSessionTest, AFailedPushIsReportedAndADebuggerStopHolds)
{
    const QString text = file("abc.txt", "ABC");
    machine.regs[0] = TQuillSession::IdlePc;
    machine.refusePush = true;
    EXPECT_THROW(session.LoadObjectFile(text), EStepwell);
    EXPECT_EQ(onPresses, 0);
    machine.refusePush = false;
    machine.calls.clear();
    stopped = true;
    session.LoadObjectFile(text);
    EXPECT_FALSE(machine.calls.contains("Run"));
    // Halted away from the idle loop (a breakpoint): not a step, not a push.
    machine.calls.clear();
    machine.regs[0] = 0x1234;
    const QString halted = errorOf<EStepwell>([&] { session.LoadObjectFile(text); });
    EXPECT_TRUE(halted.startsWith("The CPU is halted")) << halted.toStdString();
    EXPECT_TRUE(machine.calls.isEmpty()) << machine.calls.join(' ').toStdString();
    machine.regs[0] = TQuillSession::IdlePc;
    session.Reset();
    EXPECT_EQ(machine.calls.last(), "Reset");
    EXPECT_THROW(session.LoadObjectFile(dir.filePath("missing.vx")), std::exception);
}

TEST_F(QuillSessionTest, StateFileSizesThatFitAndThatDoNot)
{
    const uint32_t port = 0x80000;
    struct Case {
        qint64 size;
        bool fits;
    } cases[] = {{0, false}, {511, false}, {512, true}, {513, true}, {512 + port, true}, {513 + port, false}};
    for (const Case& c : cases)
        EXPECT_EQ(TQuillSession::StateFileProblem(c.size, port).isEmpty(), c.fits) << c.size;
}

TEST_F(QuillSessionTest, AStateFileRestoresTheCpuAndTheNibblesButNotTheMarks)
{
    machine.port0[0] = 0x10 | 3;   // a breakpoint mark of the debugger's
    machine.port0[1] = 0x00;
    machine.port0[5] = 9;
    QByteArray bytes(512, '\x5A');
    bytes += QByteArray("\x17\x1F\x02", 3);   // marks in the file are not taken
    session.LoadStateFile(file("s.quill", bytes));
    EXPECT_EQ(machine.calls, QStringList({"Stop", "Restore", "Run"}));
    EXPECT_EQ(machine.restored, std::vector<uint8_t>(512, 0x5A));
    EXPECT_EQ(machine.port0[0], 0x17);
    EXPECT_EQ(machine.port0[1], 0x0F);
    EXPECT_EQ(machine.port0[2], 0x02);
    EXPECT_EQ(machine.port0[5], 9);   // past the file's RAM: as it was
    EXPECT_EQ(onPresses, 1);

    // Exactly 512 bytes: the CPU only.
    machine.calls.clear();
    session.LoadStateFile(file("cpu.quill", QByteArray(512, '\1')));
    EXPECT_EQ(machine.port0[2], 0x02);

    // Too short, too long, refused: errors, and no byte written.
    const std::vector<uint8_t> before = machine.port0;
    EXPECT_THROW(session.LoadStateFile(file("short.quill", QByteArray(100, '\7'))), EStepwell);
    EXPECT_THROW(session.LoadStateFile(file("long.quill", QByteArray(512 + 0x80001, '\7'))), EStepwell);
    machine.refuseRestore = true;
    EXPECT_THROW(session.LoadStateFile(file("bad.quill", QByteArray(600, '\7'))), EStepwell);
    EXPECT_EQ(machine.port0, before);
}

TEST_F(QuillSessionTest, AStateFileThatIsNoRegularFileIsRefusedUnread)
{
    // A pipe that would hand over a state of a size that fits: its writer
    // gets no reader until the load is over.
    const QString fifo = dir.filePath("pipe.quill");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY);
        const QByteArray state(600, '\7');
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, state.constData(), size_t(state.size())), state.size());
            ::close(fd);
        }
    });
    const std::vector<uint8_t> before = machine.port0;
    for (const QString& path : {fifo, dir.path()}) {
        SCOPED_TRACE(path.toStdString());
        try {
            session.LoadStateFile(path);
            ADD_FAILURE() << "loaded";
        } catch (const EStepwell& e) {
            EXPECT_TRUE(e.message().contains("not a regular file")) << e.message().toStdString();
        }
    }
    EXPECT_FALSE(machine.calls.contains("Restore"));
    EXPECT_EQ(machine.port0, before);
    // Lets the writer go.
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    writer.join();
    if (reader >= 0)
        ::close(reader);
}

TEST_F(QuillSessionTest, SnapshotsAndStateFilesRoundTrip)
{
    EXPECT_FALSE(session.LoadSnapshot());   // nothing taken yet
    EXPECT_TRUE(machine.calls.isEmpty());
    machine.savedState.assign(512, 0x42);
    machine.port0[7] = 0x1C;
    ASSERT_TRUE(session.SaveSnapshot());
    EXPECT_EQ(machine.calls, QStringList({"Stop", "Run"}));
    const QString path = dir.filePath("ram.quill");
    session.SaveStateFile(path);
    const QByteArray written = LoadFileToString(path);
    ASSERT_EQ(written.size(), 512 + 0x80000);
    EXPECT_EQ(written.left(512), QByteArray(512, '\x42'));
    EXPECT_EQ(written[512 + 7], '\x1C');
    machine.port0[7] = 0;
    ASSERT_TRUE(session.LoadSnapshot());
    EXPECT_EQ(machine.port0[7], 0x0C);
    // A machine that cannot save: reported, nothing written.
    machine.savedState.clear();
    EXPECT_THROW(session.SaveStateFile(dir.filePath("none.quill")), EStepwell);
    EXPECT_FALSE(QFile::exists(dir.filePath("none.quill")));
}

// A state saved onto a device, a pipe or a link to one would replace the
// node with a file (or block): refused by name, and the node stays.
TEST_F(QuillSessionTest, AStateSaveOntoAnythingButARegularFileIsRefused)
{
    machine.savedState.assign(512, 0x42);
    // A link to a device node of the test's own (never the system's /dev/null,
    // which a faulty save would replace) and a pipe.
    const QString device = dir.filePath("null.dev");
    const QString null = dir.filePath("null.quill");
    const QString pipe = dir.filePath("pipe.quill");
    specialfiles::makeFifo(pipe);
    QStringList refused{pipe};
    if (specialfiles::makeOwnNullDevice(device)) {
        specialfiles::makeLink(device, null);
        refused << null;
    }
    for (const QString& path : refused) {
        SCOPED_TRACE(path.toStdString());
        try {
            session.SaveStateFile(path);
            ADD_FAILURE() << "saved";
        } catch (const EStepwell& e) {
            EXPECT_TRUE(e.message().contains(path)) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains("not a regular file")) << e.message().toStdString();
        }
    }
    if (refused.size() > 1) {
        EXPECT_EQ(specialfiles::nodeKind(null), 'l');
        EXPECT_EQ(specialfiles::nodeKind(device), 'c');
    }
    EXPECT_EQ(specialfiles::nodeKind(pipe), 'p');
    // Through a link to a regular file: the target is written, the link stays.
    const QString real = file("real.quill", "old");
    const QString alias = dir.filePath("alias.quill");
    specialfiles::makeLink(real, alias);
    session.SaveStateFile(alias);
    EXPECT_EQ(specialfiles::nodeKind(alias), 'l');
    EXPECT_EQ(LoadFileToString(real).size(), 512 + 0x80000);
}

TEST_F(QuillSessionTest, RandomStateFilesNeverWriteOutsideTheImage)
{
    machine.port0.assign(0x1000, 0);
    for (int size : {0, 1, 511, 512, 513, 512 + 0x1000, 512 + 0x1001, 512 + 0x2000}) {
        try {
            session.LoadStateFile(file("r.quill", QByteArray(size, '\xFF')));
        } catch (const EStepwell&) {
        }
        EXPECT_EQ(machine.port0.size(), 0x1000u);
    }
}

TEST(QuillTyping, StrokesWaitLongerForARepeatedCharacter)
{
    const QList<TKeyStroke> twelve = QuillTyping::Strokes("12", false);
    ASSERT_EQ(twelve.size(), 4);
    EXPECT_EQ(twelve[0].delayMs, 500);
    EXPECT_EQ(twelve[1].delayMs, 50);
    EXPECT_EQ(twelve[2].delayMs, 10);
    const QList<TKeyStroke> eleven = QuillTyping::Strokes("11", true);
    ASSERT_EQ(eleven.size(), 5);
    EXPECT_EQ(eleven[2].delayMs, 260);
    // The done handler is handed over after the last release; it waits for
    // the firmware to read the keys, then the done delay.
    EXPECT_TRUE(eleven[4].done);
    EXPECT_EQ(eleven[4].delayMs, 10);
}

TEST(QuillTyping, TheCharacterTableCoversWhatTheBuildAndTheEvaluatorType)
{
    struct Case {
        char c;
        int key;
    } cases[] = {{'\x13', 17}, {'\x11', 17}, {'P', 'P'}, {'p', 'P'}, {'7', '7'}, {'+', 187}, {'\r', 13},
                 {' ', ' '},   {'\x1B', 27}, {'*', '*'}, {'-', '-'}, {'.', '.'}, {'\t', 9}, {'\x10', 16}};
    const QuillScript script = ParseQuillScript(DefaultScript());
    for (const Case& c : cases) {
        ASSERT_EQ(QuillKeyOfChar(c.c), c.key) << int(c.c);
        EXPECT_GE(script.keyForVirtualKey(c.key), 0) << int(c.c) << ": no key line";
    }
    EXPECT_FALSE(QuillKeyOfChar('?'));
    // A character without a key is skipped, its time kept.
    const QList<TKeyStroke> strokes = QuillTyping::Strokes("?A", false);
    ASSERT_EQ(strokes.size(), 2);
    EXPECT_EQ(strokes[0].delayMs, 560);
}

TEST_F(QuillSessionTest, AProgramGoesWholeToTheProgramAreaAndLevel1PointsAtIt)
{
    auto put = [this](uint32_t address, uint32_t value) {
        for (int i = 0; i < 5; ++i)
            machine.memory[address + uint32_t(i)] = uint8_t((value >> (4 * i)) & 15);
    };
    auto word = [this](uint32_t address) {
        uint32_t v = 0;
        for (int i = 4; i >= 0; --i)
            v = v * 16 + machine.memory[address + uint32_t(i)];
        return v;
    };
    put(0x806F8, 0xBFFF0);   // level 1
    put(0x806F3, 0x80900);   // the end of the moved block
    machine.regs[0] = TQuillSession::IdlePc;
    // Two objects, the second reached through an absolute pointer: both go, nothing is pushed.
    const QString object = file("prog.vx", QByteArray("VXVX28-C") + QByteArray::fromHex("9d2db012039d2db01203"));
    session.LoadObjectFile(object);
    EXPECT_FALSE(machine.calls.join(' ').contains("Push"));
    EXPECT_EQ(word(0x806F8), 0xBFFEBu);
    EXPECT_EQ(word(0xBFFEB), TQuillSession::ProgramArea);
    EXPECT_EQ(word(0x8082E), (0xBFFEBu - 0x80900u) / 5);
    EXPECT_EQ(word(TQuillSession::ProgramArea), 0x02D9Du);
    EXPECT_EQ(word(TQuillSession::ProgramArea + 10), 0x02D9Du);
    // No room on the stack: refused, reported.
    put(0x806F8, 0x80902);
    EXPECT_THROW(session.LoadObjectFile(object), EStepwell);
    EXPECT_EQ(word(0x806F8), 0x80902u);
}
