#include "ProgramWindows.h"

#include "CpuCompare.h"
#include "EditorControl.h"
#include "EditorOptions.h"
#include "EditorServices.h"
#include "FBreakPointChoice.h"
#include "FInformEdit.h"
#include "FRamView.h"
#include "FSpeed.h"
#include "FTxtEval.h"
#include "InformEditFullPageEdit.h"
#include "QuillBackend.h"
#include "Settings.h"
#include "SlotGuard.h"
#include "SourceEditForm.h"
#include "UAbout.h"
#include "UDebugger.h"
#include "UFProject.h"
#include "UnResolved.h"
#include "emuDebugForm.h"
#include "kaldebform.h"
#include "mainform.h"
#include "mapnebra.h"
#include "windowsPosSave.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeySequence>
#include <cstdlib>
#include <exception>

ProgramWindows::ProgramWindows() : debugger_(std::make_unique<TDebugger>())
{
    FMainForm = keep(new TFMainForm);
    // Every editor shares the main window's completion and templates.
    ShareTypingAids(FMainForm, FMainForm->znAutoComplete1.get());
    // The second emulator: its back-end and its menu item.
    RegisterQuillMBackend(*debugger_);
    if (RealQuillMachine())
        FMainForm->offer(FMainForm->QuillM1, [] { FMainForm->None1Click(2); });
}

namespace {

// The windows built at their first use, as the wiring below reaches them.
TSourceLevelForm& editor()
{
    return *Needed(SourceLevelForm);
}

TIfEdit& designer()
{
    return *Needed(IfEdit);
}

// A window the user asked for comes to the front.
void bringForward(QWidget& window)
{
    window.show();
    window.raise();
}

// A key of the editor's that the emulators' windows share: it builds the
// editor the first time and runs the editor's item.
QAction* editorKey(const QKeySequence& key, QAction* TSourceLevelForm::*item)
{
    auto* action = new QAction(FMainForm);
    action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, FMainForm, guardSlot([item] { (editor().*item)->trigger(); }));
    return action;
}

} // namespace

void ProgramWindows::createTheRest()
{
    DebugF = keep(new TDebugF);
    FMainForm->offer(FMainForm->DebuggerASM1, [] { bringForward(*DebugF); });
    MemoryView = keep(new TMemoryView);
    FMainForm->offer(FMainForm->MemoryMap1, [] { bringForward(*MemoryView); });
    TKalDebForm = keep(new TTKalDebForm);
    FMainForm->offer(FMainForm->DebuggerKAL1, [] { bringForward(*TKalDebForm); });
    BreakPointChoice = keep(new TBreakPointChoice);
    FMainForm->offer(FMainForm->Breakpoints1, [] { Debugger->ShowBreakpointDialog(); });
    buildOnFirstUse<TTextView>([this] { TextView = join(new TTextView); });
    buildOnFirstUse<TRefError>([this] {
        RefError = join(new TRefError);
        RefError->openReport = [](const QString& file) { editor().OpenForEditing(file); };
    });
    FMainForm->offer(FMainForm->Entrypoints1, [] { bringForward(*Needed(RefError)); });
    buildOnFirstUse<TFMapNebra>([this] {
        FMapNebra = join(new TFMapNebra);
        FMapNebra->SetArgs(FMainForm->Options);
        FMapNebra->openSource = [](const QString& file) { editor().OpenForEditing(file); };
    });
    FMainForm->offer(FMainForm->FilesLoading1, [] { bringForward(*Needed(FMapNebra)); });
    FMainForm->onSymbolOptions = [](const QStringList& options) {
        if (FMapNebra)
            FMapNebra->SetArgs(options);
    };

    // The editor: its menu items and keys, the messages of a load, an address
    // the debugger shows build it. What only serves an editor that exists waits for it.
    buildOnFirstUse<TSourceLevelForm>([this] { buildEditor(); });
    FMainForm->offer(FMainForm->Editor1, [] {
        bringForward(editor());
        editor().activateWindow();
    });
    FMainForm->offer(FMainForm->open1, [] { editor().Open1Click(); });
    FMainForm->offer(FMainForm->newfile1, [] { editor().New1->trigger(); });
    FMainForm->onAddMessage = [](const QString& line) { editor().AddMessage(line); };
    BreakPointChoice->onRefreshBreakpointMarks = [] {
        if (SourceLevelForm)
            SourceLevelForm->RefreshBreakpointMarks();
    };
    // The editor sets its own when it is built.
    Debugger->OnShowAddress = [](TDebugger&, int32_t address) { editor().ShowAddressHandler(address); };
    // Shift+Space expands the user's templates before the editor has read them.
    TEditorOptionsPage::ReadStoredTemplates(*FMainForm->znAutoComplete1);
    buildOnFirstUse<TAbout>([this] { About = join(new TAbout(FMainForm)); });
    buildOnFirstUse<TIfEdit>([this] {
        IfEdit = join(new TIfEdit);
        IfEdit->projectFileName = [] { return FProject->ProjectFileName(); };
    });
    buildOnFirstUse<TFIFullPageEdit>([this] { FIFullPageEdit = join(new TFIFullPageEdit); });
    FProject = keep(new TFProject);
    joinProject();
    Speed = keep(new TSpeed(ConfigureQuillSpeed));
    buildOnFirstUse<TTTextExec>([this] { TTextExec = join(new TTTextExec); });
    FMainForm->offer(FMainForm->TextExec1, [] { bringForward(*Needed(TTextExec)); });

    // The main window's keys act from every window; the source editor's
    // breakpoint keys (F5, F6) from the emulators' windows too, before the
    // editor is built.
    FMainForm->ShareProgramKeys({editorKey(QKeySequence(Qt::Key_F5), &TSourceLevelForm::AsmBreak1),
                                 editorKey(QKeySequence(Qt::Key_F6), &TSourceLevelForm::KalBreak1)});

    // Every editor control that exists now offers completion and templates.
    AttachCompletion();

    // Exit steps, in the order they run after the main window's own
    // position: the positions of DebugF, MemoryView and TKalDebForm; the
    // editor's SaveOnClose, then its position; the positions of
    // BreakPointChoice and RefError; the project's AskSaveOnExit, then its
    // position; the designer's question, then the positions of IfEdit and
    // Speed. A save that fails at one of the questions stops the exit there.
    // A window never built has nothing to ask and keeps its stored place.
    FMainForm->addShutdownStep([] { DebugF->WindowPosSave1->Save(); });
    FMainForm->addShutdownStep([] { MemoryView->WindowPosSave1->Save(); });
    FMainForm->addShutdownStep([] { TKalDebForm->WindowPosSave1->Save(); });
    FMainForm->addSaveStep([] {
        // A file kept as another program changed it still has the user's edit: the exit stops.
        return !SourceLevelForm || SourceLevelForm->SaveOnClose();
    });
    FMainForm->addShutdownStep([] {
        if (SourceLevelForm)
            SourceLevelForm->WindowPosSave1->Save();
    });
    FMainForm->addShutdownStep([] { BreakPointChoice->WindowPosSave1->Save(); });
    FMainForm->addShutdownStep([] {
        if (RefError)
            RefError->WindowPosSave1->Save();
    });
    FMainForm->addSaveStep([] { return FProject->AskSaveOnExit(); });
    FMainForm->addShutdownStep([] { FProject->WindowPosSave1->Save(); });
    FMainForm->addSaveStep([] { return !IfEdit || IfEdit->AskSaveOnExit(); });
    FMainForm->addShutdownStep([] {
        if (IfEdit)
            IfEdit->WindowPosSave1->Save();
    });
    FMainForm->addShutdownStep([] { Speed->WindowPosSave1->Save(); });

    // The windows open at the last exit open again.
    if (TWindowPosSave::WasShown(QStringLiteral("RefError")))
        Needed(RefError);
    if (TWindowPosSave::WasShown(QStringLiteral("SourceLevelForm")))
        Needed(SourceLevelForm);
    if (TWindowPosSave::WasShown(QStringLiteral("IfEdit")))
        Needed(IfEdit);
}

void ProgramWindows::buildEditor()
{
    SourceLevelForm = join(new TSourceLevelForm);
    SourceLevelForm->onShowInformEdit = [] { bringForward(designer()); };
    SourceLevelForm->onBuildProject = [] { FProject->Buildproject1->trigger(); };
    SourceLevelForm->onCompileFile = [](const QString& fileName) { FProject->CompileFile(fileName); };
    SourceLevelForm->onAddFileToProject = [](const QString& fileName) { FProject->AddFileToList(fileName); };
    // The editor's New (Ctrl+N, also from the main window) makes a new source of the project.
    QObject::connect(SourceLevelForm->New1, &QAction::triggered, FProject->Newfile1, &QAction::trigger);
}

void ProgramWindows::attachCompletion(QWidget* window)
{
    TEditorControl::attachAll(window, FMainForm);
}

ProgramWindows::~ProgramWindows()
{
    // The emulator stops (and its threads end) while every window still stands.
    debugger_.reset();
    for (const auto& forget : forgetBuilders_)
        forget();
    TTextExec = nullptr;
    Speed = nullptr;
    FProject = nullptr;
    FIFullPageEdit = nullptr;
    IfEdit = nullptr;
    About = nullptr;
    SourceLevelForm = nullptr;
    FMapNebra = nullptr;
    RefError = nullptr;
    BreakPointChoice = nullptr;
    TextView = nullptr;
    TKalDebForm = nullptr;
    MemoryView = nullptr;
    DebugF = nullptr;
    ShareTypingAids(nullptr, nullptr);
    FMainForm = nullptr;
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        delete *it;
}

// The project manager's menu items, its hooks in the main window, the main window's in it, and the designer.
void ProgramWindows::joinProject()
{
    FMainForm->offer(FMainForm->ViewProject1, [] { FProject->show(); FProject->raise(); });
    FMainForm->offer(FMainForm->build1, [] { FProject->Buildproject1->trigger(); });
    FMainForm->offer(FMainForm->openprg1, [] { FProject->Open1->trigger(); });
    FMainForm->offer(FMainForm->SavePrg1, [] { FProject->Save1->trigger(); });
    FMainForm->offer(FMainForm->NewProject1, [] { FProject->NewProject1->trigger(); });
    FMainForm->offer(FMainForm->AddToPrj1, [] { FProject->Addtoproject1->trigger(); });
    FMainForm->offer(FMainForm->NewProjectFile1, [] { FProject->Newfile1->trigger(); });
    FMainForm->offer(FMainForm->NewInformBox1, [] { FProject->NewInformBox1->trigger(); });
    FMainForm->onLoadProject = [](const QString& fileName) { FProject->LoadProject(fileName); };
    FMainForm->onEmuRam = [] { return FProject->settings().EmuRam; };
    FMainForm->onQuillRam = [] { return FProject->settings().QuillRam; };
    FProject->onBuildOutcome = [](const QString& line, bool failed) { FMainForm->ShowBuildOutcome(line, failed); };
    FProject->onProjectInfo = [](const QString& project, const QString& program, uint32_t address) {
        FMainForm->ShowProjectInfo(project, program, address);
    };
    FProject->onLoadSymbols = [](const QString& command) { FMainForm->LoadSymbols(command); };
    FProject->onOpenInformBox = [](const QString& fileName) { designer().LoadFromFile(fileName); };
}

void EndProgramWhenMainWindowCloses()
{
    // exit(), not quit(): quit() closes every window again, and the editor's
    // and the designer's close handlers would ask their questions once more.
    QObject::connect(FMainForm, &TFMainForm::closed, qApp, [] { QCoreApplication::exit(0); });
}

void EndProgramOnSignal()
{
    // Whatever the UI thread was doing (a question open, a build, ...) stays
    // where it is: nothing returns into it, so nothing it would write is written.
    try {
        if (FMainForm)
            FMainForm->SavePlacesWithoutQuestions();
        Settings::sync();
    } catch (...) {
        // The places are a comfort; ending is what was asked for.
    }
    std::_Exit(0);
}
