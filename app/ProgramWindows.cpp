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
#include "WindowForward.h"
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
#include <stdexcept>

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

// A key of the editor's that the emulators' windows share: it builds the
// editor the first time and runs the editor's item.
QAction* editorKey(const QKeySequence& key, QAction* TSourceLevelForm::*item)
{
    auto* action = new QAction(FMainForm);
    action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, FMainForm, guardSlot([item] { (editor().*item)->trigger(); }));
    return action;
}

// What needs the editor built, right after it is.
void wireEditor(TSourceLevelForm& editor)
{
    editor.onShowInformEdit = [] { BringForward(designer()); };
    editor.onBuildProject = [] { FProject->Buildproject1->trigger(); };
    editor.onCompileFile = [](const QString& fileName) { FProject->CompileFile(fileName); };
    editor.onAddFileToProject = [](const QString& fileName) { FProject->AddFileToList(fileName); };
    editor.projectHolds = [](const QString& fileName) { return FProject->HoldsFile(fileName); };
    // The editor's New (Ctrl+N, also from the main window) makes a new source of the project.
    QObject::connect(editor.New1, &QAction::triggered, FProject->Newfile1, &QAction::trigger);
}

// What builds the editor, and what serves it once it is.
void offerEditor()
{
    FMainForm->offer(FMainForm->Editor1, [] { BringForward(editor()); });
    FMainForm->offer(FMainForm->open1, [] { editor().Open1Click(); });
    FMainForm->offer(FMainForm->newfile1, [] { editor().New1->trigger(); });
    FMainForm->onAddMessage = [](const QString& line) { editor().AddMessage(line); };
    // The editor sets its own when it is built.
    Debugger->OnShowAddress = [](TDebugger&, int32_t address) { editor().ShowAddressHandler(address); };
    // Shift+Space expands the user's templates before the editor has read them.
    TEditorOptionsPage::ReadStoredTemplates(*FMainForm->znAutoComplete1);
}

// The project manager's menu items, its hooks in the main window, the main window's in it, and the designer.
void offerProject()
{
    FMainForm->offer(FMainForm->ViewProject1, [] { BringForward(*FProject); });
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
    FProject->onProjectInfo = [](const QString& project, const QString& program, uint32_t address,
                                uint32_t lostAt) {
        FMainForm->ShowProjectInfo(project, program, address, lostAt);
    };
    FProject->onLoadSymbols = [](const QString& command) { FMainForm->LoadSymbols(command); };
    FProject->onOpenInformBox = [](const QString& fileName) { designer().LoadFromFile(fileName); };
}

} // namespace

template <class Window>
ProgramWindows::Row ProgramWindows::row(WindowRow<Window> w)
{
    Window*& global = w.global;
    const QString key = QLatin1String(w.key);
    Row r;
    const auto build = [this, &global, key, make = w.make, wire = w.wire, atStart = w.atStart] {
        global = keep(make());
        // The window stores its place under its object name, which reopening it asks for.
        if (global->objectName() != key)
            throw std::logic_error("The window " + global->objectName().toStdString() + " is listed as "
                                   + key.toStdString());
        if (!atStart)
            attachCompletion(global);
        if (wire)
            wire(*global);
    };
    if (w.atStart)
        r.create = build;
    else
        r.create = [build] { OnFirstUse<Window>::setBuilder(build); };
    r.offer = w.offer;
    r.addExitSteps = [&global, ask = w.askAtExit, keepsPlace = w.keepsPlace] {
        if (ask)
            FMainForm->addSaveStep([&global, ask] { return !global || ask(*global); });
        if (!keepsPlace)
            return;
        if constexpr (requires(Window& window) { window.WindowPosSave1->Save(); })
            FMainForm->addShutdownStep([&global] {
                if (global)
                    global->WindowPosSave1->Save();
            });
        else
            throw std::logic_error("A window that keeps no place is listed as keeping it");
    };
    if (w.reopens)
        r.reopen = [&global, key] {
            if (TWindowPosSave::WasShown(key))
                Needed(global);
        };
    r.forget = [&global] {
        OnFirstUse<Window>::setBuilder({});
        global = nullptr;
    };
    return r;
}

// The windows, in the order they are built at start-up, ask and keep their
// places at the exit, and open again. A window built at start-up gets the
// completion of its editor controls with the others (AttachCompletion), one
// built later when it is built.
std::vector<ProgramWindows::Row> ProgramWindows::table()
{
    return {
        row<TDebugF>({.global = DebugF, .key = "DebugF", .atStart = true, .keepsPlace = true,
                      .offer = [] { FMainForm->offer(FMainForm->DebuggerASM1, [] { BringForward(*DebugF); }); }}),
        row<TMemoryView>({.global = MemoryView, .key = "MemoryView", .atStart = true, .keepsPlace = true,
                          .offer = [] { FMainForm->offer(FMainForm->MemoryMap1, [] { BringForward(*MemoryView); }); }}),
        row<TTKalDebForm>({.global = TKalDebForm, .key = "TKalDebForm", .atStart = true, .keepsPlace = true,
                           .offer = [] { FMainForm->offer(FMainForm->DebuggerKAL1, [] { BringForward(*TKalDebForm); }); }}),
        row<TBreakPointChoice>({.global = BreakPointChoice, .key = "BreakPointChoice", .atStart = true, .keepsPlace = true,
                                .offer = [] {
                                    FMainForm->offer(FMainForm->Breakpoints1, [] { Debugger->ShowBreakpointDialog(); });
                                    BreakPointChoice->onRefreshBreakpointMarks = [] {
                                        if (SourceLevelForm)
                                            SourceLevelForm->RefreshBreakpointMarks();
                                    };
                                    BreakPointChoice->onShowSourceLine = [](const QString& file, int line) {
                                        editor().OpenFileAt(file, line);
                                    };
                                }}),
        row<TTextView>({.global = TextView, .key = "TextView"}),
        row<TRefError>({.global = RefError, .key = "RefError", .reopens = true, .keepsPlace = true,
                        .wire = [](TRefError& w) { w.openReport = [](const QString& file) { editor().OpenForEditing(file); }; },
                        .offer = [] { FMainForm->offer(FMainForm->Entrypoints1, [] { BringForward(*Needed(RefError)); }); }}),
        row<TFMapNebra>({.global = FMapNebra, .key = "FMapNebra",
                         .wire = [](TFMapNebra& w) {
                             w.SetArgs(FMainForm->Options);
                             w.openSource = [](const QString& file) { editor().OpenForEditing(file); };
                         },
                         .offer = [] {
                             FMainForm->offer(FMainForm->FilesLoading1, [] { BringForward(*Needed(FMapNebra)); });
                             FMainForm->onSymbolOptions = [](const QStringList& options) {
                                 if (FMapNebra)
                                     FMapNebra->SetArgs(options);
                             };
                         }}),
        // The editor: its menu items and keys, the messages of a load, an address
        // the debugger shows build it. What only serves an editor that exists waits for it.
        row<TSourceLevelForm>({.global = SourceLevelForm, .key = "SourceLevelForm", .reopens = true, .keepsPlace = true,
                               .wire = [](TSourceLevelForm& w) { wireEditor(w); },
                               .offer = [] { offerEditor(); },
                               // A file kept as another program changed it still has the user's edit: the exit stops.
                               .askAtExit = [](TSourceLevelForm& w) { return w.SaveOnClose(); }}),
        row<TFProject>({.global = FProject, .key = "FProject", .atStart = true, .keepsPlace = true,
                        .offer = [] { offerProject(); },
                        .askAtExit = [](TFProject& w) { return w.AskSaveOnExit(); }}),
        row<TAbout>({.global = About, .key = "About", .make = [] { return new TAbout(FMainForm); }}),
        row<TIfEdit>({.global = IfEdit, .key = "IfEdit", .reopens = true, .keepsPlace = true,
                      .wire = [](TIfEdit& w) { w.projectFileName = [] { return FProject->ProjectFileName(); }; },
                      .askAtExit = [](TIfEdit& w) { return w.AskSaveOnExit(); }}),
        row<TFIFullPageEdit>({.global = FIFullPageEdit, .key = "FIFullPageEdit"}),
        row<TSpeed>({.global = Speed, .key = "Speed", .atStart = true, .keepsPlace = true,
                     .make = [] { return new TSpeed(ConfigureQuillSpeed); }}),
        row<TTTextExec>({.global = TTextExec, .key = "TTextExec",
                         .offer = [] { FMainForm->offer(FMainForm->TextExec1, [] { BringForward(*Needed(TTextExec)); }); }}),
    };
}

void ProgramWindows::createTheRest()
{
    rows_ = table();
    for (const Row& r : rows_) {
        r.create();
        if (r.offer)
            r.offer();
    }

    // The main window's keys act from every window; the source editor's
    // breakpoint keys (F5, F6) from the emulators' windows too, before the
    // editor is built.
    FMainForm->ShareProgramKeys({editorKey(QKeySequence(Qt::Key_F5), &TSourceLevelForm::AsmBreak1),
                                 editorKey(QKeySequence(Qt::Key_F6), &TSourceLevelForm::KalBreak1)});

    // Every editor control that exists now offers completion and templates.
    AttachCompletion();

    // The exit, after the main window's own place: each window's question,
    // then its place. A save that fails at a question stops the exit there.
    for (const Row& r : rows_)
        r.addExitSteps();

    // The windows open at the last exit open again.
    for (const Row& r : rows_)
        if (r.reopen)
            r.reopen();
}

void ProgramWindows::attachCompletion(QWidget* window)
{
    TEditorControl::attachAll(window, FMainForm);
}

ProgramWindows::~ProgramWindows()
{
    // The emulator stops (and its threads end) while every window still stands.
    debugger_.reset();
    for (const Row& r : rows_)
        r.forget();
    ShareTypingAids(nullptr, nullptr);
    FMainForm = nullptr;
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        delete *it;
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
