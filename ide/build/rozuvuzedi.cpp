/*
 * Holds the program-wide number of the running tool, initially none.
 */
#include "rozuvuzedi.h"

int CurrentTool = 0;
