/*
 * Holds the four nibble images and hands them to the emulator, which then works on the same bytes
 * in place. Calculator addresses go through the emulator's own translation to an image and offset,
 * and the byte is then touched under the table lock by the image functions. Replacing an image
 * detaches the old one, swaps the table entry, frees the old bytes and only then attaches the new
 * ones. Breakpoints are bit 4 of an image byte, so nibble writes and restores keep that bit. The
 * handlers set here stop the emulator and tell the host.
 */
#include "MemoryImages.h"

#include "QuillCalls.h"
#include "RomFile.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <type_traits>

namespace qmh {
namespace {

// Indexed by the value of ImageKind, so the order must follow that enum: ROM first, then ports 0
// to 2.
constexpr int32_t kModuleOf[] = {kModuleRom, kModulePort0, kModulePort1, kModulePort2};

// An entry owns its data, which must come from new[] because Replace frees it with delete[]. Null
// data with size 0 means no image.
struct Image {
    uint8_t *data = nullptr;
    uint32_t size = 0;
};

// The table lock guards the table against a host replacing an image while
// another host thread reads it; it is held only around table accesses, never
// across a call into the emulator. Replacements are serialised by their own
// lock. Both are constant-initialised and have no destructor, so they stay
// usable through any order of static teardown and free nothing at unload.
constinit std::mutex gTableLock;
constinit std::mutex gReplaceLock;
static_assert(std::is_trivially_destructible_v<std::mutex>);
std::mutex &TableLock() { return gTableLock; }
std::mutex &ReplaceLock() { return gReplaceLock; }

Image gImages[4];

Image &Slot(ImageKind kind) { return gImages[static_cast<int>(kind)]; }

// Takes ownership of data; null data just removes the image. The replace lock is held throughout,
// so the pointer read as old cannot be changed by another replacement between the two short table
// locks.
void Replace(ImageKind kind, uint8_t *data, uint32_t size, uint32_t mask)
{
    std::lock_guard serial(ReplaceLock());
    const int32_t module = kModuleOf[static_cast<int>(kind)];
    uint8_t *old = nullptr;
    {
        std::lock_guard guard(TableLock());
        old = Slot(kind).data;
    }
    // The emulator lets go of the old bytes before they are freed, as it would otherwise go on
    // using freed memory.
    if (old)
        Quill().setMemoryModule(module, nullptr, 0);
    {
        std::lock_guard guard(TableLock());
        Slot(kind) = {data, size};
    }
    // No reader that takes the table lock can still be on the old bytes: the entry was swapped
    // under that lock, and such readers finish before releasing it.
    delete[] old;
    if (data)
        Quill().setMemoryModule(module, data, mask);
}

bool KindOfModule(int32_t module, ImageKind &kind)
{
    switch (module) {
    case kModulePort0: kind = ImageKind::Port0; return true;
    case kModulePort1: kind = ImageKind::Port1; return true;
    case kModulePort2: kind = ImageKind::Port2; return true;
    case kModuleRom: kind = ImageKind::Rom; return true;
    default: return false;
    }
}

// The address is cut to 20 bits, so 0x100005 is looked up as 0x00005. When false is returned, kind
// stays unset, but module still tells the caller which module answered, or -1 if the emulator
// named none.
bool Translate(uint32_t address, ImageKind &kind, uint32_t &offset, int32_t &module)
{
    module = -1;
    offset = Quill().translateAddress(address & 0xFFFFF, &module);
    return KindOfModule(module, kind);
}

std::atomic<BreakpointNotify> gNotify{nullptr};
std::atomic<void *> gNotifyContext{nullptr};
std::atomic<uint32_t> gNotifyMessage{0};
// Whether the emulator's handlers are ours (a host may set its own instead).
std::atomic<bool> gHandlersOurs{false};

// Stops the emulator before the host hears of it. With no notify set the emulator still stops,
// silently.
void OnBreakpoint()
{
    Quill().stop();
    if (BreakpointNotify notify = gNotify.load())
        notify(gNotifyContext.load(), gNotifyMessage.load(), 0);
}

QM_BOOL OnDebuggingHack(int32_t code)
{
    Quill().stop();
    if (BreakpointNotify notify = gNotify.load())
        notify(gNotifyContext.load(), gNotifyMessage.load(), code);
    return 1;
}

} // namespace

// A power of two shares no bit with the number below it: 0x1000 & 0xFFF is 0, while 0x1800 &
// 0x17FF is 0x1000 and fails. Size - 1 can therefore serve as an address mask.
bool IsValidImageSize(uint32_t size) { return size > 4095 && (size & (size - 1)) == 0; }

bool InstallImage(ImageKind kind, std::vector<uint8_t> &&image, uint32_t mask)
{
    // The bytes are copied because a vector cannot give up its storage to a later delete[]. The
    // allocation comes before Replace, so a failure leaves the old image attached.
    uint8_t *data = new (std::nothrow) uint8_t[image.size()];
    if (!data)
        return false;
    std::copy(image.begin(), image.end(), data);
    Replace(kind, data, static_cast<uint32_t>(image.size()), mask);
    return true;
}

bool CreateImage(ImageKind kind, uint32_t size)
{
    if (!IsValidImageSize(size))
        return false;
    uint8_t *data = new (std::nothrow) uint8_t[size]();
    if (!data)
        return false;
    Replace(kind, data, size, size - 1);
    return true;
}

bool LoadRomImage(const char *path)
{
    if (!path)
        return false;
    auto image = ReadRomFile(path);
    if (!image)
        return false;
    // The emulator maps the ROM's banks of 0x40000 nibbles up to the mask:
    // the whole image, so that a system living past bank 0 runs.
    const uint32_t mask = static_cast<uint32_t>(image->size() - 1);
    return InstallImage(ImageKind::Rom, std::move(*image), mask);
}

void DestroyImage(ImageKind kind)
{
    Replace(kind, nullptr, 0, 0);
}

void DestroyAllImages()
{
    for (ImageKind kind : {ImageKind::Rom, ImageKind::Port0, ImageKind::Port1, ImageKind::Port2})
        DestroyImage(kind);
}

// The pointer outlives the lock: it is good only until the image of this kind is replaced or
// destroyed.
ImageView GetImage(ImageKind kind)
{
    std::lock_guard guard(TableLock());
    const Image &slot = Slot(kind);
    return {slot.data, slot.size};
}

bool ReadImageByte(ImageKind kind, uint32_t offset, uint8_t &out)
{
    std::lock_guard guard(TableLock());
    const Image &slot = Slot(kind);
    if (!slot.data || offset >= slot.size)
        return false;
    // The emulator may change this byte meanwhile, so the access is atomic. Relaxed order is
    // enough, since each byte stands on its own.
    out = std::atomic_ref<uint8_t>(slot.data[offset]).load(std::memory_order_relaxed);
    return true;
}

void ReadImageNibbles(ImageKind kind, uint32_t offset, uint32_t count, uint8_t *out)
{
    std::lock_guard guard(TableLock());
    const Image &slot = Slot(kind);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = offset + i;
        out[i] = slot.data && at < slot.size
                     ? std::atomic_ref<uint8_t>(slot.data[at]).load(std::memory_order_relaxed) & kNibbleMask
                     : 0;
    }
}

// The new byte is (old & keepMask) | setBits. Keeping 0x10 and setting 0x0A turns 0x13 into 0x1A:
// new nibble, same mark.
bool UpdateImageByte(ImageKind kind, uint32_t offset, uint8_t keepMask, uint8_t setBits)
{
    std::lock_guard guard(TableLock());
    const Image &slot = Slot(kind);
    if (!slot.data || offset >= slot.size)
        return false;
    std::atomic_ref<uint8_t> byte(slot.data[offset]);
    uint8_t old = byte.load(std::memory_order_relaxed);
    // A failed exchange reloads old with the current byte, so a change made in between by the
    // emulator is built upon and not lost.
    while (!byte.compare_exchange_weak(old, static_cast<uint8_t>((old & keepMask) | setBits),
                                       std::memory_order_relaxed)) {
    }
    return true;
}

std::vector<uint8_t> CopyImage(ImageKind kind)
{
    std::lock_guard guard(TableLock());
    const Image &slot = Slot(kind);
    std::vector<uint8_t> copy(slot.size);
    for (uint32_t i = 0; i < slot.size; ++i)
        copy[i] = std::atomic_ref<uint8_t>(slot.data[i]).load(std::memory_order_relaxed);
    return copy;
}

void RestoreImageNibbles(ImageKind kind, const std::vector<uint8_t> &copy)
{
    std::lock_guard guard(TableLock());
    const Image &slot = Slot(kind);
    if (!slot.data || slot.size != copy.size())
        return;
    // Only bits 0-3 come from the copy: a byte now 0x15 with 0x02 in the copy becomes 0x12. Bytes
    // whose nibble already agrees are not written at all.
    for (uint32_t i = 0; i < slot.size; ++i) {
        std::atomic_ref<uint8_t> byte(slot.data[i]);
        uint8_t old = byte.load(std::memory_order_relaxed);
        if (((old ^ copy[i]) & kNibbleMask) == 0)
            continue;
        while (!byte.compare_exchange_weak(old, static_cast<uint8_t>((old & ~kNibbleMask) | (copy[i] & kNibbleMask)),
                                           std::memory_order_relaxed)) {
        }
    }
}

namespace {

// What the bus gives where no image of ours answers.
uint32_t NibbleWithoutImage(int32_t module, uint32_t address)
{
    switch (module) {
    case 0: return 7;
    case 2:
    case 7: return 0;
    default: {
        static constexpr uint8_t kFloating[] = {13, 14, 10, 13};
        // The value depends on the lowest two address bits, so it repeats every four nibbles: an
        // address ending in 0x5 gives 14.
        return kFloating[address & 3];
    }
    }
}

} // namespace

uint32_t ReadNibble(uint32_t address)
{
    ImageKind kind;
    uint32_t offset;
    int32_t module;
    if (Translate(address, kind, offset, module)) {
        uint8_t byte = 0;
        // The lock is not held across the translation, so the image may have been removed or
        // replaced by a smaller one since; the nibble then reads as 0.
        return ReadImageByte(kind, offset, byte) ? (byte & kNibbleMask) : 0;
    }
    return NibbleWithoutImage(module, address);
}

void ReadNibbles(uint32_t address, uint32_t count, uint8_t *out)
{
    // The emulator's modules answer whole pages: one translation per page
    // and one table lock for its nibbles.
    constexpr uint32_t kPage = 0x1000;
    for (uint32_t done = 0; done < count;) {
        const uint32_t at = (address + done) & 0xFFFFF;
        // A run ends at the page's end: 5 nibbles from 0x12FFE are read as 2, then 3 from 0x13000.
        // As 0xFFFFF also ends a page, a run never crosses the wrap to 0.
        const uint32_t run = std::min(count - done, kPage - (at & (kPage - 1)));
        ImageKind kind;
        uint32_t offset;
        int32_t module;
        if (Translate(at, kind, offset, module)) {
            ReadImageNibbles(kind, offset, run, out + done);
        } else {
            for (uint32_t i = 0; i < run; ++i)
                out[done + i] = static_cast<uint8_t>(NibbleWithoutImage(module, at + i));
        }
        done += run;
    }
}

// Where no image answers, the write is dropped without a sign to the caller.
void WriteNibble(uint32_t address, uint32_t value)
{
    ImageKind kind;
    uint32_t offset;
    int32_t module;
    if (Translate(address, kind, offset, module))
        UpdateImageByte(kind, offset, kBreakpointMark, static_cast<uint8_t>(value & kNibbleMask));
}

void SetBreakpointMark(uint32_t address, bool on)
{
    ImageKind kind;
    uint32_t offset;
    int32_t module;
    if (Translate(address, kind, offset, module))
        UpdateImageByte(kind, offset, on ? 0xFF : static_cast<uint8_t>(~kBreakpointMark),
                        on ? kBreakpointMark : 0);
}

// Moves the bank from bits 20-23 down to 18-21, since a bank is 0x40000 nibbles, and adds the low
// 18 bits. 0x312345 gives 0xC0000 + 0x12345 = 0xD2345.
uint32_t RomOffsetOfTagged(uint32_t taggedAddress)
{
    return ((taggedAddress >> 2) & 0x3C0000) + (taggedAddress & 0x3FFFF);
}

void SetRomBreakpointMark(uint32_t taggedAddress, bool on)
{
    UpdateImageByte(ImageKind::Rom, RomOffsetOfTagged(taggedAddress),
                    on ? 0xFF : static_cast<uint8_t>(~kBreakpointMark), on ? kBreakpointMark : 0);
}

void SetBreakpointAction(int32_t mode, BreakpointNotify notify, void *context, uint32_t message)
{
    // Context and message are stored before notify, and notify before the handlers are set, so
    // that a handler finds them complete on its first call. Modes other than 0 and 1 change
    // nothing.
    if (mode == 1) {
        gNotifyContext = context;
        gNotifyMessage = message;
        gNotify = notify;
        Quill().setBreakpointHandler(&OnBreakpoint);
        Quill().setDebuggingHackHandler(&OnDebuggingHack);
        gHandlersOurs = true;
    } else if (mode == 0) {
        Quill().setBreakpointHandler(nullptr);
        Quill().setDebuggingHackHandler(nullptr);
        gNotify = nullptr;
        gHandlersOurs = false;
    }
}

// Does nothing unless mode 1 was the last action set here, so handlers a host installed by itself
// are left alone.
void EndBreakpointAction()
{
    if (gHandlersOurs.load())
        SetBreakpointAction(0, nullptr, nullptr, 0);
}

} // namespace qmh
