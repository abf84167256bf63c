#pragma once
// The source editor window: open source files in tabs, the message pane under
// the editor, the status bar; it opens the source line of every address the
// debugger shows.

#include <QMainWindow>
#include <QString>
#include <functional>

class TLFile;

class TSourceLevelForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TSourceLevelForm(QWidget* parent = nullptr);
    ~TSourceLevelForm() override;

    // Opens FileName (or shows its tab) with the caret on Line (from 1); Module, when
    // given, is the link module whose listing covers the file.
    void OpenFileAt(const QString& FileName, int Line, TLFile* Module = nullptr);
    // A line at the end of the message pane.
    void AddMessage(const QString& Line);
    // Empties the message pane.
    void ClearMessages();
    // Saves every modified open file (never the scratch text).
    void SaveAllFiles();
    // At shutdown: asks about each modified file and saves the ones the user wants.
    void SaveOnClose();
    // Rebuilds the breakpoint marks of the file shown.
    void RefreshBreakpointMarks();

    // F9 (the project's build) and Ctrl+F9 (compile and assemble one file): the
    // project manager fills these in.
    std::function<void()> onBuildProject;
    std::function<void(const QString& fileName)> onCompileFile;
};

// The two text channels of the toolchain library: output is always shown,
// messages only while the KAL compiler or the assembler runs.
void ToolOutputCallback(const char* Text);
void ToolMessageCallback(const char* Text);

extern TSourceLevelForm* SourceLevelForm;
