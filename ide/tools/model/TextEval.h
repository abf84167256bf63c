#pragma once
// The one-line evaluator's calculator side: the small secondary that carries
// the typed line as a string and evaluates it (string to object, evaluate,
// object to string), the object file that loads it, and the reading of the
// result the calculator leaves on stack level 1.

#include <QByteArray>
#include <functional>

// The program as nibble characters in memory order.
QByteArray EvalProgramNibbles(const QByteArray& line);
// The object file: "VXVX28-C" and the program packed two nibbles a byte.
QByteArray EvalObjectFile(const QByteArray& line);

// Calculator text is bytes: a line with a character the calculator cannot
// hold (above 255) is refused with a clear message.
QByteArray CalculatorText(const QString& line);

// The address of the level-1 object when it is a string, else -1: the
// firmware's DSKTOP cell holds the address of the level-1 cell, which holds
// the object's address.
qint32 Level1String(const std::function<qint32(qint32)>& readAddress);

// The result text shown after "--> ": a quoted string loses its quotes,
// anything else (an error text) is shown whole.
QByteArray ResultText(const QByteArray& decompiled);
