// The LCD bridge: frames of brightness bytes from the emulator become a
// 16-bit (5-5-5) bitmap, scaled by a whole zoom, on a display thread of the
// library's own, and reach the host through its display sink. The emulator
// never waits for drawing: a frame that arrives while the display is busy
// waits for the display thread without a lock, the newest only (an older
// one is handed straight back), so that the last frame is always drawn.
#pragma once

#include <cstdint>

namespace qmh {

constexpr int kLcdMaxWidth = 144;
constexpr int kLcdMaxHeight = 64;

using DisplaySink = void (*)(void *context, const uint16_t *pixels, int32_t stride, int32_t width,
                             int32_t height, int32_t x, int32_t y);

// A brightness byte as a 5-5-5 grey.
inline uint16_t LcdPixel(uint8_t brightness) { return static_cast<uint16_t>((brightness >> 3) * 0x421); }

// Converts Width x Height source pixels (clipped to the bitmap) into Zoom x
// Zoom blocks of a bitmap whose rows are BitmapStride pixels apart.
void ConvertFrame(const uint8_t *frame, int32_t offset, int32_t stride, int width, int height,
                  int zoom, uint16_t *bitmap, int bitmapStride);

void DisplayInit();
void DisplayTerm();

void SetDisplay(DisplaySink sink, void *context, int32_t x, int32_t y, int32_t width, int32_t height,
                int32_t zoom);
void RefreshDisplay();
uint32_t RenderedFps();
uint32_t DisplayedFps();

// The frame callback given to the emulator (exposed for tests that play it).
void DisplayFrameHandler(const uint8_t *frame, int32_t offset, int32_t stride);

} // namespace qmh
