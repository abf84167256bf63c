// The whole program as it starts, for tests that drive it: the main window
// shown, the other windows made after its first paint, settings of the test's
// own and every question recorded.
#pragma once

#include "ProgramWindows.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "mainform.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class ProgramOnScreen : public ::testing::Test {
protected:
    void start()
    {
        windows = std::make_unique<ProgramWindows>();
        FMainForm->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(FMainForm));
        windows->createTheRest();
        QTest::qWait(50);  // the event loop runs
    }
    void TearDown() override { windows.reset(); }

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    std::unique_ptr<ProgramWindows> windows;
};
