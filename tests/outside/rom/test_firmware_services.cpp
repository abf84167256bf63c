// The firmware's native services on the Corvid core: the one-line
// evaluator's program (parse, evaluate, print) and the stack display.

#include "FirmwareEntries.h"
#include "FirmwareFiles.h"
#include "FirmwareServices.h"
#include "firmware_programs.h"

#include <Machine.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>

using namespace firmware_test;

namespace {

constexpr uint32_t Inbox = 0xE0000, DSKTOP = 0x806F8;

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

class Calculator : public firmware::FirmwareMemory {
public:
    Calculator()
    {
        machine.bus.setRom(romImage());
        machine.reset();
        firmware::installFirmwareServices(machine.services);
    }
    uint8_t nibble(uint32_t address) const override { return machine.bus.read(address); }

    bool runToSleep()
    {
        for (int i = 0; i < 1000; ++i) {
            const corvid::RunResult r = machine.run(100000, false);
            if (r.reason == corvid::StopReason::Asleep)
                return machine.cpu.state.pc == 0x0497F;
            if (r.reason != corvid::StopReason::Budget)
                return false;
        }
        return false;
    }
    bool key(uint32_t outLine, uint32_t inBit)
    {
        machine.setKey(outLine, 1u << inBit, true);
        const bool asleep = runToSleep();
        machine.setKey(outLine, 1u << inBit, false);
        return asleep;
    }
    // Leaves an object in the inbox, as the first emulator's object load does.
    void load(const std::string& hexNibbles)
    {
        machine.bus.writeNibbles(Inbox, hexNibbles.size(), 5);
        for (size_t i = 0; i < hexNibbles.size(); ++i)
            machine.bus.write(Inbox + 5 + uint32_t(i), uint8_t(std::stoi(hexNibbles.substr(i, 1), nullptr, 16)));
    }
    // The evaluator's program for a line: :: "line" 3BBD9 395AC 3BBBE ;
    static std::string evaluatorProgram(const std::string& line)
    {
        std::string length;
        for (uint32_t v = uint32_t(2 * line.size() + 5), i = 0; i < 5; ++i, v >>= 4)
            length += "0123456789ABCDEF"[v & 15];
        std::string body;
        for (unsigned char c : line) {
            body += "0123456789ABCDEF"[c & 15];
            body += "0123456789ABCDEF"[c >> 4];
        }
        return "D9D20C2A20" + length + body + "9DBB3CA593EBBB3B2130";
    }
    uint64_t value(uint32_t address, int count) const
    {
        uint64_t v = 0;
        for (int i = count - 1; i >= 0; --i)
            v = v * 16 + nibble(address + uint32_t(i));
        return v;
    }
    std::string level1Text() { return firmware::objectText(*this, word(word(DSKTOP))); }
    // Display nibbles with a pixel on.
    int litNibbles() const
    {
        int n = 0;
        for (uint32_t i = 0; i < corvid::DisplayNibbles; ++i)
            n += machine.bus.read(corvid::DisplayBase + i) != 0;
        return n;
    }
    // The data stack as texts, level 1 first.
    std::vector<std::string> stackTexts()
    {
        std::vector<std::string> texts;
        for (uint32_t cell = word(DSKTOP); word(cell) != 0 && texts.size() < 50; cell += 5)
            texts.push_back(firmware::objectText(*this, word(cell)));
        return texts;
    }
    // Runs a line of KAL through the firmware's parser and EVAL (the
    // evaluator's program without the final print).
    bool run(const std::string& line)
    {
        std::string program = evaluatorProgram(line);
        program.erase(program.size() - 10, 5);
        return start(program);
    }
    // Loads a program and starts it as the user does: left shift, P.
    bool start(const std::string& program)
    {
        load(program);
        return key(7, 1) && key(1, 6);
    }

    corvid::Machine machine;
};

} // namespace

TEST(FirmwareServices, TheEvaluatorsProgramLeavesTheResultAsAString)
{
    const struct {
        std::string line, result;
    } cases[] = {
        {"# 5 # 7 #+", "\"# 0000C\""},
        {"3 DUP #+ DUP", "\"# 00006\""},
        {":: # 1 ; EVAL", "\"# 00001\""},
        {"{ # 1 DUP }", "\"{ # 00001 DUP  }\""},
        {"\"abc\"", "\"abc\""},
        {"FOO", "\"Error: unknown word FOO\""},
        {":: # 1", "\"Error: missing ;\""},
        // Long texts come back whole; a name too long for its count is refused.
        {"\"" + std::string(2100, 'x') + "\"", "\"" + std::string(2100, 'x') + "\""},
        {"HXS 7D0 " + std::string(2000, 'A'), "\"HXS 007D0 " + std::string(2000, 'A') + "\""},
        {":" + std::string(300, 'n') + ":1", "\"Error: bad name: a name holds at most 255 characters\""},
        {"LAM " + std::string(256, 'n'), "\"Error: bad name: a name holds at most 255 characters\""},
        {std::string(4097, '1'), "\"Error: the line is over 4096 characters\""},
        // A line within the bound is read whole, however many words it holds.
        {repeated("1 ", 2000) + "2 3 4", "\"# 00004\""},
        {"{ " + repeated("1 ", 2000) + "}", "\"{ " + repeated("# 00001 ", 2000) + " }\""},
    };
    for (const auto& c : cases) {
        Calculator calc;
        ASSERT_TRUE(calc.runToSleep());
        ASSERT_TRUE(calc.start(Calculator::evaluatorProgram(c.line))) << c.line.substr(0, 40);
        EXPECT_EQ(calc.level1Text(), c.result) << c.line.substr(0, 40);
        EXPECT_GT(calc.litNibbles(), 10) << "the stack display went blank after " << c.line.substr(0, 40);
    }
}

// The line parser reads every literal form our compiler reads; the printer
// gives them back in a form the parser reads again.
TEST(FirmwareServices, TheLineParserReadsEveryLiteralForm)
{
    const struct {
        std::string line, result;
    } cases[] = {
        {"ZINT 123", "ZINT 123"},
        {"ZINT -45", "ZINT -45"},
        {"% 1.5", "% 1.5"},
        {"% 512", "% 512"},
        {"% -2.5E-3", "% -0.0025"},
        {"% 1.5E20", "% 1.5E20"},
        {"% 1.E10", "% 10000000000"},
        {"% 0", "% 0"},
        {"%% 00010 1500000000000000", "%% 00010 1500000000000000"},
        {"Cmp 00000000000001500000000000000002", "Cmp 00000000000001500000000000000002"},
        {"CHR A", "CHR 41"},
        {"CHR 7A", "CHR 7A"},
        {"HXS 00004 12AB", "HXS 00004 12AB"},
        {"HXS 3 F", "HXS 00003 00F"},
        {"HXS 0", "HXS 00000"},
        {"TAG X # 5", "TAG X # 00005"},
        {":Y:% 2", "TAG Y % 2"},
        {":Z: ZINT 3", "TAG Z ZINT 3"},
        {"TAG Outer TAG Inner ZINT 7", "TAG Outer TAG Inner ZINT 7"},
        {"ROMPTR 512 1", "ROMPTR 512 1"},
        {"FLASHPTR 2 7", "FLASHPTR 2 7"},
        {"' FLASHPTR IfMain2", "FLASHPTR IfMain2"},
        {"' FLASHPTR ^IfSetTitle", "FLASHPTR IfSetTitle"},
        {"' FLASHPTR 1 4", "FLASHPTR IfMain2"},
        {"Ext pointer 00001 00002", "Ext pointer 00001 00002"},
        {"IDNT abc", "IDNT abc"},
        {"LAM x", "LAM x"},
        {"42", "# 0002A"},
        {"{ ZINT 1 CHR B }", "{ ZINT 1 CHR 42  }"},
        {"ECmp 00001 000000000000000000015 1200000000000000", "ECmp 00001 000000000000000000015 1200000000000000"},
        {"LNReal ZINT 15.ZINT -3", "LNReal ZINT 15.ZINT -3"},
        {"ARRY [ 1 2 # 1F ]", "ARRY [ # 00001 # 00002 # 0001F ]"},
        {"ARRY [ % 1.5 % 2 ]", "ARRY [ % 1.5 % 2 ]"},
        {"ARRY [ \"ab\" \"c\" ]", "ARRY [ \"ab\" \"c\" ]"},
        {"ARRY [ ]", "ARRY [ ]"},
        // A flash pointer evaluated runs its entry (bank 0: SWAPDROP, DROPTRUE).
        {"# 1 # 2 FLASHPTR 0 0", "# 00002"},
        {"# 3 # 4 FLASHPTR SWAPDROP", "# 00004"},
        {"# 3 FLASHPTR 0 1", "TRUE"},
        // Bad literals are refused with a reason, never half read.
        {"ZINT", "Error: bad integer"},
        {"ZINT 12G", "Error: bad integer"},
        {"% x", "Error: bad real number"},
        {"%% 1", "Error: bad extended real"},
        {"Cmp 12345678901234567890123456789012345", "Error: bad complex number"},
        {"CHR", "Error: bad character"},
        {"CHR ABC", "Error: bad character"},
        {"HXS 2 123", "Error: bad HXS digits"},
        {"HXS", "Error: bad HXS length"},
        {"TAG X", "Error: TAG needs a name and an object"},
        {":X:", "Error: a tag without an object"},
        {"ROMPTR ~xHello", "Error: ROMPTR takes a library and a command number"},
        {"ROMPTR 4096 1", "Error: ROMPTR takes a library and a command number"},
        {"FLASHPTR NoSuchEntry", "Error: unknown flash entry NoSuchEntry"},
        {"FLASHPTR 1", "Error: FLASHPTR takes a bank and a command number"},
        {"Ext pointer 1", "Error: Ext pointer takes two addresses"},
        {"SYMBOL # 1", "Error: missing ;"},
        {"ECmp 1 2", "Error: bad extended complex number"},
        {"LNReal ZINT 15", "Error: bad long real"},
        {"ARRY 1", "Error: ARRY without ["},
        {"ARRY [ 1", "Error: ARRY without ]"},
        {"ARRY [ 1 % 2 ]", "Error: array elements of different types"},
        {"ARRY [ DUP ]", "Error: an array holds literals only: DUP"},
    };
    for (const auto& c : cases) {
        Calculator calc;
        ASSERT_TRUE(calc.runToSleep());
        ASSERT_TRUE(calc.start(Calculator::evaluatorProgram(c.line)));
        // The result is a string; one that holds quotes prints as escaped text.
        std::string printed = "\"" + c.result + "\"";
        if (c.result.find('"') != std::string::npos) {
            printed = "$\"";
            for (char ch : c.result)
                printed += ch == '"' ? std::string("\\\"") : std::string(1, ch);
            printed += "\"";
        }
        EXPECT_EQ(calc.level1Text(), printed) << c.line;
    }
}

namespace {

// The ROM, and RAM from C0000 holding one object.
struct ObjectInRam : firmware::FirmwareMemory {
    std::vector<uint8_t> rom = romImage();
    std::vector<uint8_t> ram;
    uint8_t nibble(uint32_t address) const override
    {
        if (address >= 0xC0000 && address - 0xC0000 < ram.size())
            return ram[address - 0xC0000];
        return address < rom.size() ? rom[address] : 0;
    }
    uint32_t address(const std::string& word) const { return firmware::wordAddress(*this, word); }
    // Appends a value of `nibbles` nibbles (the lowest first), and characters of two nibbles each.
    void put(uint32_t value, int nibbles)
    {
        for (int i = 0; i < nibbles; ++i, value >>= 4)
            ram.push_back(uint8_t(value & 15));
    }
    void putText(const std::string& text)
    {
        for (unsigned char c : text) {
            ram.push_back(c & 15);
            ram.push_back(c >> 4);
        }
    }
};

// Prints the object in RAM and parses the print: empty when that gives the
// object back (inside the secondary every parse makes), else what went wrong.
std::string printAndParseBack(ObjectInRam& memory)
{
    const std::string text = firmware::objectText(memory, 0xC0000);
    std::vector<uint8_t> again;
    std::string error;
    if (!firmware::parseLine(memory, text, again, error))
        return "printed as " + text + ": " + error;
    std::vector<uint8_t> expected;
    for (uint32_t v = memory.address("DOCOL"), i = 0; i < 5; ++i, v >>= 4)
        expected.push_back(uint8_t(v & 15));
    expected.insert(expected.end(), memory.ram.begin(), memory.ram.end());
    for (uint32_t v = memory.address("SEMI"), i = 0; i < 5; ++i, v >>= 4)
        expected.push_back(uint8_t(v & 15));
    return again == expected ? std::string() : "printed as " + text + ", read back as another object";
}

// Parses a line; when the parser takes it, the object must print back.
// Empty when it holds, else what went wrong.
std::string parsedLineRoundTrips(ObjectInRam& memory, const std::string& line)
{
    std::string error;
    if (!firmware::parseLine(memory, line, memory.ram, error))
        return {};
    const std::string fault = printAndParseBack(memory);
    return fault.empty() ? fault : line + " " + fault;
}

} // namespace

namespace {

// Lines whose objects must print back as themselves: each form of the
// parser, and what earlier rounds of random lines found.
const std::vector<std::string>& roundTripLines()
{
    static const std::vector<std::string> lines = {
        "SYMBOL IDNT x % 2 ;",
        "UNIT % 3 \"m\" ;",
        "MATRIX ARRY [ % 1 % 2 ] ARRY [ % 3 % 4 ] ;",
        "{ SYMBOL LAM a ; UNIT % 1 \"s\" ; MATRIX ; }",
        "TAG \"\" # 5",
        "TAG \"two words\" ZINT 12",
        ":\"q:% 1",
        "TAG a\"b # 1",
        ":X: :: # 1 DUP ;",
        "TAG Outer TAG \"in ner\" SYMBOL ;",
        "ARRY [ CHR A CHR 7A ]",
        "ARRY [ ZINT 12 ZINT -3 ]",
        "ARRY [ HXS 3 ABC HXS 0 ]",
        "ARRY [ Cmp 15 Cmp 2 ]",
        "ARRY [ %% 1 15 ]",
        "ARRY [ \"a b\" \"\" ]",
        "ZINT -45 % -2.5E-3 %% 00010 1500000000000000 CHR A HXS 3 F IDNT abc LAM x 42",
        "ECmp 00001 000000000000000000015 1200000000000000 LNReal ZINT 15.ZINT -3",
        "ROMPTR 512 1 FLASHPTR 2 7 FLASHPTR IfMain2 PTR 12345 Ext pointer 00001 00002 DUP",
        "\"\" \"a b\"",
        // SEMI closes the composite it stands in, as ; or } do.
        ":: # 1 SEMI # 2",
        "{ # 1 SEMI :: SEMI",
        // Names with an open quote (it runs to the end of the line), quotes
        // and blanks; an escaped-text word stays a bare name after IDNT.
        "IDNT \"ab",
        "LAM \"a b",
        ":: IDNT \"q\" IDNT q\" LAM \"a b\" ;",
        "IDNT $\"x\" LAM $\"x\\x20\"",
        // Strings: a backslash and a control character between plain quotes
        // are themselves; escaped text holds anything.
        "\"a\\b\" \"tab\there\"",
        "$\"say\\x20\\x22hi\\x22\" $\"\" $\"\\x5C\\x7F\\xFF\"",
        "IDNT$ $\"a\\x20b\\x22\" LAM$ $\"\\x01\" IDNT$ $\"\"",
        "TAG$ $\"a\\x22\\x20b\" # 1 TAG$ $\"\\x09\" ZINT 1 TAG$ $\"\\x22:\" # 2",
        "ARRY [ $\"a\\x22\" \"b\" ]",
        "$\"say \\\"hi\\\" \\\\ end\" # 1 $\"a \" # 2 \"x y\"",
        "{ IDNT$ $\"a b\" LAM$ $\"\\\"\" TAG$ $\"t \\\"\" $\"v\" }",
        // The longest names, and texts and digits past 2000 characters, whole.
        ":" + std::string(255, 'n') + ":1 IDNT " + std::string(255, 'i') + " LAM$ $\"" + std::string(255, 'l') + "\"",
        "\"" + std::string(2100, 'x') + "\" { $\"" + std::string(3000, 'y') + "\" }",
        "HXS 7D0 " + std::string(2000, 'A') + " HXS FA0 " + std::string(4000, '5'),
        "ZINT " + std::string(4000, '7') + " ZINT -" + std::string(3999, '8'),
        "IDNT$ $\"...(cut)\"",
        // More words than 2000, read back whole: a list of 1001 numbers
        // prints as 2003 words.
        "{ " + repeated("1 ", 1001) + "}",
    };
    return lines;
}

} // namespace

// Everything the line parser makes prints back in a form it reads again:
// the object parsed from the printed text is the object printed.
TEST(FirmwareServices, WhatTheParserMakesPrintsBackInAFormItReads)
{
    ObjectInRam memory;
    ASSERT_FALSE(memory.rom.empty());
    for (const std::string& line : roundTripLines()) {
        std::vector<uint8_t> made, again;
        std::string error;
        ASSERT_TRUE(firmware::parseLine(memory, line, made, error)) << line << ": " << error;
        memory.ram = made;
        const std::string text = firmware::objectText(memory, 0xC0000);
        ASSERT_TRUE(firmware::parseLine(memory, text, again, error)) << line << " printed as " << text << ": " << error;
        // The printed secondary is parsed as one object inside a secondary.
        std::vector<uint8_t> expected(again.begin(), again.begin() + 5);
        expected.insert(expected.end(), made.begin(), made.end());
        expected.insert(expected.end(), again.end() - 5, again.end());
        EXPECT_EQ(again, expected) << line << " printed as " << text;
    }
}

// A line of 4096 characters writes at most 2048 objects: the most of them
// is read whole and prints back whole, and so is the list around them.
TEST(FirmwareServices, TheLargestLineWithinTheBoundPrintsBackWhole)
{
    ObjectInRam memory;
    ASSERT_FALSE(memory.rom.empty());
    for (const std::string& line : {repeated("1 ", 2047) + "1", "{ " + repeated("1 ", 2046) + "}"}) {
        ASSERT_LE(line.size(), 4096u);
        std::vector<uint8_t> made;
        std::string error;
        ASSERT_TRUE(firmware::parseLine(memory, line, made, error)) << error;
        memory.ram = made;
        EXPECT_EQ(printAndParseBack(memory), "") << line.substr(0, 40);
    }
}

// What cannot be one object the way it was written is refused with a reason:
// a pointer word that would read as a prolog or as a composite's end, and
// escaped text that is not.
TEST(FirmwareServices, TheParserRefusesWordsThatWouldNotStayWhereTheyStand)
{
    ObjectInRam memory;
    ASSERT_FALSE(memory.rom.empty());
    const std::string hint = " (write $\"text\" with \\\" for a quote, \\\\ for a backslash, \\xHH for any character)";
    const std::string cutError = "Error: the text was cut after 65536 characters (...(cut)): it is not the whole object";
    const std::string nameTooLong = "Error: bad name: a name holds at most 255 characters";
    const struct {
        std::string line, error;
    } cases[] = {
        {"# 1 SEMI", "Error: unexpected SEMI"},
        {"PTR 02911", "Error: PTR 02911 points into the prolog area: write the object itself"},
        {":: PTR 02FFF ;", "Error: PTR 02FFF points into the prolog area: write the object itself"},
        {":: PTR 0312B ;", "Error: PTR 0312B is the end of a composite: write ; or }"},
        {"$\"a\\q\"", "Error: bad escaped text $\"a\\q\"" + hint},
        {"$\"a\\x2\"", "Error: bad escaped text $\"a\\x2\"" + hint},
        {"$\"a\"b\"", "Error: bad escaped text $\"a\"b\"" + hint},
        {"$\"open to the end", "Error: bad escaped text $\"open" + hint},
        {"IDNT$ abc", "Error: bad name after IDNT$"},
        {"LAM$", "Error: bad name after LAM$"},
        {"TAG$ $\"x\"", "Error: TAG$ needs a name as escaped text and an object"},
        // A name's count is two nibbles: no form stores a longer name.
        {":" + std::string(256, 'n') + ":1", nameTooLong},
        {":: :" + std::string(300, 'n') + ": # 1 ;", nameTooLong},
        {"IDNT " + std::string(256, 'n'), nameTooLong},
        {"LAM " + std::string(256, 'n'), nameTooLong},
        {"IDNT$ $\"" + std::string(256, 'n') + "\"", nameTooLong},
        {"LAM$ $\"" + std::string(256, 'n') + "\"", nameTooLong},
        {"TAG " + std::string(256, 'n') + " 1", nameTooLong},
        {"TAG \"" + std::string(256, 'n') + "\" 1", nameTooLong},
        {"TAG$ $\"" + std::string(256, 'n') + "\" 1", nameTooLong},
        {"FLASHPTR " + std::string(256, 'n'), nameTooLong},
        // A print cut short says so at its end, whatever it stood in.
        {"\"abc ...(cut)", cutError},
        {":: IDNT ...(cut)", cutError},
        {"...(cut)", cutError},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> made;
        std::string error;
        EXPECT_FALSE(firmware::parseLine(memory, c.line, made, error)) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
    }
    // Inside a composite SEMI is its end: the same object as ; and }.
    const std::pair<std::string, std::string> same[] = {
        {":: # 1 SEMI", ":: # 1 ;"},
        {"{ DUP SEMI", "{ DUP }"},
        {"SYMBOL :: SEMI SEMI", "SYMBOL :: ; ;"},
    };
    for (const auto& [line, plain] : same) {
        std::vector<uint8_t> a, b;
        std::string error;
        ASSERT_TRUE(firmware::parseLine(memory, line, a, error)) << line << ": " << error;
        ASSERT_TRUE(firmware::parseLine(memory, plain, b, error)) << plain << ": " << error;
        EXPECT_EQ(a, b) << line;
    }
}

// Strings, names and tags of any characters, as the calculator may make
// them, print in a form that reads back as the same object.
TEST(FirmwareServices, TextsOfAnyCharactersPrintBackAsThemselves)
{
    ObjectInRam memory;
    ASSERT_FALSE(memory.rom.empty());
    std::mt19937 random(29);
    const std::string awkward = "\"\\$: ;{}#\t\n\x01\x7F\xFFxX";
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (size_t n = random() % 9; n > 0; --n)
            text += random() % 2 ? awkward[random() % awkward.size()] : char(random() % 256);
        for (const char* kind : {"DOCSTR", "DOIDNT", "DOLAM", "DOTAG"}) {
            memory.ram.clear();
            memory.put(memory.address(kind), 5);
            if (std::string(kind) == "DOCSTR") {
                memory.put(uint32_t(5 + 2 * text.size()), 5);
            } else {
                memory.put(uint32_t(text.size()), 2);
            }
            memory.putText(text);
            if (std::string(kind) == "DOTAG") {
                memory.put(memory.address("DOBINT"), 5);
                memory.put(7, 5);
            }
            const std::string fault = printAndParseBack(memory);
            EXPECT_TRUE(fault.empty()) << kind << " of " << ::testing::PrintToString(text) << " " << fault;
        }
    }
}

// An object whose text passes 65536 characters (as garbage memory, or an
// object far larger than any line makes) prints that far and then the cut
// mark, which the parser refuses with its reason; a name that is the mark
// itself still prints as itself.
TEST(FirmwareServices, ATextCutShortEndsWithAMarkTheParserRefuses)
{
    ObjectInRam memory;
    ASSERT_FALSE(memory.rom.empty());
    auto putString = [&](size_t size, char c) {
        memory.put(memory.address("DOCSTR"), 5);
        memory.put(uint32_t(5 + 2 * size), 5);
        memory.putText(std::string(size, c));
    };
    const std::string mark = " ...(cut)";
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"a string of 70000 characters", [&] { putString(70000, 'a'); }},
        {"a string of quotes, longer escaped", [&] { putString(40000, '"'); }},
        {"a list of long strings", [&] {
             memory.put(memory.address("DOLIST"), 5);
             for (int i = 0; i < 40; ++i)
                 putString(2000, 'b');
             memory.put(memory.address("SEMI"), 5);
         }},
        {"hex digits up to the end of memory", [&] {
             memory.put(memory.address("DOHXS"), 5);
             memory.put(0xFFFFF, 5);
         }},
        {"an integer's digits up to the end of memory", [&] {
             memory.put(memory.address("DOINT"), 5);
             memory.put(0xFFFFF, 5);
         }},
    };
    for (const auto& c : cases) {
        memory.ram.clear();
        c.make();
        const std::string text = firmware::objectText(memory, 0xC0000);
        ASSERT_EQ(text.size(), 65536 + mark.size()) << c.what;
        EXPECT_EQ(text.substr(text.size() - mark.size()), mark) << c.what;
        std::vector<uint8_t> again;
        std::string error;
        EXPECT_FALSE(firmware::parseLine(memory, text, again, error)) << c.what;
        EXPECT_EQ(error, "Error: the text was cut after 65536 characters (...(cut)): it is not the whole object")
            << c.what;
    }
    memory.ram.clear();
    memory.put(memory.address("DOIDNT"), 5);
    memory.put(8, 2);
    memory.putText("...(cut)");
    EXPECT_EQ(printAndParseBack(memory), "");
}

// Random lines made of the parser's words and of awkward pieces, and the
// random printable lines of the garbage test: whatever the parser takes
// prints back as itself.
TEST(FirmwareServices, RandomLinesTheParserTakesPrintBackAsThemselves)
{
    ObjectInRam memory;
    ASSERT_FALSE(memory.rom.empty());
    const std::vector<std::string> pieces = {
        "::", ";", "{", "}", "SEMI", "[;]", "SYMBOL", "UNIT", "MATRIX", "# 1F", "42", "% -1.5", "ZINT 7", "CHR \"",
        "\"a b\"", "\"", "\"x", "\"\"", "$\"\\x22\"", "$\"a\\x20\"", "IDNT", "LAM", "IDNT$", "LAM$", "TAG", "TAG$", ":t:",
        ":\"q:", "a\"b", "\"q\"", "DUP", "SWAP", "PTR 12345", "PTR 02A2C", "PTR 0312B", "ROMPTR 512 1", "HXS 2 AB",
        "ARRY [", "]", "\\", "\t", "x", "$\"", "'", "FLASHPTR 2 7", "$\"a \"", "$\"\\\"q\\\" x\"",
    };
    std::vector<std::string> lines = roundTripLines();
    std::mt19937 random(31);
    for (int round = 0; round < 1500; ++round) {
        std::string line;
        for (size_t n = 1 + random() % 8; n > 0; --n)
            line += pieces[random() % pieces.size()] + (random() % 4 ? " " : "");
        if (random() % 4 == 0)
            line += " " + roundTripLines()[random() % roundTripLines().size()];
        lines.push_back(line);
    }
    std::mt19937 printable(8); // the garbage test's lines
    for (int round = 0; round < 200; ++round) {
        std::string line;
        for (int k = 0; k < 200; ++k)
            line += char(printable() % 96 + 32);
        lines.push_back(line);
    }
    int taken = 0;
    for (const std::string& line : lines) {
        const std::string fault = parsedLineRoundTrips(memory, line);
        EXPECT_TRUE(fault.empty()) << fault;
        std::string error;
        std::vector<uint8_t> object;
        taken += firmware::parseLine(memory, line, object, error) ? 1 : 0;
    }
    // The lines exercise the printer, not only the parser's refusals.
    EXPECT_GT(taken, 100);
}

TEST(FirmwareServices, IdleDrawsTheStackOnTheDisplay)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    EXPECT_EQ(calc.machine.bus.v1(), 1u);   // the boot code selected the system's bank
    auto lit = [&] {
        int n = 0;
        for (uint32_t i = 0; i < corvid::DisplayNibbles; ++i)
            n += calc.machine.bus.read(corvid::DisplayBase + i) != 0;
        return n;
    };
    EXPECT_EQ(lit(), 0);
    ASSERT_TRUE(calc.start(Calculator::evaluatorProgram("# 5")));
    EXPECT_GT(lit(), 10);
}

using Stack = std::vector<std::string>;

TEST(FirmwareWords, EachWordLeavesTheExpectedStack)
{
    const struct {
        std::string line;
        Stack stack;   // level 1 first
    } cases[] = {
        {"1 2 SWAP", {"# 00001", "# 00002"}},
        {"1 2 OVER", {"# 00001", "# 00002", "# 00001"}},
        {"1 2 3 ROT", {"# 00001", "# 00003", "# 00002"}},
        {"1 2 3 UNROT", {"# 00002", "# 00001", "# 00003"}},
        {"1 2 2DUP", {"# 00002", "# 00001", "# 00002", "# 00001"}},
        {"1 2 3 2DROP", {"# 00001"}},
        {"1 2 DROP", {"# 00001"}},
        {"7 7 7 DEPTH", {"# 00003", "# 00007", "# 00007", "# 00007"}},
        {"9 4 #-", {"# 00005"}},
        {"9 #1+ #1- #2*", {"# 00012"}},
        {"4 5 #< 5 4 #< 4 4 #=", {"TRUE", "FALSE", "TRUE"}},
        {"4 5 #> 0 #0= 0 #0<> 4 5 #<>", {"TRUE", "FALSE", "TRUE", "FALSE"}},
        {"TRUE NOT TRUE FALSE AND TRUE FALSE OR", {"TRUE", "FALSE", "FALSE"}},
        {"ONE ONE EQ ONE TWO EQ", {"FALSE", "TRUE"}},
        {"TRUE IT 1 2 FALSE IT 3 4", {"# 00004", "# 00002", "# 00001"}},
        {"TRUE ITE 1 2 FALSE ITE 3 4", {"# 00004", "# 00001"}},
        {":: TRUE case 1 2 ; :: FALSE case 3 4 ;", {"# 00004", "# 00001"}},
        {":: FALSE NOTcase 5 6 ; :: TRUE ?SEMI 7 ; 8", {"# 00008", "# 00005"}},
        {"0 BEGIN #1+ DUP 3 #= UNTIL", {"# 00003"}},
        {"0 BEGIN DUP 3 #< WHILE #1+ REPEAT", {"# 00003"}},
        {":: 'R 1 ; 2", {"# 00001", "# 00002"}},
        {":: :: ticR ; 3 ; :: :: ticR ; ;", {"FALSE", "TRUE", "# 00003"}},
        {":: COLA 1 2 ; 3", {"# 00003", "# 00001"}},
        {":: 5 DROPCOLA 1 2 ;", {"# 00001"}},
        {":: ONECOLA DUP 9 ;", {"# 00001", "# 00001"}},
        {":: 1 2 SWAPCOLA DROP 9 ;", {"# 00002"}},
        {":: 1 2 3 XYZ>ZCOLA DUP 9 ;", {"# 00003", "# 00003"}},
        {":: :: RDROPCOLA 1 2 ; 3 ; 4", {"# 00004", "# 00001"}},
        {":: :: COLACOLA 1 2 ; 3 ; 4", {"# 00004", "# 00001"}},
        {":: ' 7 COLA_EVAL 8 ;", {"# 00007"}},
        {":: :: COLASKIP 1 ; 2 3 ;", {"# 00003"}},
        {":: TRUE COLAITE 1 2 3 ; :: FALSE COLAITE 4 5 6 ;", {"# 00005", "# 00001"}},
        {":: :: TRUE COLAcase 1 2 ; 3 ; :: :: FALSE COLAcase 4 5 ; 6 ;", {"# 00006", "# 00005", "# 00001"}},
        {":: :: FALSE COLANOTcase 1 2 ; 3 ;", {"# 00001"}},
        {":: :: TRUE RPITE 0 ; 1 2 3 ;", {"# 00003", "# 00000", "# 00001"}},
        {":: :: FALSE COLARPITE 0 ; 1 2 3 ;", {"# 00003", "# 00002"}},
        {":: :: :: TRUE 2'RCOLARPITE 0 ; 9 ; 1 2 3 ;", {"# 00003", "# 00001"}},
        {":: :: 1 2 RSWAP ; ;", {"# 00002", "# 00001"}},
        {":: :: RDROP 1 ; 2 ; 3", {"# 00003", "# 00001"}},
        {"5 8 SWAPDROP 3 #2+ 4 9 #MAX 7 DROPTRUE", {"TRUE", "# 00009", "# 00005", "# 00008"}},
        {"1 2 { LAM a LAM b } BIND 2GETLAM 1GETLAM 7 1PUTLAM 1GETLAM ABND", {"# 00007", "# 00001", "# 00002"}},
        {"9 4 { LAM a LAM bb } BIND LAM a LAM bb #- LAM b ABND", {"LAM b", "# 00005"}},
        {"1 { LAM a } BIND 2 { LAM a } BIND LAM a ABND LAM a ABND LAM a", {"LAM a", "# 00001", "# 00002"}},
        // The words of input forms.
        {"1 \"a\" 2 THREE {}N", {"{ # 00001 \"a\" # 00002  }"}},
        {"0 {}N", {"{  }"}},
        {"7 9 ONE {}N SWAP", {"# 00007", "{ # 00009  }"}},
        {"MINUSONE IfObUnit IfFieldTypeChooseEdit", {"# 00003", "# 0000A", "# FFFFF"}},
        {"5 DROPFALSE 6 'DROPFALSE", {"DROPFALSE", "# 00006", "FALSE"}},
        {"5 'DROPFALSE EVAL", {"FALSE"}},
        // The runtime's entries refuse a stack that holds no form, taking nothing.
        {"1 FLASHPTR IfMain2", {"FALSE", "# 00001"}},
        {"\"x\" 2 { } FLASHPTR IfMain2", {"FALSE", "{  }", "# 00002", "\"x\""}},
        {"\"x\" FLASHPTR IsUncompressDataString", {"\"x\""}},
        {"\"x\" \"Title\" FLASHPTR IfSetTitle", {"\"x\""}},
        {"\"x\" 1 2 FLASHPTR IfSetAllLabelsMessages", {"\"x\""}},
        {"FLASHPTR IfSetTitle", {}},
    };
    for (const auto& c : cases) {
        Calculator calc;
        ASSERT_TRUE(calc.runToSleep());
        ASSERT_TRUE(calc.run(c.line)) << c.line;
        EXPECT_EQ(calc.stackTexts(), c.stack) << c.line;
    }
}

TEST(FirmwareWords, TotempobCopiesIntoTemporaryMemory)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    ASSERT_TRUE(calc.run("FIVE DUP TOTEMPOB"));
    const uint32_t cell = calc.word(DSKTOP);
    EXPECT_LT(calc.word(cell + 5), 0x80000u);   // FIVE itself, in ROM
    EXPECT_GE(calc.word(cell), 0x80000u);       // the copy, in RAM
    EXPECT_EQ(calc.stackTexts(), (Stack{"# 00005", "# 00005"}));
}

TEST(FirmwareWords, StoAppendsToHome)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    ASSERT_TRUE(calc.run("1 IDNT A STO IDNT BB \"two\" SWAPCOLASTO"));
    const uint32_t home = calc.word(0x80711);
    const uint32_t last = home + 8 + calc.word(home + 8);
    EXPECT_EQ(calc.value(last, 2), 2u);
    EXPECT_EQ(firmware::objectText(calc, last + 8), "\"two\"");
    const uint32_t first = last - 5 - calc.word(last - 5);
    EXPECT_EQ(calc.word(first - 5), 0u);
    EXPECT_EQ(calc.value(first, 2), 1u);
    EXPECT_EQ(firmware::objectText(calc, first + 6), "# 00001");
    EXPECT_EQ(calc.word(0x80716), last + 8 + 16);   // PORT0: the end of home
    EXPECT_TRUE(calc.stackTexts().empty());
}

namespace {

// The entries of SUPROM28.a by name.
std::map<std::string, uint32_t> entryPoints()
{
    std::map<std::string, uint32_t> entries;
    for (const QByteArray& line : readWhole(binPath("SUPROM28.a")).split('\n')) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 3 && words[0].startsWith('=') && words[2].startsWith('#'))
            entries[words[0].mid(1).toStdString()] = words[2].mid(1).toUInt(nullptr, 16);
    }
    return entries;
}

std::string hex5(uint32_t v)
{
    std::string s;
    for (int i = 0; i < 5; ++i, v >>= 4)
        s += "0123456789ABCDEF"[v & 15];
    return s;
}

} // namespace

TEST(FirmwareSkip, TheRoutineAt03019StepsOverEveryKindOfObject)
{
    auto e = entryPoints();
    auto p = [&](const char* name) { return hex5(e.at(name)); };
    const std::string semi = p("SEMI"), bint = p("DOBINT") + "70000";
    const struct {
        const char* what;
        std::string nibbles;
    } cases[] = {
        {"pointer word", p("DUP")},
        {"system binary", bint},
        {"character", p("DOCHAR") + "14"},
        {"real", p("DOREAL") + std::string(16, '0')},
        {"complex", p("DOCMP") + std::string(32, '0')},
        {"string", p("DOCSTR") + "90000" + "1424"},
        {"code", p("DOCODE") + "A0000" + "01234"},
        {"identifier", p("DOIDNT") + "20" + "14" + "24"},
        {"local name", p("DOLAM") + "10" + "14"},
        {"tagged binary", p("DOTAG") + "10" + "14" + bint},
        {"long real", p("DOLNGREAL") + "70000" + "12" + "60000" + "9"},
        {"secondary", p("DOCOL") + bint + p("DUP") + p("DOCOL") + semi + semi},
        {"list in a symbolic", p("DOSYMB") + p("DOLIST") + bint + semi + semi},
        {"empty directory", p("DORRP") + "000" + "00000"},
        {"directory of one", p("DORRP") + "000" + "A0000" + "00000" + "10" + "14" + "10" + bint},
    };
    for (const auto& c : cases) {
        Calculator calc;
        ASSERT_TRUE(calc.runToSleep());
        const uint32_t at = 0xC0000, back = 0x7FFF0;
        for (size_t i = 0; i < c.nibbles.size(); ++i)
            calc.machine.bus.write(at + uint32_t(i), uint8_t(std::stoi(c.nibbles.substr(i, 1), nullptr, 16)));
        calc.machine.bus.writeNibbles(at + uint32_t(c.nibbles.size()), 0x12345, 5);   // what follows
        corvid::CpuState& s = calc.machine.cpu.state;
        s.d0 = at;
        s.pc = 0x03019;
        s.rstk.push(back);
        calc.machine.cpu.wake();
        calc.machine.breakpoints.setCpu(back, true);
        const corvid::RunResult r = calc.machine.run(100000, false);
        ASSERT_EQ(r.reason, corvid::StopReason::Breakpoint) << c.what;
        EXPECT_EQ(s.d0, at + c.nibbles.size()) << c.what;
    }
}

TEST(FirmwareServices, GarbageMemoryAndTextGiveSomeTextWithoutHanging)
{
    struct RandomMemory : firmware::FirmwareMemory {
        std::vector<uint8_t> nibbles;
        uint8_t nibble(uint32_t address) const override { return nibbles[address & 0xFFFFF]; }
    } memory;
    std::mt19937 random(8);
    memory.nibbles.resize(0x100000);
    for (int round = 0; round < 5; ++round) {
        for (uint8_t& n : memory.nibbles)
            n = uint8_t(random() & 15);
        for (int k = 0; k < 20; ++k)
            EXPECT_FALSE(firmware::objectText(memory, uint32_t(random() & 0xFFFFF)).empty());
        std::string line;
        for (int k = 0; k < 200; ++k)
            line += char(random() % 96 + 32);
        std::vector<uint8_t> object;
        std::string error;
        if (!firmware::parseLine(memory, line, object, error)) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(FirmwareRam, ResetLaysOutTheRegionsTheKalWindowWalks)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    auto e = entryPoints();
    // The eleven cells from TEMPOB on hold ascending region starts.
    const uint32_t tempob = e.at("TEMPOB");
    for (uint32_t k = 0; k < 10; ++k)
        EXPECT_LE(calc.word(tempob + 5 * k), calc.word(tempob + 5 * (k + 1))) << k;
    EXPECT_EQ(e.at("TEMPTOP"), tempob + 5);
    EXPECT_EQ(e.at("RSKTOP"), tempob + 10);
    EXPECT_EQ(e.at("DSKTOP"), tempob + 15);
    // No temporary object yet: the area holds only its 0 word.
    EXPECT_EQ(calc.word(tempob + 5), calc.word(tempob) + 5);
    EXPECT_EQ(calc.word(calc.word(tempob)), 0u);
    // Return stack and data stack: a 0 word at each base, both empty.
    EXPECT_EQ(calc.word(calc.word(e.at("TEMPTOP"))), 0u);
    EXPECT_EQ(calc.word(e.at("RSKTOP")), calc.word(e.at("TEMPTOP")) + 5);
    EXPECT_EQ(calc.word(calc.word(e.at("DSKTOP"))), 0u);
    EXPECT_EQ(calc.word(0x8082E), (calc.word(e.at("DSKTOP")) - calc.word(e.at("RSKTOP"))) / 5);
    // No local environment, no virtual stack, an empty home directory.
    EXPECT_EQ(calc.word(calc.word(e.at("TEMPENV"))), 0u);
    EXPECT_EQ(calc.word(e.at("VSTACK")), 0u);
    const uint32_t home = calc.word(e.at("USEROB"));
    EXPECT_EQ(calc.word(home), e.at("DORRP"));
    EXPECT_EQ(calc.value(home + 5, 8), 0u);
    EXPECT_EQ(firmware::objectText(calc, home), "DORRP");
}

// The second emulator's helper pushes an object while the CPU sleeps at the
// idle point, through the RAM cells alone, measuring it with the routine at
// 03019; then it presses ON. The firmware must take the stack from there.
TEST(FirmwareSecondEmulator, AnObjectPushedThroughTheRamCellsRunsWithShiftP)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    auto e = entryPoints();
    std::string object = "D9D20" "11920" "50000" "11920" "70000";   // :: # 5 # 7
    object.append(hex5(e.at("#+"))).append(hex5(e.at("DUP"))).append("B2130");   // #+ DUP ;
    corvid::Bus& bus = calc.machine.bus;
    auto word = [&](uint32_t a) { return calc.word(a); };
    auto setWord = [&](uint32_t a, uint32_t v) { bus.writeNibbles(a, v, 5); };

    const uint32_t a = word(0x806EE), b = word(0x806F3), c = word(0x806F8);
    ASSERT_LT(a + object.size() + 16, c);
    std::vector<uint8_t> saved;
    for (uint32_t i = a; i < b; ++i)
        saved.push_back(bus.read(i));
    bus.write(a, 0);
    for (size_t i = 0; i < object.size(); ++i)
        bus.write(a + 1 + uint32_t(i), uint8_t(std::stoi(object.substr(i, 1), nullptr, 16)));
    // MeasureObjectSize: D0 := the object, run 03019, size = D0 - object.
    const corvid::CpuState before = calc.machine.cpu.state;
    calc.machine.cpu.state.d0 = a + 1;
    calc.machine.cpu.state.pc = 0x03019;
    calc.machine.cpu.state.rstk.push(0x7FFF0);
    calc.machine.breakpoints.setCpu(0x7FFF0, true);
    calc.machine.cpu.wake();
    ASSERT_EQ(calc.machine.run(100000, false).reason, corvid::StopReason::Breakpoint);
    const uint32_t s = calc.machine.cpu.state.d0 - (a + 1);
    calc.machine.breakpoints.setCpu(0x7FFF0, false);
    calc.machine.cpu.state = before;
    calc.machine.cpu.asleep = true;
    ASSERT_EQ(s, object.size());

    setWord(0x806EE, a + s + 6);
    setWord(0x806F3, b + s + 6);
    setWord(0x8082E, (c - (b + s + 6)) / 5);
    for (size_t i = 0; i < saved.size(); ++i)
        bus.write(a + s + 6 + uint32_t(i), saved[i]);
    setWord(a + s + 1, s + 6);
    ASSERT_NE(word(0x8082E), 0u);
    setWord(0x8082E, word(0x8082E) - 1);
    setWord(word(0x806F8) - 5, a + 1);
    setWord(0x806F8, word(0x806F8) - 5);

    calc.machine.setOnKey(true);
    ASSERT_TRUE(calc.runToSleep());
    calc.machine.setOnKey(false);
    ASSERT_TRUE(calc.key(7, 1));
    ASSERT_TRUE(calc.key(1, 6));
    EXPECT_EQ(calc.stackTexts(), (Stack{"# 0000C", "# 0000C"}));
}

// A program that needs it goes to the program area; any other object
// loaded after it becomes a temporary object, as the second emulator pushes
// it, and the program stays where it runs.
TEST(FirmwareImport, AnObjectThatIsNoProgramLeavesTheProgramInPlace)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    calc.load("D9D20" "11920" "10000" "5000C" "B2130");   // :: # 1 PTR C0005 ;
    ASSERT_TRUE(calc.key(7, 1));
    ASSERT_EQ(calc.word(calc.word(DSKTOP)), 0xC0000u);
    const std::string program = calc.level1Text();
    calc.load("C2A20" "F0000" "84" "56" "C6" "C6" "F6");   // "Hello"
    ASSERT_TRUE(calc.key(7, 1));
    EXPECT_EQ(calc.stackTexts(), (Stack{"\"Hello\"", program}));
    EXPECT_NE(calc.word(calc.word(DSKTOP)), 0xC0000u);
}

// A program goes to the program area only when it needs to be there: one
// that runs anywhere (the evaluator's line, a program of ROM pointers and
// inline data) becomes a temporary object and leaves the program in the area
// alone. The second emulator's push decides the same (fw::NeedsProgramArea).
TEST(FirmwareImport, OnlyAProgramThatNeedsTheProgramAreaReplacesTheOneThere)
{
    const std::string inArea = "D9D20" "5000C" "B2130";   // :: PTR C0005 ;
    const struct {
        const char* what;
        std::string program;
        bool needsArea;
    } cases[] = {
        {"the evaluator's line", Calculator::evaluatorProgram("# 5 # 7 #+"), false},
        {"the line with the pad nibble of its file", Calculator::evaluatorProgram("# 5 # 7 #+") + "F", false},
        {"an inline binary and a ROM pointer", "D9D20" "11920" "10000" "CA593" "B2130", false},
        {"a list and a secondary inside it", "D9D20" "41320" "11920" "10000" "B2130" "D9D20" "CA593" "B2130" "B2130",
         false},
        {"an empty secondary", "D9D20" "B2130", false},
        {"a pointer into the program area", inArea, true},
        {"that pointer in an inner secondary", "D9D20" "D9D20" "5000C" "B2130" "B2130", true},
        {"inline code", "D9D20" "EB120" "70000" "01" "B2130", true},
        {"two objects", "D9D20" "B2130" "D9D20" "B2130", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> nibbles;
        for (char h : c.program)
            nibbles.push_back(uint8_t(std::stoi(std::string(1, h), nullptr, 16)));
        EXPECT_EQ(fw::NeedsProgramArea(nibbles.data(), nibbles.size()), c.needsArea);

        Calculator calc;
        ASSERT_TRUE(calc.runToSleep());
        calc.load(inArea);
        ASSERT_TRUE(calc.key(7, 1));
        ASSERT_EQ(calc.word(calc.word(DSKTOP)), 0xC0000u);
        calc.load(c.program);
        ASSERT_TRUE(calc.key(7, 1));
        const uint32_t level1 = calc.word(calc.word(DSKTOP));
        EXPECT_EQ(level1 == 0xC0000u, c.needsArea) << std::hex << level1;
        std::string taken, area;
        // A temporary object keeps the object without the pad nibble.
        const std::string object = c.program.back() == 'F' ? c.program.substr(0, c.program.size() - 1) : c.program;
        for (size_t i = 0; i < object.size(); ++i)
            taken += "0123456789ABCDEF"[calc.nibble(level1 + uint32_t(i))];
        for (size_t i = 0; i < inArea.size(); ++i)
            area += "0123456789ABCDEF"[calc.nibble(0xC0000 + uint32_t(i))];
        EXPECT_EQ(taken, object);
        // The program in the area stays unless the new one needs the area.
        EXPECT_EQ(area, c.needsArea ? c.program.substr(0, inArea.size()) : inArea);
    }
}

TEST(FirmwareRam, ARestartKeepsObjectsStackAndHomeWhileTheLayoutHolds)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    ASSERT_TRUE(calc.run("7 IDNT A STO 8 9"));
    const Stack before = calc.stackTexts();
    ASSERT_EQ(before, (Stack{"# 00009", "# 00008"}));
    const uint32_t homeEnd = calc.word(0x80716);

    calc.machine.reset();   // the CPU starts again; RAM stays
    ASSERT_TRUE(calc.runToSleep());
    EXPECT_EQ(calc.stackTexts(), before);
    EXPECT_EQ(calc.word(0x80716), homeEnd);
    EXPECT_EQ(calc.word(0x806F3), calc.word(0x806EE) + 5);   // an empty return stack
    ASSERT_TRUE(calc.run("#+"));
    EXPECT_EQ(calc.stackTexts(), (Stack{"# 00011"}));
}

namespace {

// Each library into port 0 through the inbox, as AutoLoad stores it.
void storeLibraries(Calculator& calc, const std::vector<std::pair<uint32_t, uint32_t>>& libraries)
{
    for (const auto& [number, value] : libraries) {
        calc.load(tinyLibraryNibbles(number, value));
        ASSERT_TRUE(calc.key(7, 1));
        ASSERT_TRUE(calc.run("% 0 xSTO"));
    }
    ASSERT_NE(calc.word(0xD8000), 0u);
}

} // namespace

// ZERO's body once held DROPTRUE's address; every system binary in ROM
// reads as its own number.
TEST(FirmwareWords, EverySystemBinaryInRomIsItsOwnNumber)
{
    const struct {
        const char* name;
        const char* value;
    } binaries[] = {
        {"ZERO", "# 00000"}, {"ONE", "# 00001"}, {"TWO", "# 00002"}, {"THREE", "# 00003"},
        {"FOUR", "# 00004"}, {"FIVE", "# 00005"}, {"TEN", "# 0000A"}, {"MINUSONE", "# FFFFF"},
        {"IfFieldTypeChoose", "# 00000"}, {"IfFieldTypeCheck", "# 00001"}, {"IfFieldTypeText", "# 00002"},
        {"IfFieldTypeChooseEdit", "# 00003"}, {"IfObReal", "# 00000"}, {"IfObCmp", "# 00001"},
        {"IfObStr", "# 00002"}, {"IfObArray", "# 00003"}, {"IfObInt", "# 00004"}, {"IfObList", "# 00005"},
        {"IfObId", "# 00006"}, {"IfObPrg", "# 00007"}, {"IfObAlg", "# 00008"}, {"IfObHxs", "# 00009"},
        {"IfObUnit", "# 0000A"},
    };
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    for (const auto& b : binaries) {
        ASSERT_TRUE(calc.run(b.name));
        EXPECT_EQ(calc.stackTexts(), (Stack{b.value})) << b.name;
        ASSERT_TRUE(calc.run("DROP"));
    }
    // A count from ZERO ends.
    ASSERT_TRUE(calc.run("ZERO BEGIN #1+ DUP THREE #= UNTIL"));
    EXPECT_EQ(calc.stackTexts(), (Stack{"# 00003"}));
}

// An error without a trap and ON abandon the program with a warm start,
// also after the program made temporary objects: the stack as the program
// left it, home and port 0 stay.
TEST(FirmwareRam, AnErrorOrOnAfterTemporaryObjectsKeepsStackHomeAndPort0)
{
    enum class Way { Error, On };
    for (Way way : {Way::Error, Way::On}) {
        SCOPED_TRACE(way == Way::Error ? "an error" : "ON");
        Calculator calc;
        ASSERT_TRUE(calc.runToSleep());
        ASSERT_NO_FATAL_FAILURE(storeLibraries(calc, {{291, 7}}));
        ASSERT_TRUE(calc.run("7 IDNT H STO 1 2"));
        const uint32_t homeEnd = calc.word(0x80716);
        const uint32_t port0 = calc.word(0xD8000);
        Stack left;
        if (way == Way::Error) {
            ASSERT_TRUE(calc.run("5 #1+ :0:% 999 xPURGE 8"));
            left = {"TAG 0 % 999", "# 00006", "# 00002", "# 00001"};
        } else {
            std::string program = Calculator::evaluatorProgram("5 #1+ BEGIN AGAIN");
            program.erase(program.size() - 10, 5);
            calc.load(program);
            ASSERT_TRUE(calc.key(7, 1));
            calc.machine.setKey(1, 1u << 6, true);
            ASSERT_EQ(calc.machine.run(300000, false).reason, corvid::StopReason::Budget) << "it runs";
            calc.machine.setKey(1, 1u << 6, false);
            calc.machine.setOnKey(true);
            ASSERT_TRUE(calc.runToSleep());
            calc.machine.setOnKey(false);
            left = {"# 00006", "# 00002", "# 00001"};
        }
        EXPECT_EQ(calc.stackTexts(), left);
        EXPECT_EQ(calc.word(0x80716), homeEnd) << "home";
        EXPECT_EQ(calc.word(0xD8000), port0) << "port 0";
        ASSERT_TRUE(calc.run("ROMPTR 291 0"));
        EXPECT_EQ(calc.stackTexts().front(), "# 00007");
    }
}

// A damaged data stack alone starts warm with an empty stack; a damaged
// layout starts cold.
TEST(FirmwareRam, OnlyADamagedLayoutStartsCold)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    ASSERT_TRUE(calc.run("7 IDNT A STO 8 9"));
    const uint32_t homeEnd = calc.word(0x80716);
    calc.machine.bus.writeNibbles(0x806F8, 0x80000, 5);   // DSKTOP below the temporary objects
    calc.machine.reset();
    ASSERT_TRUE(calc.runToSleep());
    EXPECT_TRUE(calc.stackTexts().empty());
    EXPECT_EQ(calc.word(0x80716), homeEnd);

    calc.machine.bus.writeNibbles(0x806EE, 0xC0000, 5);   // TEMPTOP past the data stack
    calc.machine.reset();
    ASSERT_TRUE(calc.runToSleep());
    EXPECT_EQ(calc.word(0x80716), calc.word(0x80711) + 13);   // an empty home
}

// An error trapped after temporary objects were made goes on with the
// return stack as it stands then (GETTEMP moved it up).
TEST(FirmwareWords, ATrapAfterTemporaryObjectsReturnsToItsCaller)
{
    Calculator calc;
    ASSERT_TRUE(calc.runToSleep());
    ASSERT_TRUE(calc.run(":: xIFERR :: 1 2 #+ 4 #1+ :0:% 999 xPURGE ; xTHEN DROP 9 xIFEND 7 ; 6"));
    EXPECT_EQ(calc.stackTexts(), (Stack{"# 00006", "# 00007", "# 00009", "# 00005", "# 00003"}));
}

// A purge never changes what a stack level reads: a level in the purged
// library keeps a copy, one in a later library follows it down, and a
// purge from inside the library itself is refused.
TEST(FirmwareWords, APurgeLeavesWhatStackLevelsRead)
{
    const struct {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> libraries;
        std::string line;
        Stack stack;
        bool port0Empty;
    } cases[] = {
        {"a level in the library", {{291, 7}}, "ROMPTR 291 0 :0:% 291 xPURGE", {"# 00007"}, true},
        {"a level in a later library", {{291, 7}, {292, 8}},
         "ROMPTR 292 0 DUP :0:% 291 xPURGE ROMPTR 292 0 EQ", {"TRUE", "# 00008"}, false},
        {"a local in the library", {{291, 7}},
         "ROMPTR 291 0 { LAM a } BIND :0:% 291 xPURGE LAM a ABND", {"# 00007"}, true},
        {"the library purging itself", {{291, 7}}, "1 :0:% 291 ROMPTR 291 1", {"TAG 0 % 291", "# 00001"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Calculator calc;
        ASSERT_TRUE(calc.runToSleep());
        ASSERT_NO_FATAL_FAILURE(storeLibraries(calc, c.libraries));
        ASSERT_TRUE(calc.run(c.line));
        EXPECT_EQ(calc.stackTexts(), c.stack);
        EXPECT_EQ(calc.word(0xD8000) == 0, c.port0Empty);
    }
}
