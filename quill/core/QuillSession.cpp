#include "QuillSession.h"

#include "CalculatorState.h"
#include "Errors.h"
#include "Utils.h"
#include "firmware_programs.h"

#include <QFile>
#include <QFileInfo>

QStringList TQuillSession::ApplyScript(const QuillScript& script)
{
    script_ = script;
    QStringList problems;
    RegisterMask = 0x7E;
    if (!m_.Configure(1, uint32_t(script.speed)))
        problems << QStringLiteral("The emulator refused the speed %1.").arg(script.speed);
    haveRom_ = havePort0_ = false;
    if (!script.model.known) {
        problems << QStringLiteral("Unknown calculator model \"%1\": no ROM and no memory.")
                        .arg(QString::fromLatin1(script.modelWord));
        return problems;
    }
    RegisterMask = script.model.registerMask;
    m_.Configure(2, uint32_t(script.model.configureFlag));
    haveRom_ = m_.LoadRom(script.romFile);
    if (!haveRom_)
        problems << QStringLiteral("The ROM file \"%1\" could not be loaded.").arg(QString::fromLatin1(script.romFile));
    const int32_t sizes[3] = {script.model.port0, script.model.port1, script.model.port2};
    for (int port = 0; port < 3; ++port) {
        if (sizes[port] == 0)
            continue;
        const bool made = m_.CreatePort(port, uint32_t(sizes[port]));
        if (port == 0)
            havePort0_ = made;
        if (!made)
            problems << QStringLiteral("Port %1 could not be created.").arg(port);
    }
    return problems;
}

bool TQuillSession::Ready() const
{
    return haveRom_ && havePort0_;
}

bool TQuillSession::Start()
{
    if (!Ready())
        return false;
    // Fresh images: the calculator starts from power-on, whatever ran before.
    m_.Reset();
    m_.Run();
    return true;
}

void TQuillSession::resume()
{
    if (!Ready())
        return;
    if (!isStopped || !isStopped())
        m_.Run();
}

// --- keys -----------------------------------------------------------------------------

void TQuillSession::PressKey(int index, bool pressed)
{
    if (index < 0 || index >= script_.keys.size())
        return;
    const FQuillWindow::TButton& key = script_.keys[index];
    // The library takes the OUT line first, then the IN bit. The Escape key
    // line is the calculator's ON, whatever bit the script gives it: ON is
    // what ends a running program, and the library knows it as IN bit 15.
    const int32_t bit = (key.Key & 0xFF) == OnKey ? OnInBit : key.Code6;
    if (pressed)
        m_.PressKey(key.Code5, bit);
    else
        m_.ReleaseKey(key.Code5, bit);
    if (onKey)
        onKey(pressed, key);
}

int TQuillSession::KeyEvent(bool pressed, int32_t virtualKey)
{
    const int index = script_.keyForVirtualKey(virtualKey);
    PressKey(index, pressed);
    return index;
}

int TQuillSession::MouseEvent(bool pressed, int32_t x, int32_t y)
{
    const int index = script_.keyAt(x, y);
    PressKey(index, pressed);
    return index;
}

// --- snapshot and state file -------------------------------------------------------------

bool TQuillSession::SaveSnapshot()
{
    uint32_t size = 0;
    uint8_t* port = m_.Port0(size);
    if (!port)
        return false;
    m_.Stop();
    QByteArray cpu(CpuStateSize, '\0');
    const uint32_t written = m_.SaveState(reinterpret_cast<uint8_t*>(cpu.data()), CpuStateSize);
    if (written == 0) {
        resume();
        return false;
    }
    savedCpu_ = cpu;
    savedRam_ = QByteArray(reinterpret_cast<const char*>(port), qsizetype(size));
    resume();
    return true;
}

namespace {

// The RAM of a file over the image: nibbles only, the image's own marks stay
// (they are the debugger's breakpoints, not the file's).
void copyRam(uint8_t* image, uint32_t imageSize, const char* data, qsizetype count)
{
    const qsizetype n = std::min<qsizetype>(count, qsizetype(imageSize));
    for (qsizetype i = 0; i < n; ++i)
        image[i] = uint8_t((image[i] & 0x10) | (uint8_t(data[i]) & 0x0F));
}

} // namespace

bool TQuillSession::LoadSnapshot()
{
    if (savedRam_.isEmpty())
        return false;
    uint32_t size = 0;
    uint8_t* port = m_.Port0(size);
    if (!port)
        return false;
    m_.Stop();
    if (!m_.RestoreState(reinterpret_cast<const uint8_t*>(savedCpu_.constData()), CpuStateSize)) {
        resume();
        return false;
    }
    copyRam(port, size, savedRam_.constData(), savedRam_.size());
    resume();
    if (pressOn)
        pressOn();
    return true;
}

QString TQuillSession::StateFileProblem(qint64 fileSize, uint32_t portSize)
{
    if (fileSize < qint64(CpuStateSize))
        return QStringLiteral("The state file has %1 bytes: it needs at least %2.").arg(fileSize).arg(CpuStateSize);
    if (fileSize - qint64(CpuStateSize) > qint64(portSize))
        return QStringLiteral("The state file's RAM (%1 nibbles) is larger than the calculator's (%2).")
            .arg(fileSize - qint64(CpuStateSize))
            .arg(portSize);
    return {};
}

void TQuillSession::LoadStateFile(const QString& fileName)
{
    uint32_t size = 0;
    uint8_t* port = m_.Port0(size);
    if (!port)
        throw EStepwell(QStringLiteral("The calculator has no RAM to load \"%1\" into.").arg(fileName));
    // Type and size decide before a byte is read: the file may come with
    // someone else's project, and a device or a huge file must cost nothing.
    const QFileInfo info(fileName);
    if (info.exists() && !info.isFile())
        throw EStepwell(QStringLiteral("%1\nThis is no state file: it is not a regular file.").arg(fileName));
    if (info.isFile()) {
        const QString problem = StateFileProblem(info.size(), size);
        if (!problem.isEmpty())
            throw EStepwell(QStringLiteral("%1\n%2").arg(fileName, problem));
    }
    // Read no more than fits, should the file have grown since.
    const QByteArray data = LoadFileHead(fileName, qint64(CpuStateSize) + qint64(size) + 1);
    const QString problem = StateFileProblem(data.size(), size);
    if (!problem.isEmpty())
        throw EStepwell(QStringLiteral("%1\n%2").arg(fileName, problem));
    m_.Stop();
    if (!m_.RestoreState(reinterpret_cast<const uint8_t*>(data.constData()), CpuStateSize)) {
        resume();
        throw EStepwell(QStringLiteral("%1\nThe emulator refused the CPU state of this file.").arg(fileName));
    }
    copyRam(port, size, data.constData() + CpuStateSize, data.size() - qsizetype(CpuStateSize));
    resume();
    if (pressOn)
        pressOn();
}

void TQuillSession::SaveStateFile(const QString& fileName)
{
    if (!SaveSnapshot())
        throw EStepwell(QStringLiteral("The emulator's state could not be taken."));
    // The one safe writer: a device, a pipe or a link to one is refused, and
    // a failed write keeps the old file and says why.
    fileutils::writeWholeFile(fileName, savedCpu_ + savedRam_);
}

// --- download ---------------------------------------------------------------------------

QByteArray TQuillSession::DownloadNibbles(const QByteArray& fileNibbles)
{
    TVXStream stream;
    stream.Write(reinterpret_cast<const uint8_t*>(fileNibbles.constData()), fileNibbles.size());
    stream.Seek(0, TVXStream::FromBeginning);
    const int prolog = stream.ReadAddress();
    if ((prolog & 0xFF000) != 0x02000) {
        // Not a calculator object: it goes in as a character string.
        stream.InsertAddress(int(fw::StringProlog), 0);
        stream.InsertAddress(int(stream.Size()), 5);
    }
    return stream.Data();
}

bool TQuillSession::PlaceProgram(const QByteArray& nibbles)
{
    auto word = [this](uint32_t address) {
        uint32_t v = 0;
        for (int i = 4; i >= 0; --i)
            v = v * 16 + (m_.ReadNibble(address + uint32_t(i)) & 15);
        return v;
    };
    auto write = [this](uint32_t address, uint32_t value) {
        for (int i = 0; i < 5; ++i)
            m_.WriteNibble(address + uint32_t(i), (value >> (4 * i)) & 15);
    };
    if (nibbles.size() > qsizetype(ProgramAreaNibbles))
        return false;
    const uint32_t level1 = word(fw::DataStackCell), movedEnd = word(fw::ReturnStackTopCell);
    if (level1 < 0x80000 || movedEnd < 0x80000 || level1 < movedEnd + 5)
        return false;
    for (qsizetype i = 0; i < nibbles.size(); ++i)
        m_.WriteNibble(ProgramArea + uint32_t(i), uint8_t(nibbles[i]) & 15);
    fw::PushOnDataStack(ProgramArea, word, write);
    return true;
}

int TQuillSession::StepToIdle()
{
    int steps = 0;
    while (m_.GetRegister(0) != IdlePc) {
        if (steps == MaxIdleSteps)
            return -1;
        m_.Step();
        ++steps;
    }
    return steps;
}

void TQuillSession::LoadObjectFile(const QString& fileName)
{
    TVXStream file;
    file.LoadFromFile(fileName);
    const QByteArray nibbles = DownloadNibbles(file.Data());
    // A CPU the debugger holds halted is the user's: it is not stepped on to
    // the idle loop behind their back.
    if (isStopped && isStopped() && m_.GetRegister(0) != IdlePc)
        throw EStepwell(QStringLiteral("The CPU is halted at a breakpoint or a step and takes no object. ")
                        + ContinueAdvice() + QStringLiteral(", then load it again"));
    m_.Stop();
    if (StepToIdle() < 0) {
        // A program that never comes back to the idle loop: it goes on, and
        // only the user ends it (ON).
        resume();
        throw ECalculatorBusy(QStringLiteral("The calculator is busy: a running program keeps it from taking the "
                                             "object. ")
                              + StopProgramAdvice() + QStringLiteral(", then load it again"));
    }
    TVXStream head;
    head.Write(reinterpret_cast<const uint8_t*>(nibbles.constData()), std::min<qsizetype>(nibbles.size(), 5));
    head.Seek(0, TVXStream::FromBeginning);
    // A program goes to the program area only when it needs to be there, as
    // the calculator's own import decides: the evaluator's line, say, runs
    // anywhere and leaves the program in the area alone.
    const bool program = uint32_t(head.ReadAddress()) == fw::DocolProlog
        && fw::NeedsProgramArea(reinterpret_cast<const uint8_t*>(nibbles.constData()), size_t(nibbles.size()));
    const bool placed = program ? PlaceProgram(nibbles)
                                : m_.PushObject(reinterpret_cast<const uint8_t*>(nibbles.constData()),
                                                uint32_t(nibbles.size()));
    if (!placed) {
        // The helper library leaves memory as it was: the calculator goes on.
        resume();
        throw EStepwell(QStringLiteral("The object \"%1\" could not be put into the calculator's memory.").arg(fileName));
    }
    resume();
    if (pressOn)
        pressOn();
}

void TQuillSession::Reset()
{
    m_.Reset();
    resume();
}
