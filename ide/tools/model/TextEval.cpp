#include "TextEval.h"

#include "Errors.h"
#include "UDebugger.h"  // the firmware's cells, as the debugger knows them
#include "Utils.h"

#include <QString>

QByteArray EvalProgramNibbles(const QByteArray& line)
{
    QByteArray length = IntToHexN(5, 2 * line.size() + 5);
    ReverseString(length);
    return "D9D20C2A20" + length + BytesToHexNibbles(line) + "9DBB3" + "CA593" + "EBBB3" + "B2130";
}

QByteArray EvalObjectFile(const QByteArray& line)
{
    return "VXVX28-C" + HexNibblesToBytes(EvalProgramNibbles(line));
}

QByteArray CalculatorText(const QString& line)
{
    for (QChar c : line)
        if (c.unicode() > 255)
            throw EStepwell(QStringLiteral("The calculator cannot represent the character '%1': "
                                           "type the line with Latin-1 characters only.")
                                .arg(c));
    return line.toLatin1();
}

qint32 Level1String(const std::function<qint32(qint32)>& readAddress)
{
    const qint32 cell = readAddress(qint32(fw::DataStackCell));
    if (cell < 0)
        return -1;
    const qint32 object = readAddress(cell);
    if (object < 0)
        return -1;
    return readAddress(object) == qint32(fw::StringProlog) ? object : -1;
}

QByteArray ResultText(const QByteArray& decompiled)
{
    if (decompiled.size() >= 2 && decompiled.startsWith('"') && decompiled.endsWith('"'))
        return decompiled.mid(1, decompiled.size() - 2);
    return decompiled;
}
