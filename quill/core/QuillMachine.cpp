/*
 * Turns the machine interface into calls on two libraries: CPU, key and log calls go through
 * Quillm(), memory, breakpoint and image calls through QMHelper(). The shared wrappers above the
 * adapter use only the virtual GetRegister and SetRegister, so they behave alike on a scripted
 * machine. The adapter keeps no state of its own; the one value shared here is RegisterMask.
 * Callers obtain the adapter from RealQuillMachine and call Require before anything else.
 */
#include "QuillMachine.h"

#ifdef STEPWELL_HAVE_QUILLM
#include "QuillLibraries.h"
#endif

// Read afresh at each masked write, so a new mask affects later writes only and leaves values
// already in the registers alone.
std::atomic<uint32_t> RegisterMask{0x7E};

// Low half at index, high half at index + 1. These are two separate reads, so the halves belong
// together only while the machine is stopped. The cast must come before the shift: a 32-bit value
// cannot be shifted by 32.
uint64_t TQuillMachine::GetRegister64(int index)
{
    return uint64_t(GetRegister(index)) | (uint64_t(GetRegister(index + 1)) << 32);
}

void TQuillMachine::SetRegister64(int index, uint64_t value)
{
    SetRegister(index, uint32_t(value));
    SetRegister(index + 1, uint32_t(value >> 32));
}

// The ring is registers 64 to 71, and the & 7 wraps the sum: with register 63 at 7, level 2 gives
// (2 + 7) & 7 = 1, so register 65.
uint32_t TQuillMachine::GetRstk(int level)
{
    return GetRegister(64 + int((uint32_t(level) + GetRegister(63)) & 7));
}

void TQuillMachine::SetRstk(int level, uint32_t value)
{
    SetRegister(64 + int((uint32_t(level) + GetRegister(63)) & 7), value);
}

bool TQuillMachine::GetStatusBit(int n)
{
    return (GetRegister(28) >> n) & 1;
}

void TQuillMachine::SetRegisterMasked(int index, uint32_t value)
{
    SetRegister(index, value & RegisterMask.load());
}

// The value is tested at the mask's position, then moved back down. With mask 0x7E only its two
// low bits survive: 5 becomes 0xA0, masked 0x20, stored 1. With 0x0E the result is 0 for any
// value.
void TQuillMachine::SetRegisterShiftMasked(int index, uint32_t value)
{
    SetRegister(index, ((value << 5) & RegisterMask.load()) / 32);
}

#ifdef STEPWELL_HAVE_QUILLM
namespace {

// One bit among 20-23 is enough: 0x100000 counts as ROM, 0xFFFFF as a CPU address.
bool isRomAddress(int32_t address)
{
    return (uint32_t(address) & 0xF00000) != 0;
}

class TRealQuillMachine : public TQuillMachine {
public:
    void Require() override
    {
        Quillm();  // first: the helper library needs it
        QMHelper();
    }
    uint32_t GetRegister(int index) override { return Quillm().QMGetRegister(index); }
    void SetRegister(int index, uint32_t value) override { Quillm().QMSetRegister(index, value); }
    void GetRegisters(const int32_t* indices, uint32_t* values, uint32_t count) override
    {
        // Without the library's snapshot, one register at a time (the
        // callers read a stopped machine).
        if (!Quillm().QMGetRegisters) {
            for (uint32_t i = 0; i < count; ++i)
                values[i] = Quillm().QMGetRegister(indices[i]);
            return;
        }
        Quillm().QMGetRegisters(indices, values, count);
    }
    void Run() override { Quillm().QMRun(); }
    void Stop() override { Quillm().QMStop(); }
    void Step() override { Quillm().QMStep(); }
    void Reset() override { Quillm().QMReset(); }
    // The script's and the speed dialog's speeds are cycles per millisecond, as the library reads them.
    bool Configure(int id, uint32_t value) override { return Quillm().QMConfigure(id, value) != 0; }
    uint32_t ReadNibble(uint32_t address) override { return QMHelper().QHReadNibble(address) & 0x0F; }
    void ReadNibbles(uint32_t address, uint8_t* buffer, uint32_t count) override
    {
        // The helper takes the count before the buffer, the reverse of this interface.
        QMHelper().QHReadNibbles(address, count, buffer);
    }
    void WriteNibble(uint32_t address, uint32_t value) override { QMHelper().QHWriteNibble(address, value); }
    void AddBreakpoint(int32_t address) override
    {
        if (isRomAddress(address))
            QMHelper().QHAddRomBreakpoint(uint32_t(address));
        else
            QMHelper().QHAddBreakpoint(uint32_t(address));
    }
    // Must choose by the same test as AddBreakpoint, or a mark set in the ROM image would be
    // looked for at a CPU address and stay behind.
    void RemoveBreakpoint(int32_t address) override
    {
        if (isRomAddress(address))
            QMHelper().QHRemoveRomBreakpoint(uint32_t(address));
        else
            QMHelper().QHRemoveBreakpoint(uint32_t(address));
    }
    const uint8_t* Rom(uint32_t& size) override
    {
        // Zeroed before the call in case the library leaves it unwritten, and again below so that
        // a null image never comes with a size.
        size = 0;
        const uint8_t* rom = QMHelper().QHGetRom(&size, nullptr);
        if (!rom)
            size = 0;
        return rom;
    }
    // The pointer is to the image itself, not a copy: what a caller writes through it changes the
    // calculator's RAM.
    uint8_t* Port0(uint32_t& size) override
    {
        size = 0;
        uint8_t* port = QMHelper().QHGetPort0(&size, nullptr);
        if (!port)
            size = 0;
        return port;
    }
    void LogConfigure(uint32_t count) override { Quillm().QMLogConfigure(1, count); }
    uint32_t LogRead(uint32_t* buffer, uint32_t count) override { return Quillm().QMLogRead(buffer, count); }
    void SetBreakpointHandler(BreakpointHandler handler) override { Quillm().QMSetBreakpointHandler(handler); }
    void SetDebuggingHandler(DebuggingHandler handler) override { Quillm().QMSetDebuggingHackHandler(handler); }
    // Without the choice the library raises every code, and the handlers
    // leave alone what is not wanted.
    void SetDebuggingCodes(uint32_t mask) override
    {
        if (Quillm().QMSetDebuggingCodes)
            Quillm().QMSetDebuggingCodes(mask);
    }
    uint32_t SaveState(uint8_t* buffer, uint32_t size) override { return Quillm().QMSaveState(buffer, size); }
    bool RestoreState(const uint8_t* buffer, uint32_t size) override { return Quillm().QMRestoreState(buffer, size) != 0; }
    void PressKey(int32_t line, int32_t bit) override { Quillm().QMPressKey(line, bit); }
    void ReleaseKey(int32_t line, int32_t bit) override { Quillm().QMReleaseKey(line, bit); }
    // A library that cannot tell has nothing known to wait for: the typing's
    // done handler then runs after its fixed delay alone.
    bool KeysWaiting() override { return Quillm().QMKeysWaiting && Quillm().QMKeysWaiting() != 0; }
    uint32_t Annunciators() override { return Quillm().QMGetAnnunciators(); }
    bool LoadRom(const QByteArray& fileName) override { return QMHelper().QHLoadRom(fileName.constData()) != 0; }
    bool CreatePort(int port, uint32_t size) override
    {
        switch (port) {
        case 0: return QMHelper().QHCreatePort0(size) != 0;
        case 1: return QMHelper().QHCreatePort1(size) != 0;
        case 2: return QMHelper().QHCreatePort2(size) != 0;
        // Any other port number fails without reaching the library.
        default: return false;
        }
    }
    bool PushObject(const uint8_t* nibbles, uint32_t count) override { return QMHelper().QHPushObject(nibbles, count) != 0; }
};

} // namespace

TQuillMachine* RealQuillMachine()
{
    // Built on the first call and shared by all callers, who must not delete it. Building it
    // touches neither library; that waits for Require.
    static TRealQuillMachine machine;
    return &machine;
}
#else
TQuillMachine* RealQuillMachine()
{
    // Callers must test for null before using the machine in such a build.
    return nullptr;
}
#endif
