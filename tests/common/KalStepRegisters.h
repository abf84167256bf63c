#pragma once
// The KAL step's short register read against a whole block read at the same
// moment: the fields the step uses must be the whole block's, with and
// without the stack and cycle fields.

#include "LDeb.h"

#include <gtest/gtest.h>

template <typename ReadShort>
void ExpectShortReadMatches(const TCpuRegisterBlock& whole, ReadShort readShort)
{
    for (bool stackAndCycles : {false, true}) {
        SCOPED_TRACE(stackAndCycles ? "with the stack and cycles" : "banks only");
        TCpuRegisterBlock step;
        readShort(step, stackAndCycles);
        EXPECT_EQ(step.V1, whole.V1);
        EXPECT_EQ(step.V2, whole.V2);
        if (stackAndCycles) {
            EXPECT_EQ(step.B, whole.B);
            EXPECT_EQ(step.D0, whole.D0);
            EXPECT_EQ(step.D1, whole.D1);
            EXPECT_EQ(step.Cycles, whole.Cycles);
        }
    }
}
