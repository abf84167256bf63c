#pragma once
// The second emulator's session behind its window: the script applied to the
// machine (model, ROM, ports, speed), the keys, the in-memory snapshot, the
// state file, the object download and Reset. Plain code: the window only
// paints, forwards input and shows dialogs.
//
// Every operation that halts the emulator resumes it only when the debugger
// did not stop it (isStopped), so a stopped emulator stays stopped.

#include "QuillMachine.h"
#include "ScriptLoader.h"
#include "firmware_programs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

class TQuillSession {
public:
    static constexpr uint32_t CpuStateSize = 512;
    static constexpr uint32_t IdlePc = 0x497F;
    static constexpr int MaxIdleSteps = 10000;
    // The key line of this PC key is the calculator's ON (PressOn types it);
    // the emulator takes IN bit 15 as ON.
    static constexpr int32_t OnKey = 0x1B, OnInBit = 15;

    explicit TQuillSession(TQuillMachine& machine) : m_(machine) {}

    // Whether the debugger holds the emulator stopped.
    std::function<bool()> isStopped;
    // After every press and release: the key's rectangle.
    std::function<void(bool pressed, const FQuillWindow::TButton& key)> onKey;
    // Presses ON (types Esc) after a restore or a download.
    std::function<void()> pressOn;

    // Speed, model, ROM and ports; answers what failed (empty when all went).
    QStringList ApplyScript(const QuillScript& script);
    const QuillScript& Script() const { return script_; }
    // ROM and port 0 are there: the emulator may run.
    bool Ready() const;
    // Starts the emulator when it has memory; false when it has none.
    bool Start();

    // The first key, in script order, for a PC key code or at a point.
    int KeyEvent(bool pressed, int32_t virtualKey);
    int MouseEvent(bool pressed, int32_t x, int32_t y);
    void PressKey(int index, bool pressed);
    // Whether the firmware has yet to read a key that went down.
    bool KeysWaiting() const { return m_.KeysWaiting(); }

    // In-memory snapshot (Save State / Load State).
    bool SaveSnapshot();
    bool HasSnapshot() const { return !savedRam_.isEmpty(); }
    bool LoadSnapshot();

    // State file: 512 bytes of CPU state, then the port-0 image. Throws
    // EStepwell for a file that cannot be read, is no regular file, does not
    // fit or is refused; type and size are checked before it is read.
    void LoadStateFile(const QString& fileName);
    void SaveStateFile(const QString& fileName);
    // Whether a state file of this size fits a port-0 image of portSize; the reason when not.
    static QString StateFileProblem(qint64 fileSize, uint32_t portSize);

    // Downloads an object file into RAM. Throws ECalculatorBusy when a running
    // program keeps the calculator from its idle loop (the program goes on),
    // EStepwell when the push fails or the debugger holds the CPU halted
    // away from the idle loop (it stays where it is).
    void LoadObjectFile(const QString& fileName);
    // The nibbles a download pushes: a calculator object as it is, anything else wrapped as a string.
    static QByteArray DownloadNibbles(const QByteArray& fileNibbles);
    // A program (a secondary) that needs the program area (fw::NeedsProgramArea)
    // is a code image linked for it: it goes there whole and level 1 points at
    // it, as the calculator's own import does; anything else is pushed as a
    // temporary object. False when the program does not fit or the stack has
    // no room.
    bool PlaceProgram(const QByteArray& nibbles);
    static constexpr uint32_t ProgramArea = fw::ProgramArea, ProgramAreaNibbles = fw::ProgramAreaNibbles;
    // Steps until PC is at the idle address, at most MaxIdleSteps; the steps, -1 when it never got there.
    int StepToIdle();

    void Reset();

private:
    void resume();

    TQuillMachine& m_;
    QuillScript script_;
    bool haveRom_ = false, havePort0_ = false;
    QByteArray savedCpu_, savedRam_;
};
