#pragma once
// The input-form designer window: the form at four times the calculator's
// size, the objects' inspector, the form-level KAL code, the generated source,
// and the document that keeps both the source and the design.

#include "FileUtils.h"
#include "InformDocument.h"
#include "Latin1Entry.h"
#include "OnFirstUse.h"

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QStatusBar;
class QTabWidget;
class TEditorControl;
class TVXObjet;
class TWindowPosSave;

class TIfEdit : public QWidget {
    Q_OBJECT
public:
    explicit TIfEdit(QWidget* parent = nullptr);
    ~TIfEdit() override;

    // Opens a document: asks first about a modified design; the window's file
    // and caption change only when the document was read.
    void LoadFromFile(const QString& FileName);
    bool IsModified() const;
    void ClearModified();
    // At the program's end: offers to save a modified design; false when the
    // user said Yes and the design was not saved (Save As cancelled, or the
    // save failed and said why), so the exit stops.
    bool AskSaveOnExit();

    void Button1Click(); // Get Source
    void Button2Click(); // Set From Source
    void Button3Click(); // New Label
    void Button4Click(); // New Field
    void Button5Click(); // Delete
    // Save and Save As: true when the design was written, false when Save As was cancelled.
    bool Button6Click(); // Save
    bool Button8Click(); // Save As
    void Button7Click(); // Open

    void SelectObject(TVXObjet* Obj);
    void RefreshObjectList();
    void ObjectChanged(TVXObjet* Sender);

    // The open project's file, for the header the generated source includes.
    std::function<QString()> projectFileName;

    TVXObjet* Title = nullptr;
    std::vector<TVXObjet*> Objects;
    TVXObjet* Current = nullptr;
    bool Updating = false;
    QString FileName;
    bool DataModified = false;

    QScrollArea* ScrollBox1 = nullptr;
    QWidget* Panel1 = nullptr; // the design area
    QComboBox* ComboBox1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr,
                *Button5 = nullptr, *Button6 = nullptr, *Button7 = nullptr, *Button8 = nullptr;
    QLineEdit* Edit8 = nullptr; // designer name
    QCheckBox* CheckBox1 = nullptr;  // Visible
    QCheckBox* CheckBox20 = nullptr; // NAMELESS?
    QSpinBox *SpinEdit1 = nullptr, *SpinEdit2 = nullptr, *SpinEdit3 = nullptr, *SpinEdit4 = nullptr;
    QLineEdit* Edit1 = nullptr; // title text
    TEditorControl* Memo4 = nullptr; // form message handler
    QWidget* Panel2 = nullptr;       // field inspector
    TEditorControl* Memo3 = nullptr; // field message handler
    QLineEdit* Edit2 = nullptr;      // field name
    QComboBox* ComboBox3 = nullptr;  // field type
    std::vector<QCheckBox*> decompBoxes; // in the order of their bits below
    TEditorControl* Memo1 = nullptr; // choose list
    QComboBox* ComboBox4 = nullptr;  // choose decompilation
    std::vector<QCheckBox*> typeBoxes; // "Real" (0) to "Unit" (A)
    TLatin1TextEdit* Edit3 = nullptr; // init value
    TLatin1TextEdit* Edit4 = nullptr; // reset value
    QLineEdit* Edit6 = nullptr;      // help
    QWidget* Panel3 = nullptr;       // label inspector
    QLineEdit* Edit7 = nullptr;      // label name
    QLineEdit* Edit5 = nullptr;      // label text
    QLabel* NameWarning = nullptr;
    QTabWidget* CodeTabs = nullptr;
    TEditorControl *memo8 = nullptr, *memo7 = nullptr, *Memo6 = nullptr, *Memo5 = nullptr, *Memo2 = nullptr;
    // Says which characters a field did not take (the calculator's texts are Latin-1).
    QStatusBar* StatusBar1 = nullptr;
    TWindowPosSave* WindowPosSave1 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    // Every field whose text goes into the generated source or the designer data
    // takes Latin-1 text only and says in the status bar what it refused.
    void guardLatin1Fields();
    QWidget* createFieldInspector();
    QWidget* createLabelInspector();
    TEditorControl* codeEditor();
    TVXObjet* addObject(std::unique_ptr<TVXObjectModel> model);
    void newObject(TVXKind kind);
    void releaseDesign();
    bool applyDocument(const QByteArray& text);
    // Refuses texts that the designer data cannot carry whole, naming the editor.
    void checkTextLengths() const;
    // Asks about a modified design before it is replaced or left: true when
    // the caller may go on (saved, or the user said No).
    bool askSaveFirst();
    void saveTo(const QString& fileName);
    void fillInspector();
    void mirrorBounds();
    void showBoundsOf(const TVXObjet* object);
    void spinChanged();
    void currentFieldChanged(const std::function<void(TVXObjectModel&)>& change);
    void checkDuplicateName();
    QByteArray editorText(const TEditorControl* editor) const;
    void setEditorText(TEditorControl* editor, const QByteArray& text);
    QByteArray headerName() const;

    // The document on disk as it was last read or written here: a save over
    // a document another program changed since asks first.
    fileutils::DiskStamp documentStamp_;
};

// The program's designer, built at its first use (Needed(IfEdit)).
extern TIfEdit* IfEdit;
