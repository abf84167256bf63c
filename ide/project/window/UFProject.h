#pragma once
// The project manager: one project at a time, its settings, its ordered list
// of source files and the project file that stores both. From here the
// developer opens, creates and saves projects, adds and removes sources,
// creates new sources and input forms, builds (F9), reloads the listings,
// loads the object and finds it in the calculator's RAM.

#include "ProjectSettings.h"

#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class THexaEdit;
class TWindowPosSave;
class ToolRunner;

class TFProject : public QMainWindow {
    Q_OBJECT
public:
    explicit TFProject(QWidget* parent = nullptr);
    ~TFProject() override;

    // --- the project ------------------------------------------------------------
    void LoadProject(const QString& FileName);
    bool SaveProject();
    bool SaveProjectAs();
    // Offers saving, then empties the window; false (nothing closed) when the
    // offered save failed or was cancelled.
    bool CloseProject();
    // Offers saving a modified project; false when the save failed or was cancelled.
    bool AskSaveOnExit();
    // A row for the file at the end of the list; a file already listed is not added again.
    void AddFileToList(const QString& FileName);
    // Whether a project is open and lists the file.
    bool HoldsFile(const QString& FileName) const;
    bool IsModifiedProject() const;
    // Throws "You must open a project (or create a new project) frst" when none is open.
    bool IsNewProject() const;
    QString ProjectDir() const;
    QString ProjectFileName() const;
    QString ProjectPath() const { return windowTitle(); }
    void SetupBuildEnv();
    QString SupportSourcePath() const;
    bool Modified = false;

    // The settings as the controls hold them, and back.
    TProjectSettings settings() const;
    void setSettings(const TProjectSettings& settings);

    // --- commands ---------------------------------------------------------------
    void Open1Click();
    void NewProject1Click();
    void Addtoproject1Click();
    void removefromproject1Click();
    void Newfile1Click();
    void NewInformBox1Click();
    void build1Click();
    void RecreateHeader1Click();
    void ListView1DblClick();
    void Button11Click(); // Reload
    void Button10Click(); // Load
    void Button7Click();  // Search
    // Search without its messages: finds the object of FilePath in RAM and
    // sets FileAdr (the relocation base) when the calculator holds it. An
    // object loaded that the calculator did not take yet is no program: a
    // busy calculator (a program runs) takes none, an idle one takes it at
    // its next key. A halted CPU takes none either (the build says so).
    enum class SearchResult { NoEmulator, Found, NotFound, Busy, WaitsForKey, Halted };
    SearchResult FindLoadedObject();
    // Whether the program found is still where it was found (a cold start or
    // another object may have replaced it). When it is not, its place is
    // forgotten: the source breakpoints wait, the main window says it is no
    // longer in RAM. Runs on a light timer; true when nothing was to check.
    bool CheckProgramInRam();
    // Ctrl+F9 of the source editor: compile and assemble one file.
    void CompileFile(const QString& fileName);

    // The tools the build runs (the library by default; tests record them).
    void setToolRunner(std::shared_ptr<ToolRunner> runner);
    // The input-form designer opens a file (filled in when the designer joins).
    std::function<void(const QString&)> onOpenInformBox;
    // What the project window hands to the main window, filled in by the
    // program at start-up; until then it goes nowhere.
    // How a build ended: its last line, and whether it failed or loaded nothing.
    std::function<void(const QString& line, bool failed)> onBuildOutcome;
    // The project open (empty: none), its program and the address it was found at (0: not yet);
    // lostAt: where it was found before it left RAM (0: none).
    std::function<void(const QString& project, const QString& program, uint32_t address, uint32_t lostAt)>
        onProjectInfo;
    // Loads the symbol tables with the option words of command (Reload, and every build).
    std::function<void(const QString& command)> onLoadSymbols;

    // Menus
    QMenu* Project1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* NewProject1 = nullptr;
    QAction* Addtoproject1 = nullptr;
    QAction* removefromproject1 = nullptr;
    QAction* Newfile1 = nullptr;
    QAction* NewInformBox1 = nullptr;
    QMenu* build1 = nullptr;
    QAction* Buildproject1 = nullptr;
    QAction* RecreateHeader1 = nullptr;
    // Controls
    QTabWidget* PageControl1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* AutoLoad = nullptr;
    QWidget* LibraryInfo = nullptr;
    QLineEdit* Title = nullptr;
    QLineEdit* ExtPrg = nullptr;
    QLineEdit* Config = nullptr;
    THexaEdit* Romid = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QLineEdit* LRFiles = nullptr;
    QLineEdit* FilePath = nullptr;
    THexaEdit* FileAdr = nullptr;
    QLineEdit* Rom = nullptr;
    QLineEdit* EmuRam = nullptr;
    QLineEdit* QuillRam = nullptr;
    QLineEdit* KAL_INCLUDE = nullptr;
    QLineEdit* CasmParams = nullptr;
    QLineEdit* EntryPointList = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* Button11 = nullptr;
    TWindowPosSave* WindowPosSave1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createMenus();
    void createPages();
    void bindSettingFields();
    void setPagesEnabled(bool enabled);
    void TitleChange();
    void showProjectInfo();
    void FileAdrChange();
    // The program is at no known place now (project closed, gone from RAM):
    // no breakpoint of its lines stays in the emulator.
    void forgetProgramPlace();
    void reportNotFound();
    bool guardNewProject(const QString& refusal);
    bool confirmOverwrite(const QString& fileName);
    QString askNewFileName();
    // Writes a new source (New file, New InformBox); refuses while the editor holds edits of that file.
    void writeNewSource(const QString& fileName, const QByteArray& text);
    // Asks whether a modified project is saved, under the given box title.
    bool offerSave(const QString& title);

    class Host;
    std::unique_ptr<Host> host_;
    std::shared_ptr<ToolRunner> runner_;
    bool loading_ = false;
    // What the search found at foundAt_, to tell later whether it is still there.
    QByteArray foundPattern_;
    uint32_t foundAt_ = 0;
    uint32_t lostAt_ = 0;  // where the program was found before it left RAM
    // Each setting's row and its field, in the order of the rows.
    std::vector<std::pair<const projectfile::SettingRow*, QWidget*>> settingFields_;
};

extern TFProject* FProject;
