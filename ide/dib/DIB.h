#pragma once
// A small bitmap of one byte per pixel with a palette of 256 colours: the
// designer shows calculator pictures through it and the timing gadget renders
// the Mandelbrot set into it. The first row of the buffer is the bottom row of
// the picture.

#include <QImage>
#include <array>
#include <cstdint>
#include <vector>

class QPainter;

class TDIB8 {
public:
    int32_t Height = 0;
    int32_t Width = 0;

    // Each resizes the pixel buffer (shared bytes kept, new ones 0); a buffer
    // whose size is not a multiple of 4 raises "Taille de l'image non multiple
    // de 4" after the resize.
    void SetWidth(int32_t W);
    void SetHeight(int32_t H);
    void ResizePixels();

    // The caller keeps 0 <= X < Width and 0 <= Y < Height.
    void SetPixel(int32_t X, int32_t Y, uint8_t Index) { pixels_[size_t(Y) * size_t(Width) + size_t(X)] = Index; }
    uint8_t Pixel(int32_t X, int32_t Y) const { return pixels_[size_t(Y) * size_t(Width) + size_t(X)]; }
    // Index 256 or above raises "Moins de <Index> couleures dans la palette".
    void SetPaletteColor(int Index, uint32_t Color);
    uint32_t PaletteColor(int Index) const { return palette_[size_t(Index) & 255]; }

    // The whole bitmap, unscaled, its top-left corner at (X, Y).
    void Draw(QPainter& painter, int X, int Y) const;
    // The picture as an image (top row first), for drawing scaled.
    QImage toImage() const;

    // Escape-time rendering of the rectangle (X0, Y0)-(X1, Y1) into palette
    // indices 10 + iterations; the first buffer row belongs to Y0.
    void RenderMandelbrot(double X0, double Y0, double X1, double Y1) { RenderMandelbrotN(100, X0, Y0, X1, Y1); }
    void RenderMandelbrotN(int MaxIter, double X0, double Y0, double X1, double Y1);

    const std::vector<uint8_t>& pixels() const { return pixels_; }

private:
    std::vector<uint8_t> pixels_;
    std::array<uint32_t, 256> palette_{};
};
