#pragma once
// The second emulator as the program drives it: the library's QM functions
// and the helper library's QH functions behind one interface, so that the
// back-end and the session run on the real libraries in the program and on a
// scripted machine in tests. The register helpers below are the wrapper
// methods every caller shares (pairs, the return-stack ring, status bits).

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <vector>

class TQuillMachine {
public:
    using BreakpointHandler = void (*)();
    using DebuggingHandler = int32_t (*)(int32_t code);

    virtual ~TQuillMachine() = default;

    // Raises EStepwell when the machine cannot be used now (its libraries
    // cannot be loaded); called before the first use.
    virtual void Require() {}

    virtual uint32_t GetRegister(int index) = 0;
    virtual void SetRegister(int index, uint32_t value) = 0;
    // values[i] := GetRegister(indices[i]), the library's snapshot where it offers one.
    virtual void GetRegisters(const int32_t* indices, uint32_t* values, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            values[i] = GetRegister(indices[i]);
    }
    virtual void Run() = 0;
    virtual void Stop() = 0;
    virtual void Step() = 0;
    virtual void Reset() = 0;
    virtual bool Configure(int id, uint32_t value) = 0;

    // Nibble at a CPU address (0-15), and its write.
    virtual uint32_t ReadNibble(uint32_t address) = 0;
    // buffer[i] := ReadNibble(address + i), addresses wrapping after 0xFFFFF;
    // the helper library's range read where it offers one.
    virtual void ReadNibbles(uint32_t address, uint8_t* buffer, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            buffer[i] = uint8_t(ReadNibble((address + i) & 0xFFFFF) & 0x0F);
    }
    virtual void WriteNibble(uint32_t address, uint32_t value) = 0;
    // A bank-tagged address (bits 20-23 set) marks the ROM image, any other the CPU address.
    virtual void AddBreakpoint(int32_t address) = 0;
    virtual void RemoveBreakpoint(int32_t address) = 0;
    // The images, one byte per nibble; nullptr and size 0 when there is none.
    virtual const uint8_t* Rom(uint32_t& size) = 0;
    virtual uint8_t* Port0(uint32_t& size) = 0;

    virtual void LogConfigure(uint32_t count) = 0;
    virtual uint32_t LogRead(uint32_t* buffer, uint32_t count) = 0;
    virtual void SetBreakpointHandler(BreakpointHandler handler) = 0;
    virtual void SetDebuggingHandler(DebuggingHandler handler) = 0;
    // Bit n set: debugging code n reaches the handler. Setting a handler
    // brings every code back.
    virtual void SetDebuggingCodes(uint32_t mask) { (void)mask; }

    // Answers the bytes written, 0 when it failed.
    virtual uint32_t SaveState(uint8_t* buffer, uint32_t size) = 0;
    virtual bool RestoreState(const uint8_t* buffer, uint32_t size) = 0;

    virtual void PressKey(int32_t line, int32_t bit) = 0;
    virtual void ReleaseKey(int32_t line, int32_t bit) = 0;
    // Whether a pressed key has not been read by the firmware yet (the
    // emulator holds it down until then), or a key event waits behind it.
    virtual bool KeysWaiting() = 0;
    virtual uint32_t Annunciators() = 0;

    virtual bool LoadRom(const QByteArray& fileName) = 0;
    virtual bool CreatePort(int port, uint32_t size) = 0;
    virtual bool PushObject(const uint8_t* nibbles, uint32_t count) = 0;

    // --- shared wrappers --------------------------------------------------
    uint64_t GetRegister64(int index);
    void SetRegister64(int index, uint64_t value);
    // Return-stack level (0 the top) through the ring index in register 63.
    uint32_t GetRstk(int level);
    void SetRstk(int level, uint32_t value);
    bool GetStatusBit(int n);
    // Register 31 takes the value shifted into the mask's bit range, register 32 the value masked.
    void SetRegisterMasked(int index, uint32_t value);
    void SetRegisterShiftMasked(int index, uint32_t value);
};

// The status word's bits the back-end reads and writes.
namespace QuillStatus {
inline constexpr int InInterrupt = 8, Carry = 9, Decimal = 10;
inline constexpr int HstShift = 4, StShift = 16;
}

// $7E, or $0E after the model word BRIGANTINE: which bank bits V1 and V2 keep.
extern std::atomic<uint32_t> RegisterMask;

// The linked libraries (libquillm and libQMHelper); nullptr when the program
// was built without them.
TQuillMachine* RealQuillMachine();
