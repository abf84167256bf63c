#pragma once
// Literal forms our compiler reads, through the firmware's line parser and
// back through its printer, as the one-line evaluator shows them on either
// emulator (every form, and the errors, are in the firmware's own tests).

#include <string>
#include <vector>

struct EvalLiteralCase {
    std::string line;
    std::string result;
};

inline const std::vector<EvalLiteralCase> EvalLiteralCases = {
    {"{ ZINT -45 % 1.5 CHR A HXS 3 F %% 00010 1500000000000000 }",
     "{ ZINT -45 % 1.5 CHR 41 HXS 00003 00F %% 00010 1500000000000000  }"},
    {"TAG X ROMPTR 512 1", "TAG X ROMPTR 512 1"},
    {"' FLASHPTR IfMain2", "FLASHPTR IfMain2"},
    // Evaluated, a flash pointer runs its entry: bank 0, command 0 is SWAPDROP.
    {"# 1 # 2 FLASHPTR 0 0", "# 00002"},
    {"ZINT 12G", "Error: bad integer"},
    // Texts past 2000 characters come back whole; a name too long for its
    // 2-nibble count is refused.
    {"\"" + std::string(2100, 'x') + "\"", std::string(2100, 'x')},
    {"HXS 7D0 " + std::string(2000, 'A'), "HXS 007D0 " + std::string(2000, 'A')},
    {":" + std::string(300, 'n') + ":1", "Error: bad name: a name holds at most 255 characters"},
    {"IDNT " + std::string(256, 'n'), "Error: bad name: a name holds at most 255 characters"},
    // A line within its 4096 characters is read whole, however many words it holds.
    {[] {
         std::string line;
         for (int i = 0; i < 2000; ++i)
             line += "1 ";
         return line + "2 3 4";
     }(),
     "# 00004"},
};
