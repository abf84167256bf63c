#pragma once
// A project built with our toolchain as the build pipeline runs it, then
// loaded into the first emulator as the debugger loads objects and run with
// left shift P, on a calculator asleep in its idle loop.

#include "LumoCalculator.h"
#include "ProjectBuild.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace firmware_test {

class BuildOnCalculator : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(calc.created());
        ASSERT_TRUE(calc.waitAsleep());
    }

    // One built object file into the inbox, as the debugger's object load puts it.
    bool load(const QString& object) { return EmuLoadObject(build.path(object).toLocal8Bit().constData()) != 0; }
    // The objects in order, then left shift P once the calculator is idle: the
    // firmware takes them from the inbox and evaluates level 1.
    void loadAndRun(const QStringList& objects)
    {
        for (const QString& object : objects)
            ASSERT_TRUE(load(object)) << object.toStdString();
        ASSERT_TRUE(calc.waitAsleep());
        ASSERT_TRUE(calc.shiftKey());
        ASSERT_TRUE(calc.pKey());
    }

    LumoCalculator calc;
    ProjectBuild build;
};

} // namespace firmware_test
