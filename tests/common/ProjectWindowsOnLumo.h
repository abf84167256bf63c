#pragma once
// The windows a project's road goes through in the program — the debugger,
// the main window, the source editor and the project manager — over the first
// emulator running our firmware without a window of its own. The CPU and KAL
// windows are stand-ins that count the stops posted to them. A test adds the
// windows of its own road in its SetUp, after these.

#include "../outside/rom/FirmwareFiles.h"
#include "ProjectOnMainWindow.h"
#include "StopCounter.h"
#include "QtTestApp.h"

#include "Prompt.h"
#include "SourceEditForm.h"
#include "UDebugger.h"
#include "UFProject.h"
#include "lrworking.h"
#include "lumo_testing.h"
#include "mainform.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class ProjectWindowsOnLumo : public ::testing::Test {
protected:
    void SetUp() override
    {
        previous_ = QDir::currentPath();
        romImage_ = firmware_test::romImage();
        ASSERT_FALSE(romImage_.empty()) << "the firmware is built beside the tests";
        LumoTestSetHeadless(1);
        LumoTestSetStartHalted(0);
        LumoTestUseRomImage(romImage_.data(), static_cast<uint32_t>(romImage_.size()));

        debugger_ = std::make_unique<TDebugger>();
        debugger_->FollowStops(TDebugger::StopKind::Machine, &asmWindow_);
        debugger_->FollowStops(TDebugger::StopKind::Kal, &kalWindow_);
        main_ = std::make_unique<TFMainForm>();
        FMainForm = main_.get();
        editor_ = std::make_unique<TSourceLevelForm>();
        SourceLevelForm = editor_.get();
        project_ = std::make_unique<TFProject>();
        FProject = project_.get();
        wireProjectToMainWindow(*project_, *main_);
    }
    // A test's own windows go in its TearDown, before these.
    void TearDown() override
    {
        project_.reset();
        editor_.reset();
        SourceLevelForm = nullptr;
        main_.reset();
        debugger_.reset();
        LumoTestUseRomImage(nullptr, 0);
        QDir::setCurrent(previous_);
        SetRelocationBase(0);
    }

    TemporarySettings settings_;
    RecordingPrompt prompt_;
    ScopedPrompt scopedPrompt_{prompt_};
    QTemporaryDir dir_;
    QString previous_;
    std::vector<uint8_t> romImage_;
    StopReceiver asmWindow_;
    StopReceiver kalWindow_;
    std::unique_ptr<TDebugger> debugger_;
    std::unique_ptr<TFMainForm> main_;
    std::unique_ptr<TSourceLevelForm> editor_;
    std::unique_ptr<TFProject> project_;
};
