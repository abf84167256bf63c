#pragma once
// The second emulator's script: which ROM and ports the calculator model gets,
// its speed, the face bitmap, where the LCD and the annunciators lie on it,
// and the key map (a rectangle on the face, the key's matrix position and the
// PC key that presses it). "Script.QuillM" in the program directory, else the
// built-in script.

#include <QByteArray>
#include <QList>
#include <QRect>
#include <QString>
#include <cstdint>

// One field of a key line from pos (counted from 0): blanks skipped, up to the
// next comma or the line's end; 'c is the code of c; else a decimal number
// with an optional sign, or hex after "$", "x", "X", "0x", "0X"; 0 when there
// is no number. pos ends past the comma.
int32_t ScriptField(const QByteArray& line, int& pos);

namespace FQuillWindow {
// A key on the face: the rectangle includes both edges.
struct TButton {
    int32_t X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
    int32_t Code5 = 0; // out line
    int32_t Code6 = 0; // in bit
    int32_t Key = 0;   // the PC key; only its low byte is compared
    bool contains(int32_t x, int32_t y) const { return x >= X1 && x <= X2 && y >= Y1 && y <= Y2; }
    // The middle of the rectangle (taken in 64 bits: the edges may lie anywhere).
    int32_t centreX() const { return int32_t((int64_t(X1) + X2) / 2); }
    int32_t centreY() const { return int32_t((int64_t(Y1) + Y2) / 2); }
};
// The far edge of a key, from + extent kept within int32: the script's fields
// reach the limits of int32 and a key that goes past them ends there.
int32_t KeyEdge(int32_t from, int32_t extent);
} // namespace FQuillWindow

// What a model word asks of the emulator.
struct QuillModel {
    bool known = false;
    int32_t configureFlag = 0;        // QMConfigure(2, flag)
    uint32_t registerMask = 0x7E;
    int32_t port0 = 0, port1 = 0, port2 = 0; // sizes in nibbles, 0: none
};
QuillModel ModelOfWord(const QByteArray& word);

struct QuillScript {
    QByteArray romFile;
    int32_t speed = 0;
    QByteArray modelWord;
    QuillModel model;
    QByteArray faceFile;
    int32_t lcdLeft = 0, lcdTop = 0;
    int32_t AnnX = 0, AnnStep = 0, AnnY = 0, AnnW = 0, AnnH = 0, AnnSrcY = 0;
    QList<FQuillWindow::TButton> keys;

    // Annunciator i on the window, and its lit glyph in the face bitmap: the
    // script's numbers held within a range where no edge or size of the
    // rectangle overflows (a negative width or height is an empty glyph).
    QRect annunciatorTarget(int i) const;
    QRect annunciatorGlyph(int i) const;
    // The window's face height for a face bitmap `bitmapHeight` high: the
    // bitmap without the glyph strip of AnnH rows at its bottom, at least 1.
    int faceHeight(int bitmapHeight) const;
    // The first key, in script order, for a PC key (low byte) or at a point; -1 when none.
    int keyForVirtualKey(int32_t virtualKey) const;
    int keyAt(int32_t x, int32_t y) const;
};

// Raises a clear error for too few lines or a line among 1 and 4-11 that is not a number.
QuillScript ParseQuillScript(const QByteArray& text);
// The built-in script: the NEBRA model with "rom.e28" and "nebra800.bmp".
const QByteArray& DefaultScript();
