/*
 * Works out how many nibbles an instruction takes and whether execution is sure to go on behind
 * it, from its nibbles alone. Both functions walk the same tree: the first nibble settles most
 * groups, while group 8 goes on through 80, 808 and 81 to later nibbles. They keep no state and
 * can be called in any order. Nibbles index 16-entry tables unmasked, so each must be 0..15.
 */
#include "Decode.h"

namespace corvid {
namespace {

// Lengths of the groups whose length depends only on the first two nibbles;
// 0 marks the ones worked out below.
constexpr uint8_t Group1Length[16] = {3, 3, 3, 3, 3, 4, 3, 3, 3, 4, 6, 7, 3, 4, 6, 7};
constexpr uint8_t Group8Length[16] = {0, 0, 3, 5, 3, 3, 5, 5, 5, 5, 5, 5, 6, 7, 6, 7};
constexpr uint8_t Group80Length[16] = {3, 3, 3, 3, 3, 3, 3, 3, 0, 3, 3, 3, 4, 4, 3, 4};
constexpr uint8_t Group808Length[16] = {4, 0, 0, 4, 5, 5, 7, 7, 5, 5, 7, 7, 4, 4, 4, 4};
constexpr uint8_t Group81Length[16] = {3, 3, 3, 3, 3, 3, 3, 3, 6, 5, 6, 4, 3, 3, 3, 3};
constexpr uint8_t FirstLength[16] = {2, 0, 2, 0, 3, 3, 4, 4, 0, 5, 3, 3, 2, 2, 2, 2};

} // namespace

int instructionLength(const uint8_t* n) {
    switch (n[0]) {
    case 0x0: return n[1] == 0xE ? 4 : 2;
    case 0x1: return Group1Length[n[1]];
    // The second nibble is the digit count less one, after a 2-nibble opcode: 1 digit gives 3, 16
    // digits give 18.
    case 0x3: return n[1] + 3;
    case 0x8:
        if (n[1] == 0x0) {
            if (n[2] != 0x8)
                return Group80Length[n[2]];
            if (n[3] == 0x1)
                return n[4] == 0 ? 5 : 6;
            // The longest encoding: 16 digits behind five nibbles make 21.
            if (n[3] == 0x2)
                return n[4] + 6;
            return Group808Length[n[3]];
        }
        if (n[1] == 0x1)
            return Group81Length[n[2]];
        return Group8Length[n[1]];
    default: return FirstLength[n[0]];
    }
}

bool fallsThrough(const uint8_t* n) {
    switch (n[0]) {
    case 0x0: return n[1] >= 0x4 && n[1] != 0xF;
    case 0x4: case 0x5: case 0x6: case 0x7: case 0x9: return false;
    case 0x8:
        switch (n[1]) {
        case 0x0:
            if (n[2] == 0x7)
                return false;   // SHUTDN
            if (n[2] == 0x8) {
                if (n[3] == 0x1)
                    return n[4] != 0x1 && n[4] != 0x3;   // the service gate and the break may halt
                // 6, 7, A and B are bit tests with a branch, C and E jumps.
                return !(n[3] == 0x6 || n[3] == 0x7 || n[3] == 0xA || n[3] == 0xB || n[3] == 0xC || n[3] == 0xE);
            }
            return true;
        case 0x1: return !(n[2] == 0xB && (n[3] == 2 || n[3] == 3 || n[3] == 6 || n[3] == 7));
        case 0x3: case 0x6: case 0x7: case 0x8: case 0x9: case 0xA: case 0xB:
        case 0xC: case 0xD: case 0xE: case 0xF: return false;
        default: return true;
        }
    default: return true;
    }
}

} // namespace corvid
