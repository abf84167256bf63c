#pragma once
// The first emulator's "lumo2.ini" in the program directory names its files.
// A fresh install ships the placeholder "default" there; at start-up the
// program puts its own directory in place of the placeholder and leaves every
// other value (and a missing file or key) alone.

#include <QByteArray>
#include <QString>

// The ini text with the two placeholders replaced; programDir has no trailing separator.
// Section and key names are compared without regard to case; the value must read exactly "default".
QByteArray SeedLumoIniText(const QByteArray& text, const QString& programDir);

// Seeds the file in place; writes only when something changed. Returns whether it wrote.
bool SeedLumoIni(const QString& iniPath, const QString& programDir);
