// LCD frames for the display handler: a few buffers that go out one by one
// and come back through QMDiscardFrame, each exactly once. The buffers live
// as long as the pool, so a frame handed back late is never dangling.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace quillm {

class FramePool {
public:
    static constexpr int Count = 4;
    static constexpr int MaxWidth = 256;
    static constexpr int MaxHeight = 128;
    static constexpr int Stride = MaxWidth;

    FramePool();
    // A free frame, now out; nullptr when every frame is out.
    uint8_t* take();
    // Hands a frame back; answers false for a pointer that is not a frame of
    // the pool or not out (nothing changes).
    bool giveBack(const uint8_t* frame);
    int outstanding() const;

private:
    std::array<std::vector<uint8_t>, Count> buffers_;
    std::array<std::atomic<bool>, Count> out_{};
};

// Brightness of the LCD's pixels in a frame.
constexpr uint8_t PixelOn = 0x18;
constexpr uint8_t PixelOff = 0xD8;

// Draws the display memory (corvid/Io.h layout; `nibble` gives the nibble
// at a display offset) into frame: width x height bytes, rows Stride apart.
template <typename NibbleAt>
void drawFrame(uint8_t* frame, int width, int height, int displayWidth, int displayHeight, int rowNibbles,
               NibbleAt nibble) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = frame + y * FramePool::Stride;
        for (int x = 0; x < width; ++x) {
            bool on = x < displayWidth && y < displayHeight &&
                      (nibble(uint32_t(y * rowNibbles + x / 4)) >> (x % 4) & 1);
            row[x] = on ? PixelOn : PixelOff;
        }
    }
}

} // namespace quillm
