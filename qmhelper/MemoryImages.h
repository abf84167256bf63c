// The four nibble images (ROM, ports 0-2) that the emulator reads and writes
// in place, nibble access by calculator address and breakpoint marks.
#pragma once

#include <cstdint>
#include <vector>

namespace qmh {

enum class ImageKind { Rom = 0, Port0 = 1, Port1 = 2, Port2 = 3 };

constexpr uint8_t kNibbleMask = 0x0F;
constexpr uint8_t kBreakpointMark = 0x10;

struct ImageView {
    uint8_t *data = nullptr;
    uint32_t size = 0;
};

// Size rule of the created images: above 4095 and a power of two.
bool IsValidImageSize(uint32_t size);

// Replaces the image of a kind by a new zero-filled one of Size nibbles and
// attaches it with mask Size-1. False (nothing changed) for a bad size or when
// memory runs out.
bool CreateImage(ImageKind kind, uint32_t size);
// Replaces the ROM image by the content of a ROM file, attached with mask
// size - 1. False (the old ROM stays) when the file is no ROM.
bool LoadRomImage(const char *path);
// Installs a ready image (attached with Mask); false when it cannot be stored.
bool InstallImage(ImageKind kind, std::vector<uint8_t> &&image, uint32_t mask);
void DestroyImage(ImageKind kind);
// Hands every image back to the emulator and frees it (the library's end).
void DestroyAllImages();
ImageView GetImage(ImageKind kind);

// The nibble that the calculator sees at Address.
uint32_t ReadNibble(uint32_t address);
// Count nibbles from Address on (wrapping after 0xFFFFF), each as ReadNibble
// gives it.
void ReadNibbles(uint32_t address, uint32_t count, uint8_t *out);
// Stores a nibble; the byte's breakpoint mark stays as it was.
void WriteNibble(uint32_t address, uint32_t value);
void SetBreakpointMark(uint32_t address, bool on);
// A ROM nibble given by a bank-tagged address (bank in bits 20-23).
void SetRomBreakpointMark(uint32_t taggedAddress, bool on);
uint32_t RomOffsetOfTagged(uint32_t taggedAddress);

// One image byte, read or changed atomically against the emulator's thread;
// false when the offset lies outside the image.
bool ReadImageByte(ImageKind kind, uint32_t offset, uint8_t &out);
// Count image nibbles from Offset on, under one lock; 0 past the image's end.
void ReadImageNibbles(ImageKind kind, uint32_t offset, uint32_t count, uint8_t *out);
bool UpdateImageByte(ImageKind kind, uint32_t offset, uint8_t keepMask, uint8_t setBits);

// A copy of an image's bytes (empty when there is none), and its nibbles put
// back: the image's breakpoint marks stay as they are now; an image that was
// replaced meanwhile (another size) is left alone.
std::vector<uint8_t> CopyImage(ImageKind kind);
void RestoreImageNibbles(ImageKind kind, const std::vector<uint8_t> &copy);

// Breakpoint actions: Mode 1 installs the emulator handlers that stop and
// notify, Mode 0 removes them.
using BreakpointNotify = void (*)(void *context, uint32_t message, int32_t code);
void SetBreakpointAction(int32_t mode, BreakpointNotify notify, void *context, uint32_t message);
// Takes our handlers back from the emulator, if they are still set (the library's end).
void EndBreakpointAction();

} // namespace qmh
