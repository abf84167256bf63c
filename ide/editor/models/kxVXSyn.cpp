/*
 * Splits source lines into coloured tokens and keeps the colours and word lists that decide how
 * they look. TkxVXScanner is a state machine: range_ says which language or comment the text is
 * in, outlives the line, and so must be carried from one line to the next in order or set by
 * SetRange. SetLine and Next walk a line, and scanWord looks words up in the lists of TkxVXSyn,
 * where a hit can also switch the range. A token's kind is the index of its attribute in TkxVXSyn.
 * The attributes can be copied, loaded from and saved to the settings, and kxVXSyn1 gives out the
 * one shared instance.
 */
#include "kxVXSyn.h"

#include "Settings.h"

namespace {

// The lists are case-sensitive and keep their order (some KAL words stand twice).
const char* const kAsmKeywords[] = {
    "!KAL", "ENDCODE", "{", "}", "GOTO", "GOSUB", "GOSBVL", "GOVLNG", "GOLONG", "SKIP", "SKIPYES",
    "->", "SKUB", "SKUBL", "SKC", "SKNC", "SKELSE", "SKEC", "SKENC", "SKLSE", "GOTOL", "GOSUBL",
    "RTN", "RTNC", "RTNNC", "RTNSC", "RTNCC", "RTNSXM", "RTI",
};
// CODEM, ASSEMBLEM, CODE and ASSEMBLE must stand here, as scanWord tests for them only after a hit
// in this list. Words that stand twice do no harm to the lookup, which returns the first.
const char* const kKalKeywords[] = {
    "CODEM", "ASSEMBLEM", "CODE", "ASSEMBLE", "IT", "ITE", "case", "::", ";", "?SEMI", "'",
    "#=case", "{", "}", "NAMELESS", "LOCAL", "LOCALNAME", "LABEL", "LOCALLABEL", "xNAME",
    "tNAMECOLA", "NULLNAME", "xROMID", "#0=ITE", "#<ITE", "#=ITE", "#>ITE", "2'RCOLARPITE",
    "ANDITE", "COLAITE", "COLARPITE", "DUP#0=ITE", "EQITE", "ITE", "RPITE", "SysITE", "UNxSYMRPITE",
    "UserITE", "snnSYMRPITE", "snsSYMRPITE", "ssnSYMRPITE", "sssSYMRPITE", "$_EXIT", "DA1OK?NOTIT",
    "DA2aOK?NOTIT", "DA2bOK?NOTIT", "DA3OK?NOTIT", "DO#EXIT", "DO$EXIT", "DO%EXIT", "DOHXSEXIT",
    "DUP#0=IT", "EQIT", "GCDHEULPEXIT", "GSPLIT", "NOT_IT", "POINTEXIT", "POLYARIT", "RPIT",
    "parleftIT", "parrightIT", "'", "IT", "ITE", "SEMI", "UNTIL", "LOOP", "?SEMI", "NOT?SEMI",
    "#0=case", "#1=case", "#<>case", "#<case", "#=case", "#=casedrop", "#=casedrpfls", "#>2case",
    "#>33case", "#>case", "%-1=case", "%0=case", "%1=case", "%2=case", "AEQ1stcase", "AEQopscase",
    "ANDNOTcase", "ANDcase", "C%-1=case", "C%0=case", "C%1=case", "C%2=case", "COLANOTcase",
    "COLAcase", "DUP#0=case", "EQUALNOTcase", "EQUALcase", "EQUALcasedrop", "EQUALcasedrp",
    "EQcase", "EQcaseDROP", "EQcasedrop", "EnvNGcase", "M-1stcasechs", "MEQ*case", "MEQ+case",
    "MEQ-case", "MEQ/case", "MEQ1stcase", "MEQCHScase", "MEQFCNcase", "MEQINVcase", "MEQSQcase",
    "MEQ^case", "MEQopscase", "Mid1stcase", "NOTBAKcase", "NOTLIBcase", "NOTLISTcase",
    "NOTMATRIXcase", "NOTROMPcase", "NOTSECOcase", "NOTTYPEcase", "NOTcase", "NOTcase2DROP",
    "NOTcase2drop", "NOTcaseDROP", "NOTcaseFALSE", "NOTcaseTRUE", "NOTcasedrop", "NULLargcase",
    "NcaseSIZEERR", "NcaseTYPEERR", "NoEdit?case", "ORcase", "OVER#=case", "REALcase", "REQcase",
    "REQcasedrop", "Z-1=case", "Z0=case", "Z1=case", "accNBAKcase", "accNLIBcase", "case",
    "case2DROP", "case2drop", "case2drpfls", "caseDEADKEY", "caseDROP", "caseDoBadKey",
    "caseDrpBadKy", "caseERRJMP", "caseFALSE", "caseSIZEERR", "caseTRUE", "casedrop", "casedrpfls",
    "casedrptru", "caseout", "cxcasecheck", "dARRYcase", "dIDNTNcase", "dLISTcase", "dMATRIXcase",
    "dREALNcase", "dREALcase", "dZINTNcase", "delimcase", "estcase", "idntcase", "idntlamcase",
    "j#-1=case", "j#0=case", "j#1=case", "j%-1=case", "j%0=case", "j%1=case", "jEQcase",
    "jZ-1=case", "jZ0=case", "jZ1=case", "namelscase", "need'case", "negrealcase", "ngsizecase",
    "nonopcase", "nonrmcase", "num#-1=case", "num#0=case", "num#1=case", "num-1=case", "num0=case",
    "num0case", "num1=case", "num2=case", "numb1stcase", "rebuildcase", "tok=casedrop", "wildcase",
    "zerdercase",
};
// The rscasm2 range looks opcodes up here: after a listed one the rest of the line is a comment,
// after any other one word is first taken as its operand.
const char* const kOperandless[] = {
    "LOOP", "RTNSXM", "RTN", "RTNSC", "RTNCC", "SETDEC", "SETHEX", "RSTK=C", "C=RSTK", "CLRST",
    "C=ST", "ST=C", "CSTEX", "RTI", "R0=A", "R1=A", "R2=A", "R3=A", "R4=A", "R0=C", "R1=C", "R2=C",
    "R3=C", "R4=C", "A=R0", "A=R1", "A=R2", "A=R3", "A=R4", "C=R0", "C=R1", "C=R2", "C=R3", "C=R4",
    "AR0EX", "AR1EX", "AR2EX", "AR3EX", "AR4EX", "CR0EX", "CR1EX", "CR2EX", "CR3EX", "CR4EX",
    "D0=A", "D0=C", "D1=A", "D1=C", "AD0EX", "AD1EX", "CD0EX", "CD1EX", "D0=AS", "D1=AS", "D0=CS",
    "D1=CS", "CD1XS", "CD0XS", "AD1XS", "AD0XS", "RTNC", "RTNNC", "OUT=CS", "OUT=C", "A=IN", "C=IN",
    "SHUTDN", "INTON", "C=ID", "CONFIG", "UNCNFG", "RSI", "PC=(A)", "PC=(C)", "INTOFF", "C+P+1",
    "RESET", "SREQ?", "ASLC", "BSLC", "CSLC", "DSLC", "ASRC", "BSRC", "CSRC", "DSRC", "ASRB",
    "BSRB", "CSRB", "DSRB", "PC=A", "PC=C", "A=PC", "C=PC", "APCEX", "CPCEX", "XM=0", "SB=0",
    "SR=0", "MP=0", "CLRHST", "?XM=0", "?SR=0", "?MP=0", "?SB=0", "RTNYES", "SKIPYES{", "{", "}",
    "UP", "EXIT", "EXITNC", "EXITC", "UPC", "UPNC", "}SKELSE{", "SKC{", "SKNC{", "SKUB{", "SKUBL{",
    "SKIPC{", "SKIPNC{", "EXIT2", "EXIT3", "UP2", "UP3", "}SKLSE{", "}SKEC{", "}SKENC{",
};

// The position is the token kind, so the order must match the index constants of TkxVXSyn. The
// names also form part of the settings key, so a renamed attribute no longer finds its stored
// values.
const char* const kAttributeNames[TkxVXSyn::AttribCount] = {
    "asm key", "asm", "asm comment", "CASM Key", "CASM", "CASM comment", "kal key", "kal",
    "kal comment", "Kal String", "kal key1", "kal key2", "kal key3", "kal key4", "kal key5",
    "kal key6", "kal key7", "kal key8", "kal key9",
};

// Red is in the low byte and blue in the high one, the order of Windows colour values, not that of
// HTML.
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kMaroon = 0x000080;
constexpr uint32_t kGreen = 0x008000;

// Control characters such as tab count as blanks. Without the cast, bytes from 128 up would be
// negative where char is signed, and accented letters would split words.
bool isBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

} // namespace

// --- scanner -----------------------------------------------------------------------

int TkxVXScanner::RangeKind(int range)
{
    // The style for what has no token of its own: blanks, the line end and words in a range
    // without word lists.
    switch (range) {
    case rsKal: return TkxVXSyn::KalTxt;
    case rsComKal: return TkxVXSyn::KalComment;
    case rscasm1: return TkxVXSyn::cAsmKey;
    case rscasm2: return TkxVXSyn::cAsmTxt;
    case rscasm3: return TkxVXSyn::cAsmComment;
    case rsAsm: return TkxVXSyn::AsmTxt;
    case rsComAsm2:
    case rsComAsm1: return TkxVXSyn::AsmComment;
    default: return TkxVXSyn::AsmTxt;
    }
}

void TkxVXScanner::SetLine(std::string_view text)
{
    // range_ is left alone, as it carries an open comment or code block over from the line before.
    // Only a view of the text is kept, so the text must outlive the scan of the line.
    line_ = text;
    run_ = 0;
    eol_ = false;
    Next();
}

// Only blanks end a word, punctuation does not: "{DUP" is one word and does not match the keyword
// "{".
size_t TkxVXScanner::wordEnd(size_t pos) const
{
    while (pos < line_.size() && !isBlank(line_[pos]))
        ++pos;
    return pos;
}

size_t TkxVXScanner::blanksEnd(size_t pos) const
{
    while (pos < line_.size() && isBlank(line_[pos]))
        ++pos;
    return pos;
}

// Produces one token from run_ on, sets its kind and moves the range. A token may be empty when
// only the range changes; the caller goes on until the end of the line is reported.
void TkxVXScanner::Next()
{
    const size_t n = line_.size();
    tokenPos_ = run_;
    if (run_ >= n) {
        // The kind stays meaningful at the end of the line: the lexer styles the line end bytes
        // with it.
        tokenKind_ = RangeKind(range_);
        eol_ = true;
        return;
    }
    switch (range_) {
    case rsComKal: {
        // Any closing parenthesis ends the comment, even inside a word; without one the range
        // stays open for the next line.
        const size_t close = line_.find(')', run_);
        if (close == std::string_view::npos) {
            run_ = n;
        } else {
            run_ = close + 1;
            range_ = rsKal;
        }
        tokenKind_ = TkxVXSyn::KalComment;
        return;
    }
    case rsComAsm1:
    case rsComAsm2: {
        // The closing word stands alone: at the line start or after a blank, and
        // followed by a blank or the line end.
        const char second = range_ == rsComAsm1 ? ')' : '/';
        // In "a*) *) b" the first pair does not close, because its star follows a letter; the
        // second does.
        size_t pos = run_;
        for (; pos + 1 < n; ++pos)
            if (line_[pos] == '*' && line_[pos + 1] == second && (pos == 0 || isBlank(line_[pos - 1])) &&
                blankAt(pos + 2))
                break;
        // True only when the loop stopped at a closing pair; the comment otherwise runs on into
        // the next line.
        if (pos + 1 < n) {
            run_ = pos + 2;
            range_ = rsAsm;
        } else {
            run_ = n;
        }
        tokenKind_ = TkxVXSyn::AsmComment;
        return;
    }
    case rscasm1: {
        if (line_[run_] == '*') {
            // The rest of the line is a comment: an empty token, the range moves on.
            range_ = rscasm3;
            tokenKind_ = TkxVXSyn::cAsmComment;
            return;
        }
        // The first field of the line. A line that begins with a blank has an empty label here,
        // and the token is then just the blanks.
        const size_t end = wordEnd(run_);
        const std::string_view label = line_.substr(run_, end - run_);
        tokenKind_ = TkxVXSyn::cAsmKey;
        // Either word ends the block even in the label field, and what follows it on the line is
        // read as KAL.
        if (label == "KAL" || label == "ENDCODE") {
            run_ = end;
            range_ = rsKal;
            return;
        }
        run_ = blanksEnd(end);
        // A line with nothing but a label stays in rscasm1, so the next line starts with its label
        // field again.
        if (run_ < n)
            range_ = rscasm2;
        return;
    }
    case rscasm2: {
        run_ = blanksEnd(run_);
        tokenKind_ = TkxVXSyn::cAsmTxt;
        if (run_ >= n) {
            range_ = rscasm1;
            return;
        }
        if (run_ >= 30) { // an opcode from column 31 on is a comment
            // Another empty token: run_ stays below n, so the next call takes the rest of the line
            // as the comment.
            range_ = rscasm3;
            return;
        }
        const size_t end = wordEnd(run_);
        const std::string_view opcode = line_.substr(run_, end - run_);
        run_ = end;
        if (opcode == "ENDCODE" || opcode == "KAL") {
            range_ = rsKal;
            tokenKind_ = TkxVXSyn::cAsmKey;
            return;
        }
        // In "L1 MOVE x note" the opcode is at 3, the operand is taken up to 10 and "note" becomes
        // the comment. In "L1 A=R0 note" the opcode is listed, so the comment starts right after
        // it, at 7.
        if (!syn_.OperandLess().Find(opcode))
            run_ = blanksEnd(wordEnd(blanksEnd(run_)));
        // Without a comment the line ends here, so the range must go back to the label field for
        // the next line.
        range_ = run_ < n ? rscasm3 : rscasm1;
        return;
    }
    case rscasm3:
        // This comment ends with its line, unlike those in parentheses.
        run_ = n;
        range_ = rscasm1;
        tokenKind_ = TkxVXSyn::cAsmComment;
        return;
    default:
        break;
    }

    const char c = line_[run_];
    if (isBlank(c)) {
        run_ = blanksEnd(run_);
        tokenKind_ = RangeKind(range_);
        return;
    }
    // Needed because a token can start right behind a string or a closed comment: in "a"( with its
    // quotes, the parenthesis follows a quote and opens nothing.
    const bool atWordStart = run_ == 0 || isBlank(line_[run_ - 1]);
    if (range_ == rsKal) {
        // The parenthesis must stand alone: "(x)" is an ordinary word. Only the parenthesis itself
        // is taken; the rsComKal case takes the rest from the next call on.
        if (c == '(' && atWordStart && blankAt(run_ + 1)) {
            ++run_;
            range_ = rsComKal;
            tokenKind_ = TkxVXSyn::KalComment;
            return;
        }
        if (c == '"') {
            // A string without a closing quote runs to the end of the line and no further, as the
            // range stays rsKal. A quote inside a word is not seen here, because scanWord has
            // already taken the whole word.
            const size_t close = line_.find('"', run_ + 1);
            run_ = close == std::string_view::npos ? n : close + 1;
            tokenKind_ = TkxVXSyn::KalString;
            return;
        }
        // A star opens a comment line only in the first column; elsewhere it belongs to a word.
        if (c == '*' && run_ == 0) {
            run_ = n;
            tokenKind_ = TkxVXSyn::KalComment;
            return;
        }
    } else if (range_ == rsAsm) {
        if (c == '(' && atWordStart && run_ + 1 < n && line_[run_ + 1] == '*' && blankAt(run_ + 2)) {
            run_ += 2;
            range_ = rsComAsm1;
            tokenKind_ = TkxVXSyn::AsmComment;
            return;
        }
        // Counts only where a token starts: in "A%B" the sign is part of the word. The range does
        // not change, so the next line is code again.
        if (c == '%') {
            run_ = n;
            tokenKind_ = TkxVXSyn::AsmComment;
            return;
        }
    }
    scanWord();
}

// Called with run_ on a non-blank character, so the word is not empty and front() below is valid.
void TkxVXScanner::scanWord()
{
    const size_t end = wordEnd(run_);
    const std::string_view word = line_.substr(run_, end - run_);
    run_ = end;
    // One hash serves all the lists tried below, as they share the same bucket rule.
    const int bucket = SpeedBucket(word);
    if (range_ == rsAsm) {
        if (syn_.GetAttribute(TkxVXSyn::AsmKey)->Words.FindInBucket(word, bucket)) {
            tokenKind_ = TkxVXSyn::AsmKey;
            // The word that leaves the block keeps the block's own colour; the rest of the line is
            // already KAL.
            if (word == "!KAL" || word == "ENDCODE")
                range_ = rsKal;
        } else {
            // A word in no list still gets the key colour if it begins with a star.
            tokenKind_ = word.front() == '*' ? TkxVXSyn::AsmKey : TkxVXSyn::AsmTxt;
        }
        return;
    }
    if (range_ != rsKal) {
        tokenKind_ = RangeKind(range_);
        return;
    }
    if (syn_.GetAttribute(TkxVXSyn::KalKey)->Words.FindInBucket(word, bucket)) {
        // These words take the key colour of the block they open, not that of KAL. With a KalKey
        // list that lacks them they would switch nothing.
        if (word == "CODEM" || word == "ASSEMBLEM") {
            range_ = rsAsm;
            tokenKind_ = TkxVXSyn::AsmKey;
        } else if (word == "CODE" || word == "ASSEMBLE") {
            range_ = rscasm1;
            tokenKind_ = TkxVXSyn::cAsmKey;
        } else {
            tokenKind_ = TkxVXSyn::KalKey;
        }
        return;
    }
    // The first list that holds the word wins, so one that stands in both KalKey2 and KalKey5 is
    // coloured as KalKey2, and KalKey goes before all nine.
    for (int kind = TkxVXSyn::KalKey1; kind <= TkxVXSyn::KalKey9; ++kind)
        if (syn_.GetAttribute(kind)->Words.FindInBucket(word, bucket)) {
            tokenKind_ = kind;
            return;
        }
    tokenKind_ = TkxVXSyn::KalTxt;
}

// --- highlighter ---------------------------------------------------------------------

TkxVXSyn::TkxVXSyn()
{
    // The attributes have to exist before anything below can set their look or fill their words.
    for (int i = 0; i < AttribCount; ++i)
        attributes_[static_cast<size_t>(i)] = std::make_unique<TkxVXSynAttribute>(kAttributeNames[i]);
    const auto look = [this](int index, uint32_t foreground, int style) {
        GetAttribute(index)->Foreground = foreground;
        GetAttribute(index)->Style = style;
    };
    // Attributes not named here, KalTxt and KalKey1 to KalKey9, keep the defaults of
    // TkxVXSynAttribute, as do all the backgrounds.
    look(AsmKey, kRed, fsBold);
    look(AsmTxt, kBlue, 0);
    look(AsmComment, 0x80000008u, fsItalic);
    look(cAsmKey, kRed, fsBold);
    look(cAsmTxt, kBlue, 0);
    look(cAsmComment, 0x80000008u, fsItalic);
    look(KalKey, kRed, fsBold);
    look(KalComment, kMaroon, fsItalic);
    look(KalString, kGreen, 0);

    TSpeedStringList& asmWords = GetAttribute(AsmKey)->Words;
    for (const char* word : kAsmKeywords)
        asmWords.AddObj(word);
    // Each word is added plain and with the digits 1 to 8, such as UP and UP1 to UP8: 54 words in
    // all.
    for (const char* exit : {"UP", "EXIT", "UPC", "EXITC", "UPNC", "EXITNC"}) {
        asmWords.AddObj(exit);
        for (char digit = '1'; digit <= '8'; ++digit)
            asmWords.AddObj(std::string(exit) + digit);
    }
    for (const char* word : kKalKeywords)
        GetAttribute(KalKey)->Words.AddObj(word);
    // This list belongs to no attribute, so neither Assign nor the settings touch it.
    for (const char* word : kOperandless)
        operandLess_.AddObj(word);
}

void TkxVXSyn::Assign(const TkxVXSyn& other)
{
    // Only the look is copied; each object keeps its own word lists.
    for (int i = 0; i < AttribCount; ++i) {
        GetAttribute(i)->Background = other.GetAttribute(i)->Background;
        GetAttribute(i)->Foreground = other.GetAttribute(i)->Foreground;
        GetAttribute(i)->Style = other.GetAttribute(i)->Style;
    }
}

void TkxVXSyn::SetLine(std::string_view text, int)
{
    // The line number is ignored: the scanner goes on in the range the last line left, so lines
    // must come in order unless the range is set first.
    scanner_.SetLine(text);
}

namespace {
QString attributeKey(const QString& key, const TkxVXSynAttribute& attribute)
{
    // One subkey per attribute, for example key/asm comment.
    return key + QLatin1Char('/') + QString::fromLatin1(attribute.Name.data(), static_cast<qsizetype>(attribute.Name.size()));
}
} // namespace

bool TkxVXSyn::LoadFromRegistry(const QString& key)
{
    // Becomes true as soon as one value exists, even one that cannot be read as a number; absent
    // or unreadable colours leave the attribute as it was.
    bool found = false;
    for (const auto& attribute : attributes_) {
        const SettingsKey stored(attributeKey(key, *attribute));
        const auto readColour = [&](const char* name, uint32_t& colour) {
            if (!stored.valueExists(QLatin1String(name)))
                return;
            found = true;
            bool ok = false;
            // The wide type takes both spellings: -2147483640 and 2147483656 both become
            // 0x80000008.
            const qint64 value = stored.readString(QLatin1String(name), {}).trimmed().toLongLong(&ok);
            // Colours are 32-bit; the settings keep them as signed or unsigned decimal.
            if (ok && value >= INT32_MIN && value <= UINT32_MAX)
                colour = static_cast<uint32_t>(value);
        };
        readColour("Background", attribute->Background);
        readColour("Foreground", attribute->Foreground);
        if (stored.valueExists(QStringLiteral("Style"))) {
            found = true;
            // Only the low four bits are kept, so a stored 17 becomes 1.
            attribute->Style = stored.readInteger(QStringLiteral("Style"), attribute->Style) & 15;
        }
        if (stored.valueExists(QStringLiteral("Text"))) {
            found = true;
            // Names are bytes, one per Latin-1 character, which matches how SaveToRegistry writes
            // them.
            attribute->SetText(stored.readString(QStringLiteral("Text"), {}).toLatin1().toStdString());
        }
    }
    return found;
}

void TkxVXSyn::SaveToRegistry(const QString& key) const
{
    for (const auto& attribute : attributes_) {
        SettingsKey stored(attributeKey(key, *attribute));
        // Colours with the top bit set are written as negative numbers, which LoadFromRegistry
        // turns back into the same 32 bits.
        stored.writeInteger(QStringLiteral("Background"), static_cast<int>(attribute->Background));
        stored.writeInteger(QStringLiteral("Foreground"), static_cast<int>(attribute->Foreground));
        stored.writeInteger(QStringLiteral("Style"), attribute->Style);
        // The string must be held in a variable, as the next line uses its data and its size.
        const std::string text = attribute->Text();
        stored.writeString(QStringLiteral("Text"), QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())));
    }
}

TkxVXSyn& kxVXSyn1()
{
    // Built on the first call and the same object afterwards, so a change made through one
    // reference is seen by every lexer that was given it.
    static TkxVXSyn highlighter;
    return highlighter;
}
