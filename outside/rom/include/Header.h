* Header.h: the standard KAL definitions of our calculator.
* The firmware's entries themselves come from the entry-point list
* SUPROM28.a, which every build links against; this file adds the
* names sources commonly write for small system binaries.

DEFINE BINT0 ZERO
DEFINE BINT1 ONE
DEFINE BINT2 TWO
DEFINE BINT3 THREE
DEFINE BINT4 FOUR
DEFINE BINT5 FIVE
DEFINE BINT6 # 6
DEFINE BINT7 # 7
DEFINE BINT8 # 8
DEFINE BINT9 # 9
DEFINE BINT10 TEN
DEFINE BINT11 # B
DEFINE BINT12 # C
DEFINE BINT13 # D
DEFINE BINT14 # E
DEFINE BINT15 # F

