/*
 * Builds one hash table from instruction text to nibbles at the first lookup and answers from it
 * afterwards. A string's position in its mnemonic array supplies an opcode nibble; build() walks
 * the arrays family by family, joins suffixes or numbers to the names and passes the result to
 * fixed() or test(). Both use emplace, which leaves an existing key alone, so the order of the
 * loops decides which encoding a shared text gets. Texts are matched exactly, case included.
 */
#include "InstructionSet.h"

#include <string>
#include <unordered_map>

namespace toolchain::casm {

namespace {

using Text16 = const char* const[16];

// Indexed by the field nibble. Codes 8 to 14 have no suffix, so texts built with them come out
// bare, and code 8, inserted first, is the one kept.
Text16 FieldText = {".P", ".WP", ".XS", ".X", ".S", ".M", ".B", ".W", "", "", "", "", "", "", "", ".A"};
Text16 Op0Text = {"RTNSXM", "RTN", "RTNSC", "RTNCC", "SETHEX", "SETDEC", "RSTK=C", "C=RSTK",
                  "CLRST",  "C=ST", "ST=C", "CSTEX", "P+1",    "P-1",    "",       "RTI"};
Text16 Op13Text = {"D0=A",  "D1=A",  "AD0EX", "AD1EX", "D0=C",  "D1=C",  "CD0EX", "CD1EX",
                   "D0=AS", "D1=AS", "AD0XS", "AD1XS", "D0=CS", "D1=CS", "CD0XS", "CD1XS"};
const char* const DatText[8] = {"DAT0=A", "DAT1=A", "A=DAT0", "A=DAT1", "DAT0=C", "DAT1=C", "C=DAT0", "C=DAT1"};
Text16 AddText = {"A+B", "B+C", "C+A", "D+C", "A+A", "B+B", "C+C", "D+D",
                  "B+A", "C+B", "A+C", "C+D", "A-1", "B-1", "C-1", "D-1"};
Text16 ZeroCopyText = {"A=0", "B=0", "C=0", "D=0", "A=B",  "B=C",  "C=A",  "D=C",
                       "B=A", "C=B", "A=C", "C=D", "ABEX", "BCEX", "ACEX", "CDEX"};
Text16 SubText = {"A-B", "B-C", "C-A", "D-C", "A+1",   "B+1",   "C+1",   "D+1",
                  "B-A", "C-B", "A-C", "C-D", "A=B-A", "B=C-B", "C=A-C", "D=C-D"};
Text16 ShiftText = {"ASL",  "BSL",  "CSL",  "DSL",  "ASR",    "BSR",    "CSR",    "DSR",
                    "A=-A", "B=-B", "C=-C", "D=-D", "A=-A-1", "B=-B-1", "C=-C-1", "D=-D-1"};
// Two halves of 16, equality and zero tests and then ordering tests. The place within a half is
// the last opcode nibble; build() adds 16 to reach the second half.
const char* const TestText[32] = {
    "?B=A", "?C=B", "?A=C", "?C=D", "?B#A", "?C#B", "?A#C", "?C#D", "?A=0",  "?B=0",  "?C=0",  "?D=0",
    "?A#0", "?B#0", "?C#0", "?D#0", "?A>B", "?B>C", "?C>A", "?D>C", "?A<B",  "?B<C",  "?C<A",  "?D<C",
    "?A>=B", "?B>=C", "?C>=A", "?D>=C", "?A<=B", "?B<=C", "?C<=A", "?D<=C"};
Text16 LogicText = {"A&&B", "B&&C", "C&&A", "D&&C", "B&&A", "C&&B", "A&&C", "C&&D",
                    "A!B",  "B!C",  "C!A",  "D!C",  "B!A",  "C!B",  "A!C",  "C!D"};
Text16 Op80Text = {"OUT=CS", "OUT=C", "A=IN", "C=IN", "UNCNFG", "CONFIG", "C=ID", "SHUTDN",
                   "",       "C+P+1", "RESET", "BUSCC", "C=P",  "P=C",    "SREQ?", "CPEX"};
Text16 Op808Text = {"INTON",  "RSI",    "LA ",    "BUSCB",  "ABIT=0", "ABIT=1", "?ABIT=0", "?ABIT=1",
                    "CBIT=0", "CBIT=1", "?CBIT=0", "?CBIT=1", "PC=(A)", "BUSCD",  "PC=(C)",  "INTOFF"};
Text16 Op81Text = {"ASLC", "BSLC", "CSLC", "DSLC", "ASRC",   "BSRC",   "CSRC",   "DSRC",
                   "",     "",     "",     "",     "ASRB.W", "BSRB.W", "CSRB.W", "DSRB.W"};
Text16 Op818Text = {"A=A+", "B=B+", "C=C+", "D=D+", "", "", "", "", "A=A-", "B=B-", "C=C-", "D=D-", "", "", "", ""};
Text16 Op819Text = {"ASRB", "BSRB", "CSRB", "DSRB", "", "", "", "", "", "", "", "", "", "", "", ""};
Text16 Op81BText = {"", "", "PC=A", "PC=C", "A=PC", "C=PC", "APCEX", "CPCEX", "", "", "", "", "", "", "", ""};
Text16 Op8081Text = {"RSI", "LOADFile", "SAVEFile", "DebugBreak", "", "", "", "", "", "", "", "", "", "", "", ""};

using Nibbles = std::vector<uint8_t>;

class Table {
public:
    Table() { build(); }
    const InstrForm* find(std::string_view text) const
    {
        const auto it = forms_.find(std::string(text));
        return it == forms_.end() ? nullptr : &it->second;
    }

private:
    void fixed(const std::string& text, Nibbles n)
    {
        // An empty array slot adds no entry. This works just for names passed on bare, so loops
        // that append a suffix to a name that may be empty must check it first.
        if (text.empty())
            return;
        // Arithmetic also in its long spelling: A+B.W is A=A+B.W.
        if (text.size() >= 3 && std::string_view("ABCD").find(text[0]) != std::string_view::npos
            && (text[1] == '+' || text[1] == '-'))
            forms_.emplace(text.substr(0, 1) + "=" + text, InstrForm{InstrForm::Kind::Fixed, n, 0});
        forms_.emplace(text, InstrForm{InstrForm::Kind::Fixed, std::move(n), 0});
    }
    void test(const std::string& text, Nibbles n)
    {
        // Taken before n is moved from, since a moved-from vector no longer tells its length. ?P=3
        // has the nibbles 8 9 3, so its offset field starts at index 3.
        const int at = static_cast<int>(n.size());
        forms_.emplace(text, InstrForm{InstrForm::Kind::Test, std::move(n), at});
    }
    static std::string dec(int v) { return std::to_string(v); }
    static uint8_t u(int v) { return static_cast<uint8_t>(v); }
    // Scratch register moves Rn=A, A=Rn and ARnEX (C for a register nibble of
    // 8 or more): the prefix, the operation 0-2, then the register nibble.
    void scratchMoves(const Nibbles& prefix, int r, const std::string& field)
    {
        // Register nibble 10 means R2 with C: prefix 1 then gives R2=C as 1 0 A, C=R2 as 1 1 A and
        // CR2EX as 1 2 A, with the field appended to each text.
        const std::string reg = dec(r & 7);
        const bool c = r >= 8;
        const std::string texts[3] = {"R" + reg + (c ? "=C" : "=A"), (c ? "C=R" : "A=R") + reg,
                                      (c ? "CR" : "AR") + reg + "EX"};
        for (int op = 0; op < 3; ++op) {
            Nibbles n = prefix;
            n.insert(n.end(), {u(op), u(r)});
            fixed(texts[op] + field, std::move(n));
        }
    }

    void build()
    {
        // Short forms first: where a text has two encodings the first one stays.
        for (int x = 0; x < 16; ++x) {
            // These two-nibble .A forms must precede the longer families that yield the same
            // texts. A=A+1.A is stored here as E 4, through the long spelling of A+1.A, so the
            // later 8 1 8 F 0 0 does not replace it.
            fixed(std::string(AddText[x]) + ".A", {0xC, u(x)});
            fixed(std::string(ZeroCopyText[x]) + ".A", {0xD, u(x)});
            fixed(std::string(SubText[x]) + ".A", {0xE, u(x)});
            fixed(std::string(ShiftText[x]) + ".A", {0xF, u(x)});
        }
        for (int x = 0; x < 16; ++x) {
            // 0 E is the prefix of the logic family, whose nibbles go on with the field and then
            // the operation: A&&B.X is 0 E 3 0.
            if (x != 0xE)
                fixed(Op0Text[x], {0, u(x)});
            for (int o = 0; o < 16; ++o)
                fixed(std::string(LogicText[o]) + FieldText[x], {0, 0xE, u(x), u(o)});
        }
        for (int r = 0; r < 16; ++r) {
            // Has to come before the 8 1 A family, which produces the same .W texts with field
            // code 7.
            scratchMoves({1}, r, ".W");
            fixed(Op13Text[r], {1, 3, u(r)});
        }
        for (int x = 0; x < 16; ++x)
            fixed(std::string(DatText[x & 7]) + (x < 8 ? ".A" : ".B"), {1, 4, u(x)});
        // Below 8 the last nibble is a field code; from 8 up it is the printed number less one, so
        // DAT0=A.5 is 1 5 8 4. DAT0=A.A and DAT0=A.B keep the shorter 1 4 0 and 1 4 8 from the
        // loop above.
        for (int x = 0; x < 16; ++x)
            for (int f = 0; f < 16; ++f)
                fixed(x < 8 ? std::string(DatText[x]) + FieldText[f] : std::string(DatText[x - 8]) + "." + dec(f + 1),
                      {1, 5, u(x), u(f)});
        // The D0 and D1 steps store their amount less one, so D0+16 is 1 6 F, while P= stores its
        // number unchanged.
        for (int n = 0; n < 16; ++n) {
            fixed("D0+" + dec(n + 1), {1, 6, u(n)});
            fixed("D1+" + dec(n + 1), {1, 7, u(n)});
            fixed("D0-" + dec(n + 1), {1, 8, u(n)});
            fixed("D1-" + dec(n + 1), {1, 0xC, u(n)});
            fixed("P=" + dec(n), {2, u(n)});
        }
        fixed("RTNC", {4, 0, 0});
        fixed("RTNNC", {5, 0, 0});
        for (int x = 0; x < 16; ++x) {
            // 8 opens the 8 0 8 group, and C, D and F take one more nibble, which the next loop
            // adds and shows in the text.
            if (x == 8 || x == 0xC || x == 0xD || x == 0xF)
                continue;
            fixed(Op80Text[x], {8, 0, u(x)});
        }
        for (int n = 0; n < 16; ++n) {
            fixed(std::string("C=P.") + dec(n), {8, 0, 0xC, u(n)});
            fixed(std::string("P=C.") + dec(n), {8, 0, 0xD, u(n)});
            fixed(std::string("CPEX.") + dec(n), {8, 0, 0xF, u(n)});
        }
        for (int x : {0, 3, 0xC, 0xD, 0xE, 0xF})
            fixed(Op808Text[x], {8, 0, 8, u(x)});
        fixed(Op8081Text[0], {8, 0, 8, 1, 0});
        // The bare name stores 0 as its last nibble, the same as the spelling with .0; LOADFile.3
        // is 8 0 8 1 1 3.
        for (int n = 1; n < 16; ++n) {
            fixed(Op8081Text[n], {8, 0, 8, 1, u(n), 0});
            // The operand nibble (a service number) that the disassembler does not print.
            if (Op8081Text[n][0])
                for (int s = 0; s < 16; ++s)
                    fixed(std::string(Op8081Text[n]) + "." + dec(s), {8, 0, 8, 1, u(n), u(s)});
        }
        for (int b = 0; b < 16; ++b) {
            for (int x : {4, 5, 8, 9})
                fixed(std::string(Op808Text[x]) + "." + dec(b), {8, 0, 8, u(x), u(b)});
            for (int x : {6, 7, 0xA, 0xB})
                test(std::string(Op808Text[x]) + "." + dec(b), {8, 0, 8, u(x), u(b)});
        }
        for (int x = 0; x < 16; ++x)
            fixed(Op81Text[x], {8, 1, u(x)});
        for (int f = 0; f < 16; ++f)
            for (int r = 0; r < 16; ++r) {
                // The constant is stored less one: A=A+5.X is 8 1 8 3 0 4. A=A+1.P is claimed here
                // as 8 1 8 0 0 0, ahead of the long spelling that the B family below derives from
                // A+1.P, so swapping those loops would change its encoding.
                if (Op818Text[r][0])
                    for (int n = 0; n < 16; ++n)
                        fixed(std::string(Op818Text[r]) + dec(n + 1) + FieldText[f], {8, 1, 8, u(f), u(r), u(n)});
                if (Op819Text[r][0])
                    fixed(std::string(Op819Text[r]) + FieldText[f], {8, 1, 9, u(f), u(r)});
                scratchMoves({8, 1, 0xA, u(f)}, r, FieldText[f]);
            }
        for (int x = 0; x < 16; ++x)
            fixed(Op81BText[x], {8, 1, 0xB, u(x)});
        for (int n = 0; n < 16; ++n) {
            fixed("HST=0." + dec(n), {8, 2, u(n)});
            test("?HST=0." + dec(n), {8, 3, u(n)});
            fixed("ST=0." + dec(n), {8, 4, u(n)});
            fixed("ST=1." + dec(n), {8, 5, u(n)});
            test("?ST=0." + dec(n), {8, 6, u(n)});
            test("?ST=1." + dec(n), {8, 7, u(n)});
            test("?P#" + dec(n), {8, 8, u(n)});
            test("?P=" + dec(n), {8, 9, u(n)});
        }
        for (int x = 0; x < 16; ++x) {
            test(std::string(TestText[x]) + ".A", {8, 0xA, u(x)});
            test(std::string(TestText[16 + x]) + ".A", {8, 0xB, u(x)});
        }
        // The nibble a holds a field in its low three bits, and its top bit picks the second half
        // of TestText or the second table. With a = A and x = 2 the text is TestText[18] plus .XS,
        // so ?C>A.XS is 9 A 2. Field .A is not reachable this way and has its own opcodes above.
        for (int a = 0; a < 16; ++a)
            for (int x = 0; x < 16; ++x) {
                test(a < 8 ? std::string(TestText[x]) + FieldText[a] : std::string(TestText[16 + x]) + FieldText[a - 8],
                     {9, u(a), u(x)});
                fixed(a < 8 ? std::string(AddText[x]) + FieldText[a] : std::string(ZeroCopyText[x]) + FieldText[a - 8],
                      {0xA, u(a), u(x)});
                fixed(a < 8 ? std::string(SubText[x]) + FieldText[a] : std::string(ShiftText[x]) + FieldText[a - 8],
                      {0xB, u(a), u(x)});
            }
        // The usual names of the hardware status bits.
        fixed("XM=0", {8, 2, 1});
        fixed("SB=0", {8, 2, 2});
        fixed("SR=0", {8, 2, 4});
        fixed("MP=0", {8, 2, 8});
        // The mask F joins the four bits 1, 2, 4 and 8. The names sit beside the numeric texts:
        // SR=0 and HST=0.4 give the same nibbles.
        fixed("CLRHST", {8, 2, 0xF});
        test("?XM=0", {8, 3, 1});
        test("?SB=0", {8, 3, 2});
        test("?SR=0", {8, 3, 4});
        test("?MP=0", {8, 3, 8});
    }

    std::unordered_map<std::string, InstrForm> forms_;
};

const Table& table()
{
    // A function-local static is initialised once even when threads race for it, and find() hands
    // out pointers into it that last because the table is const.
    static const Table instance;
    return instance;
}

} // namespace

const InstrForm* findInstruction(std::string_view text) { return table().find(text); }

std::string_view fieldSuffix(int code) { return FieldText[code & 15]; }

} // namespace toolchain::casm
