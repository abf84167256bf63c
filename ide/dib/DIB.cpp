/*
 * Keeps an 8-bit picture as one unpadded byte buffer plus a palette, and turns it into a QImage
 * for painting. Setting a width or height goes through ResizePixels, so the buffer follows both
 * sizes. Draw paints what toImage builds, while the Mandelbrot renderer writes indices straight
 * into the buffer from its first row on.
 */
#include "DIB.h"

#include "Errors.h"

#include <QPainter>

void TDIB8::SetWidth(int32_t W)
{
    Width = W;
    ResizePixels();
}

void TDIB8::SetHeight(int32_t H)
{
    Height = H;
    ResizePixels();
}

void TDIB8::ResizePixels()
{
    const size_t size = size_t(std::max(Width, 0)) * size_t(std::max(Height, 0));
    // Bytes keep their linear offset, not their X and Y: a new Width moves existing pixels to
    // other columns and rows.
    pixels_.resize(size, 0);
    if (size % 4 != 0)
        throw EStepwell(QStringLiteral("Taille de l'image non multiple de 4"));
}

void TDIB8::SetPaletteColor(int Index, uint32_t Color)
{
    if (Index >= 256)
        throw EStepwell(QStringLiteral("Moins de %1 couleures dans la palette").arg(Index));
    palette_[size_t(Index)] = Color & 0xFFFFFF;
}

QImage TDIB8::toImage() const
{
    if (Width <= 0 || Height <= 0)
        return {};
    QImage image(Width, Height, QImage::Format_Indexed8);
    QList<QRgb> colours(256);
    for (int i = 0; i < 256; ++i) {
        // Palette words hold blue in the low byte, then green, then red.
        const uint32_t c = palette_[size_t(i)];
        colours[i] = qRgb(int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255));
    }
    image.setColorTable(colours);
    for (int32_t y = 0; y < Height; ++y)
        std::copy_n(pixels_.data() + size_t(Height - 1 - y) * size_t(Width), size_t(Width), image.scanLine(y));
    return image;
}

void TDIB8::Draw(QPainter& painter, int X, int Y) const
{
    const QImage image = toImage();
    if (!image.isNull())
        painter.drawImage(X, Y, image);
}

void TDIB8::RenderMandelbrotN(int MaxIter, double X0, double Y0, double X1, double Y1)
{
    if (Width <= 0 || Height <= 0)
        return;
    const double dx = (X1 - X0) / Width;
    const double dy = (Y1 - Y0) / Height;
    uint8_t* out = pixels_.data();
    long double y = Y0;
    for (int32_t row = 0; row < Height; ++row, y += dy) {
        long double x = X0;
        for (int32_t col = 0; col < Width; ++col, x += dx) {
            long double zr = x, zi = y;
            int k = 0;
            // A point that does not escape ends with k = MaxIter, which is index 110 for 100
            // iterations. MaxIter has to stay at 245 or below for the index to fit the byte.
            while (k < MaxIter) {
                const long double rr = zr * zr, ii = zi * zi;
                if (rr + ii >= 4)
                    break;
                zi = 2 * zr * zi + y;
                zr = rr - ii + x;
                ++k;
            }
            *out++ = uint8_t(10 + k);
        }
    }
}
