/*
 * Decides where a step over may run to, keeps the list of names that forbid one, and prepares the
 * registers for executing a named entry. The list travels as plain text: ExclusionLines splits it,
 * SaveStepOverList joins it again, and LoadStepOverList falls back on the built-in names. The
 * functions hold no state between calls; what lasts is in the settings store.
 */
#include "KalStepping.h"

#include "KalStepHook.h"
#include "Settings.h"

namespace KalStepping {

namespace {

const char* const DefaultNames[] = {
    "COLA", "AGAIN#0=ITE", "#<ITE", "#=ITE", "#>ITE", "2'RCOLARPITE", "ANDITE", "COLAITE", "COLARPITE",
    "DUP#0=ITE", "EQITE", "ITE", "RPITE", "SysITE", "UNxSYMRPITE", "UserITE", "snnSYMRPITE", "snsSYMRPITE",
    "ssnSYMRPITE", "sssSYMRPITE", "$_EXIT", "DA1OK?NOTIT", "DA2aOK?NOTIT", "DA2bOK?NOTIT", "DA3OK?NOTIT",
    "DO#EXIT", "DO$EXIT", "DO%EXIT", "DOHXSEXIT", "DUP#0=IT", "EQIT", "GCDHEULPEXIT", "GSPLIT", "NOT_IT",
    "POINTEXIT", "POLYARIT", "RPIT", "parleftIT", "parrightIT", "'", "IT", "ITE", "SEMI", "UNTIL", "LOOP",
    "?SEMI", "NOT?SEMI", "#0=case", "#1=case", "#<>case", "#<case", "#=case", "#=casedrop", "#=casedrpfls",
    "#>2case", "#>33case", "#>case", "%-1=case", "%0=case", "%1=case", "%2=case", "AEQ1stcase", "AEQopscase",
    "ANDNOTcase", "ANDcase", "C%-1=case", "C%0=case", "C%1=case", "C%2=case", "COLANOTcase", "COLAcase",
    "DUP#0=case", "EQUALNOTcase", "EQUALcase", "EQUALcasedrop", "EQUALcasedrp", "EQcase", "EQcaseDROP",
    "EQcasedrop", "EnvNGcase", "M-1stcasechs", "MEQ*case", "MEQ+case", "MEQ-case", "MEQ/case", "MEQ1stcase",
    "MEQCHScase", "MEQFCNcase", "MEQINVcase", "MEQSQcase", "MEQ^case", "MEQopscase", "Mid1stcase",
    "NOTBAKcase", "NOTLIBcase", "NOTLISTcase", "NOTMATRIXcase", "NOTROMPcase", "NOTSECOcase", "NOTTYPEcase",
    "NOTcase", "NOTcase2DROP", "NOTcase2drop", "NOTcaseDROP", "NOTcaseFALSE", "NOTcaseTRUE", "NOTcasedrop",
    "NULLargcase", "NcaseSIZEERR", "NcaseTYPEERR", "NoEdit?case", "ORcase", "OVER#=case", "REALcase",
    "REQcase", "REQcasedrop", "Z-1=case", "Z0=case", "Z1=case", "accNBAKcase", "accNLIBcase", "case",
    "case2DROP", "case2drop", "case2drpfls", "caseDEADKEY", "caseDROP", "caseDoBadKey", "caseDrpBadKy",
    "caseERRJMP", "caseFALSE", "caseSIZEERR", "caseTRUE", "casedrop", "casedrpfls", "casedrptru", "caseout",
    "cxcasecheck", "dARRYcase", "dIDNTNcase", "dLISTcase", "dMATRIXcase", "dREALNcase", "dREALcase",
    "dZINTNcase", "delimcase", "estcase", "idntcase", "idntlamcase", "j#-1=case", "j#0=case", "j#1=case",
    "j%-1=case", "j%0=case", "j%1=case", "jEQcase", "jZ-1=case", "jZ0=case", "jZ1=case", "namelscase",
    "need'case", "negrealcase", "ngsizecase", "nonopcase", "nonrmcase", "num#-1=case", "num#0=case",
    "num#1=case", "num-1=case", "num0=case", "num0case", "num1=case", "num2=case", "numb1stcase",
    "rebuildcase", "tok=casedrop", "wildcase", "zerdercase",
};

const QString StepOverValue = QStringLiteral("nostepover");

// A failed decompilation prints "Error " + message, for the element itself
// or for one inside it; the address after it is then not to be trusted.
bool decompilationFailed(const QString& text)
{
    // The space before the second "Error " keeps a longer word that merely ends in Error from
    // matching.
    return text.startsWith(QLatin1String("Error ")) || text.contains(QLatin1String(" Error "));
}

} // namespace

int32_t StepOverTarget(const QString& nextText, const QStringList& exclusions, uint32_t addressAfter)
{
    if (nextText.startsWith(QLatin1String("PTR ")) || decompilationFailed(nextText))
        return -1;
    // The whole text must equal a line, so "case" in the list does not bar "casedrop"; stray
    // spaces count as well.
    for (const QString& line : exclusions)
        if (line.compare(nextText, Qt::CaseInsensitive) == 0)
            return -1;
    // Masking to 20 bits keeps the result between 0 and 0xFFFFF, so an address can't be mistaken
    // for -1.
    return int32_t(addressAfter & 0xFFFFF);
}

QStringList ExclusionLines(const QString& text)
{
    QString unified = text;
    unified.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = unified.split(QLatin1Char('\n'));
    // "A\nB\n" splits into "A", "B" and an empty piece; that last piece goes, while blank lines in
    // the middle stay. Empty text gives an empty list.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString DefaultStepOverList()
{
    QString text;
    for (const char* name : DefaultNames)
        text += QLatin1String(name) + QLatin1String("\r\n");
    return text;
}

QString LoadStepOverList()
{
    return SettingsKey().readString(StepOverValue, DefaultStepOverList());
}

void SaveStepOverList(const QString& memoText)
{
    // As the list was read: every line ends with CR LF.
    QString text;
    // ExclusionLines accepts either separator and drops the empty end piece, so saving the same
    // text repeatedly adds no blank lines.
    for (const QString& line : ExclusionLines(memoText))
        text += line + QLatin1String("\r\n");
    SettingsKey().writeString(StepOverValue, text);
}

QString MsText(uint64_t cycles)
{
    // The text is cut, not rounded: "1234.5678" would give "1234.56ms".
    return CyclesAsMs(double(cycles)).left(7) + QStringLiteral("ms");
}

TCpuRegisterBlock ExecuteEntryRegisters(const TCpuRegisterBlock& registers, uint32_t entry, uint32_t codeAddress)
{
    TCpuRegisterBlock r = registers;
    // The mask makes the step back wrap within 20 bits; 80105 becomes 80100, the cell
    // WMDebuggerStop shows as IP.
    r.D0 = (r.D0 - 5) & 0xFFFFF;
    // The inverted mask is 64 bits wide so that the digits of A above the low five survive.
    r.A = (r.A & ~uint64_t(0xFFFFF)) | (entry & 0xFFFFF);
    r.PC = codeAddress & 0xFFFFF;
    return r;
}

} // namespace KalStepping
