/*
 * Exercises a palette-indexed image through its public calls: size checks that raise an error,
 * palette bounds, two fractal renderers and painting through QPainter. Each test builds its own
 * image and reads the pixels row by row from index 0.
 */
#include "DIB.h"

#include "Errors.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// Turns a thrown EStepwell into its text; an empty string means the call went through.
std::string what(const std::function<void()>& call)
{
    try {
        call();
    } catch (const EStepwell& e) {
        return e.what();
    }
    return {};
}

TEST(DIB8, SizesMustBeMultiplesOfFour)
{
    TDIB8 dib;
    EXPECT_EQ(what([&] { dib.SetWidth(5); }), "") << "height 0: any width";
    EXPECT_EQ(what([&] { dib.SetHeight(3); }), "Taille de l'image non multiple de 4");
    EXPECT_EQ(dib.pixels().size(), 15u) << "the new size stays after the error";
    dib.SetWidth(8);
    EXPECT_EQ(what([&] { dib.SetHeight(5); }), "");
    // 8 x 5 = 40 passes although the height 5 is no multiple of 4; 5 x 3 = 15 above does not.
    EXPECT_EQ(dib.pixels().size(), 40u);
}

TEST(DIB8, Palette)
{
    TDIB8 dib;
    EXPECT_EQ(what([&] { dib.SetPaletteColor(256, 0); }), "Moins de 256 couleures dans la palette");
    dib.SetPaletteColor(255, 0xFF123456);
    EXPECT_EQ(dib.PaletteColor(255), 0x123456u);
}

TEST(DIB8, MandelbrotRows)
{
    TDIB8 dib;
    dib.SetWidth(4);
    dib.SetHeight(4);
    dib.RenderMandelbrot(-2, -2, 2, 2);
    const auto& p = dib.pixels();
    EXPECT_EQ(std::vector<uint8_t>(p.begin(), p.begin() + 4), (std::vector<uint8_t>{10, 10, 10, 10}));
    // Row 2 starts at index 2 x 4 = 8.
    EXPECT_EQ(std::vector<uint8_t>(p.begin() + 8, p.begin() + 12), (std::vector<uint8_t>{10, 110, 110, 11}));
    dib.RenderMandelbrotN(10, -2, -2, 2, 2);
    for (uint8_t v : dib.pixels())
        EXPECT_LE(v, 20);
}

TEST(DIB8, DrawShowsBufferRowZeroAtTheBottom)
{
    TDIB8 dib;
    dib.SetWidth(4);
    dib.SetHeight(2);
    dib.SetPaletteColor(1, 0xFF0000); // red
    dib.SetPaletteColor(2, 0x0000FF); // blue
    for (int x = 0; x < 4; ++x) {
        dib.SetPixel(x, 0, 1);
        dib.SetPixel(x, 1, 2);
    }
    QImage target(6, 4, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    dib.Draw(painter, 1, 1);
    painter.end();
    // Drawn at (1, 1) with height 2, buffer row 0 lands on y = 2 and row 1 on y = 1.
    EXPECT_EQ(target.pixel(1, 2), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(1, 1), qRgb(0, 0, 255));
}

} // namespace
