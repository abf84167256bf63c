#pragma once
// The scans that fill the source editor's message pane (errors of the
// assembler listing, label list) or the full-page editor (summary of the
// commented labels), as pure functions over bytes. Every pane line they give
// begins with a line number, or with "file: N:" for another file, so that a
// click leads there.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Text without its characters below 32 (removed, not replaced).
QByteArray StripControlChars(const QByteArray& text);

// The error entries of an assembler listing of sourceFile. Errors of the
// source itself read "N ERROR: ..."; errors of another file (an included
// one) read "<path>: N: ERROR: ...", the path taken against listingDir.
// An error on the listing's last line is kept with an empty continuation.
QStringList ScanListingErrors(const QByteArray& listing, const QString& sourceFile, const QString& listingDir);

// A label line: '*' in column 1 and in column 2 a character above a blank other than '*' and '.'.
bool IsLabelLine(const QByteArray& line);
// "N   line" for every line (from 1) of the text that is a label line, starts
// with "=", or starts with "NAMELESS", "xNAME" or "LOCALNAME".
QStringList ScanLabels(const QList<QByteArray>& lines);

// For every label line (not the first line) right under a run of lines
// starting with "%": that run, the label line and one empty line; lines end
// with CR LF.
QByteArray ScanSummary(const QList<QByteArray>& lines);
