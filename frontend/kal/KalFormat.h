#pragma once
// Texts and pictures the KAL window makes from the hex dumps of graphics
// objects and arrays (one upper-case hex digit per nibble, the prolog's first
// nibble at position 1). Sizes read from a dump are checked against the dump
// before anything is allocated, so a broken object gives an error text.

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>

// The number whose lowest digit is the character at position start (1-based)
// and whose highest is the one at start + count - 1. Characters outside the
// dump or outside "0123456789ABCDEF" count as 0.
uint64_t HexDigitsValue(const QByteArray& hex, int start, int count);

// The 16-digit real at position pos, as the decompiler prints reals
// ("% 1.5", "% 1.E-2", "% 0."); pos moves past it.
QString RealToText(const QByteArray& hex, int& pos);
// Two reals: "(" + first + ", " + second + ")"; pos moves past both.
QString ComplexToText(const QByteArray& hex, int& pos);

// The list lines of the bitmap and matrix panels for the n-th object met.
QString GrobListLine(int n, const QByteArray& hex);
QString ArrayListLine(int n, const QByteArray& hex, const QByteArray& elementName);

// A graphics object as a black-and-white picture: rows of whole bytes, the
// first pixel of a row in bit 0 of its first nibble.
struct TGrobPicture {
    QImage image;   // null on error
    QString error;  // empty when the picture is good
};
TGrobPicture GrobToImage(const QByteArray& hex);

// An array as the matrix grid: header row 1..columns, header column 1..rows.
struct TArrayGrid {
    int columns = 0;
    int rows = 0;
    QStringList cells;  // rows * columns element texts, row by row
    QString error;      // empty when the elements could be shown
};
// Reals (DOREAL) print as reals, complex numbers (DOCMP) as pairs, system
// binaries (DOBINT) as "# " + 5 hex digits; other element types are not shown.
TArrayGrid ArrayToGrid(const QByteArray& hex, const QByteArray& elementName);
