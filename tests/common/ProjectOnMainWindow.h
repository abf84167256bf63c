#pragma once
// The project window's hooks into the main window, wired as the program wires
// them: the build line, the project line and the symbol loads of Reload and of
// every build.

#include "UFProject.h"
#include "mainform.h"

inline void wireProjectToMainWindow(TFProject& project, TFMainForm& main)
{
    project.onBuildOutcome = [&main](const QString& line, bool failed) { main.ShowBuildOutcome(line, failed); };
    project.onProjectInfo = [&main](const QString& name, const QString& program, uint32_t address,
                                           uint32_t lostAt) {
        main.ShowProjectInfo(name, program, address, lostAt);
    };
    project.onLoadSymbols = [&main](const QString& command) { main.LoadSymbols(command); };
}
