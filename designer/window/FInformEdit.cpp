/*
 * Runs the input-form designer window: objects on a design area, inspectors for the current one,
 * and code editors for the form's program. Objects holds the placed widgets in the order of the
 * chooser's entries, Current is the selected one or null, and Title stands apart from both. Edits
 * in the inspectors go into the current object's model, while Updating and signal blockers stop
 * the window's own filling of the controls from being taken for edits. Button1Click turns the
 * design into source text in Memo2, and applyDocument rebuilds the design from such text. Saving
 * generates the source first, and loading asks about unsaved changes first.
 */
#include "FInformEdit.h"

#include "EditorControl.h"
#include "EditorServices.h"
#include "Errors.h"
#include "InformEditFullPageEdit.h"
#include "InformSource.h"
#include "Latin1Entry.h"
#include "Prompt.h"
#include "SlotGuard.h"
#include "SourceFiles.h"
#include "Utils.h"
#include "VXObjectWidget.h"
#include "windowsPosSave.h"
#include "WindowForward.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

// The destructor clears this when the window it points to goes away.
TIfEdit* IfEdit = nullptr;

namespace {

// The decompilation boxes in layout order with the bit each stands for.
struct DecompBox {
    const char* caption;
    int bit;
};
// The order here is the layout order, three to a row, and is independent of the bits. With "{ x }"
// and "Mini Font" checked the sum is 16 + 1, stored as "BINT17".
constexpr DecompBox kDecompBoxes[] = {{"{ x }", 4}, {"{ .. x }", 5}, {"Mini Font", 0},
                                      {"FSTR4", 2}, {"FSTR9", 1},    {"First char", 3}};
constexpr const char* kTypeBoxes[] = {"Real", "Cmp", "Str", "Array", "Integer", "List",
                                      "Id",   "Prg", "Alg", "Hxs",   "Unit"};
// Runs parallel to kTypeBoxes: the character at an index stands for the box at that index, so
// "Str" is '2' and "Unit" is 'A'. A new type needs an entry in both, at the same place.
constexpr char kTypeChars[] = "0123456789A";

// Runs an action on a double click in a widget (the code editors have their own signal for it).
class DoubleClickFilter : public QObject {
public:
    // The watched widget is given as the parent, so the filter is deleted together with it.
    DoubleClickFilter(QObject* parent, std::function<void()> action) : QObject(parent), action_(std::move(action)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick)
            return false;
        // The action runs inside Qt's event delivery, which exceptions must not leave, hence the
        // guarded call. Returning true then keeps the double click from also selecting a word in
        // the widget.
        runGuarded(action_);
        return true;
    }

private:
    std::function<void()> action_;
};

QString fromLatin1(const QByteArray& text)
{
    return QString::fromLatin1(text);
}

QByteArray toLatin1(const QString& text)
{
    return text.toLatin1();
}

// A text's lines, each followed by CR LF (no lines for an empty text).
QByteArray linesWithBreaks(const QByteArray& text)
{
    QByteArray normal = text;
    // All breaks become a single LF first; otherwise the last step would turn an existing CR LF
    // into CR CR LF. "a\r\nb" passes through "a\nb\n" and ends as two lines with CR LF each.
    normal.replace("\r\n", "\n").replace('\r', '\n');
    if (normal.isEmpty())
        return {};
    if (!normal.endsWith('\n'))
        normal += '\n';
    return normal.replace("\n", "\r\n");
}

// A field's DecompObject number (after "BINT"), if it is one.
QRect boundsOf(const TVXObjectModel& model)
{
    return QRect(model.Left, model.Top, model.Width, model.Height);
}

// Reads whatever follows the first four characters, without checking that they are "BINT".
// "BINT17" gives 17; an empty or non-numeric rest gives false, and flags is then 0.
bool decompFlags(const QByteArray& decomp, int& flags)
{
    bool ok = false;
    flags = decomp.mid(4).toInt(&ok);
    return ok;
}

} // namespace

// The controls come first, because the title widget needs Panel1 and the text of Edit1.
// DataModified is cleared last, so that nothing done during the set-up makes a new window ask to
// be saved.
TIfEdit::TIfEdit(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("IfEdit"));
    setWindowTitle(QStringLiteral("Inform Edit"));
    createControls();
    // Builds the font table now rather than at the first drawing.
    MiniFont();
    Title = new TVXObjet(std::make_unique<TVXObjectModel>(TVXKind::Title), Panel1);
    Title->model().SetCaption(toLatin1(Edit1->text()));
    Title->update();
    showBoundsOf(nullptr);
    WindowPosSave1 = new TWindowPosSave(this);
    WindowPosSave1->Restore();
    WindowPosSave1->FitOnFirstRun(QSize(994, 566));
    DataModified = false;
}

TIfEdit::~TIfEdit()
{
    // The global may already point to another window, which must stay reachable.
    if (IfEdit == this)
        IfEdit = nullptr;
}

// Builds one code editor with the settings and services the window's editors share. A double click
// hands its whole text to the full-page editor and puts the result back, which sets off
// textChanged, so the usual handlers store it.
TEditorControl* TIfEdit::codeEditor()
{
    auto* editor = new TEditorControl(this);
    editor->setEditorFont(QFont(QStringLiteral("Courier New"), 10));
    editor->setGutterVisible(false);
    editor->setWantTabs(false);
    InstallEditorServices(*editor);
    connect(editor, &QsciScintillaBase::SCN_DOUBLECLICK, this, guardSlot([this, editor] {
                TFIFullPageEdit* fullPage = Needed(FIFullPageEdit);
                if (!fullPage)
                    return;
                const QString edited = fullPage->EditText(editor->text());
                editor->setText(edited);
            }));
    return editor;
}

// Builds the window from the outside in and connects it. The inspectors must exist before their
// panels are hidden and measured, and the Latin-1 guards come last because they need the controls
// of both inspectors.
void TIfEdit::createControls()
{
    auto* outer = new QVBoxLayout(this);
    auto* root = new QHBoxLayout;
    outer->addLayout(root, 1);
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    outer->addWidget(StatusBar1);
    auto* left = new QVBoxLayout;
    root->addLayout(left, 0);

    ScrollBox1 = new QScrollArea(this);
    Panel1 = new TDesignArea;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // The area is exactly as large as the models' coordinate range, so widget and model positions
    // match one to one.
    Panel1->setFixedSize(kDesignWidth, kDesignHeight);
    // A child widget does not paint its own background unless asked to, and the palette colour
    // below would not show.
    Panel1->setAutoFillBackground(true);
    QPalette area = Panel1->palette();
    area.setColor(QPalette::Window, QColor(0xC8, 0xD0, 0xC0)); // the calculator's screen
    Panel1->setPalette(area);
    ScrollBox1->setWidget(Panel1);
    // Room for the area plus the frame on both sides; with no scroll bars, anything less would cut
    // off its edge.
    ScrollBox1->setFixedSize(kDesignWidth + 2 * ScrollBox1->frameWidth(), kDesignHeight + 2 * ScrollBox1->frameWidth());
    ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ScrollBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    left->addWidget(ScrollBox1);

    auto* chooser = new QHBoxLayout;
    ComboBox1 = new QComboBox(this);
    ComboBox1->setMinimumWidth(180);
    Button3 = new QPushButton(QStringLiteral("New Label"), this);
    Button4 = new QPushButton(QStringLiteral("New Field"), this);
    Button5 = new QPushButton(QStringLiteral("Delete"), this);
    chooser->addWidget(ComboBox1, 1);
    chooser->addWidget(Button3);
    chooser->addWidget(Button4);
    chooser->addWidget(Button5);
    left->addLayout(chooser);

    // The inspectors scroll below the design area rather than grow the window past the screen
    // when a field is current.
    auto* inspectorArea = new QScrollArea(this);
    inspectorArea->setObjectName(QStringLiteral("InspectorArea"));
    inspectorArea->setWidgetResizable(true);
    inspectorArea->setFrameShape(QFrame::NoFrame);
    inspectorArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inspector = new QWidget;
    auto* inspectorLayout = new QVBoxLayout(inspector);
    inspectorLayout->setContentsMargins(0, 0, 0, 0);

    auto* form = new QGridLayout;
    Edit1 = new QLineEdit(QStringLiteral("Title"), this);
    // Thirty characters of four columns take 120 of the title picture's 131 columns.
    Edit1->setMaxLength(30);
    Edit1->setFont(QFont(QStringLiteral("Courier New")));
    Edit8 = new QLineEdit(QStringLiteral("Your Name"), this);
    CheckBox1 = new QCheckBox(QStringLiteral("Visible"), this);
    CheckBox20 = new QCheckBox(QStringLiteral("NAMELESS?"), this);
    CheckBox20->setToolTip(QStringLiteral("If checked, NAMELESS are generated instead of NULLNAME"));
    form->addWidget(new QLabel(QStringLiteral("Title String"), this), 0, 0);
    form->addWidget(Edit1, 0, 1, 1, 3);
    form->addWidget(new QLabel(QStringLiteral("Designer"), this), 1, 0);
    form->addWidget(Edit8, 1, 1, 1, 3);
    SpinEdit1 = new QSpinBox(this);
    SpinEdit2 = new QSpinBox(this);
    SpinEdit3 = new QSpinBox(this);
    SpinEdit4 = new QSpinBox(this);
    const char* spinCaptions[] = {"Top", "Left", "Height", "Width"};
    // The captions and boxes run in parallel: SpinEdit1 is Top, SpinEdit2 Left, SpinEdit3 Height
    // and SpinEdit4 Width. The other methods rely on this meaning.
    QSpinBox* spins[] = {SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4};
    for (int i = 0; i < 4; ++i) {
        spins[i]->setRange(-9999, 9999); // no limits of their own: the object keeps itself on the area
        // Two pairs to a row: boxes 0 and 1 go on row 2, boxes 2 and 3 on row 3, with captions in
        // columns 0 and 2.
        form->addWidget(new QLabel(QString::fromLatin1(spinCaptions[i]), this), 2 + i / 2, (i % 2) * 2);
        form->addWidget(spins[i], 2 + i / 2, (i % 2) * 2 + 1);
        connect(spins[i], &QSpinBox::valueChanged, this, guardSlot([this] { spinChanged(); }));
    }
    form->addWidget(CheckBox1, 4, 0, 1, 2);
    form->addWidget(CheckBox20, 4, 2, 1, 2);
    inspectorLayout->addLayout(form);

    NameWarning = new QLabel(this);
    // A colour of its palette: a style sheet would give it a font of its own.
    QPalette warning = NameWarning->palette();
    warning.setColor(QPalette::WindowText, QColor(0xa0, 0x30, 0x00));
    NameWarning->setPalette(warning);
    NameWarning->setWordWrap(true);
    NameWarning->hide();
    inspectorLayout->addWidget(NameWarning);

    Panel2 = createFieldInspector();
    Panel3 = createLabelInspector();
    inspectorLayout->addWidget(Panel2);
    inspectorLayout->addWidget(Panel3);
    Panel2->hide();
    Panel3->hide();
    inspectorLayout->addWidget(new QLabel(QStringLiteral("Message Handler"), this));
    Memo4 = codeEditor();
    Memo4->setMinimumHeight(100);
    inspectorLayout->addWidget(Memo4, 1);
    inspectorArea->setWidget(inspector);
    // A hidden panel does not count in its parent's size hint, so the field panel is measured on
    // its own. Without that it would be cut off when shown, as there is no horizontal scroll bar;
    // the width of the vertical one is added for the same reason.
    inspectorArea->setMinimumWidth(qMax(inspector->minimumSizeHint().width(), Panel2->minimumSizeHint().width())
                                   + inspectorArea->verticalScrollBar()->sizeHint().width());
    left->addWidget(inspectorArea, 1);

    auto* right = new QVBoxLayout;
    root->addLayout(right, 1);
    CodeTabs = new QTabWidget(this);
    memo8 = codeEditor();
    memo7 = codeEditor();
    Memo6 = codeEditor();
    Memo5 = codeEditor();
    Memo2 = codeEditor();
    CodeTabs->addTab(memo8, QStringLiteral("Definitions"));
    CodeTabs->addTab(memo7, QStringLiteral("Init code"));
    CodeTabs->addTab(Memo6, QStringLiteral("Ending Code"));
    CodeTabs->addTab(Memo5, QStringLiteral("Additional Code"));
    CodeTabs->addTab(Memo2, QStringLiteral("Source"));
    right->addWidget(CodeTabs, 1);
    // Two rows, the source's buttons and the file's: the window then fits a small screen.
    auto* buttons = new QGridLayout;
    Button1 = new QPushButton(QStringLiteral("Get Source"), this);
    Button2 = new QPushButton(QStringLiteral("Set From Source"), this);
    Button6 = new QPushButton(QStringLiteral("Save"), this);
    Button8 = new QPushButton(QStringLiteral("SaveAs"), this);
    Button7 = new QPushButton(QStringLiteral("Open"), this);
    buttons->addWidget(Button1, 0, 0);
    buttons->addWidget(Button2, 0, 1);
    buttons->addWidget(Button6, 1, 0);
    buttons->addWidget(Button8, 1, 1);
    buttons->addWidget(Button7, 1, 2);
    right->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, guardSlot([this] { Button1Click(); }));
    connect(Button2, &QPushButton::clicked, this, guardSlot([this] { Button2Click(); }));
    connect(Button3, &QPushButton::clicked, this, guardSlot([this] { Button3Click(); }));
    connect(Button4, &QPushButton::clicked, this, guardSlot([this] { Button4Click(); }));
    connect(Button5, &QPushButton::clicked, this, guardSlot([this] { Button5Click(); }));
    connect(Button6, &QPushButton::clicked, this, guardSlot([this] { Button6Click(); }));
    connect(Button8, &QPushButton::clicked, this, guardSlot([this] { Button8Click(); }));
    connect(Button7, &QPushButton::clicked, this, guardSlot([this] { Button7Click(); }));
    // activated comes only from the user's choice, not from setCurrentIndex. The entry's index is
    // the object's index in Objects, as RefreshObjectList fills the box in that order.
    connect(ComboBox1, &QComboBox::activated, this, guardSlot([this](int index) {
                SelectObject(index >= 0 && size_t(index) < Objects.size() ? Objects[size_t(index)] : nullptr);
            }));
    // The mark of this change is kept in the object's model, not in DataModified; IsModified looks
    // at both.
    connect(CheckBox1, &QCheckBox::toggled, this, guardSlot([this](bool on) {
                if (Current) {
                    Current->model().SetVisible2(on);
                    Current->update();
                }
            }));
    connect(CheckBox20, &QCheckBox::toggled, this, [this] { DataModified = true; });
    // The title's model does not mark itself modified on a new caption, so DataModified has to be
    // set here. The starting text was given to Edit1 before this connection, so the handler does
    // not run before Title exists.
    connect(Edit1, &QLineEdit::textChanged, this, guardSlot([this](const QString& text) {
                Title->model().SetCaption(toLatin1(text));
                Title->update();
                DataModified = true;
            }));
    connect(Edit8, &QLineEdit::textChanged, this, [this] { DataModified = true; });
    // Memo2 is not in this list: its text is generated from the design and becomes part of it only
    // through Button2Click. Memo3 and Memo1 mark the current field's model instead.
    for (TEditorControl* editor : {Memo4, memo8, memo7, Memo6, Memo5})
        connect(editor, &QsciScintilla::textChanged, this, [this] { DataModified = true; });
    guardLatin1Fields();
}

// Records and generated source hold one byte per character, and toLatin1 cannot keep characters
// outside that set. The guards are put on the places where text is entered, and their notes stay
// in the status bar for 15 seconds.
void TIfEdit::guardLatin1Fields()
{
    const Latin1Note say = [this](const QString& message) { StatusBar1->showMessage(message, 15000); };
    for (QLineEdit* line : {Edit1, Edit8, Edit2, Edit6, Edit7, Edit5})
        GuardLatin1(line, say);
    GuardLatin1(ComboBox4, say);
    for (TLatin1TextEdit* memo : {Edit3, Edit4})
        GuardLatin1(memo, say);
    for (TEditorControl* editor : {Memo4, Memo3, Memo1, memo8, memo7, Memo6, Memo5, Memo2})
        GuardLatin1(editor, say);
}

// Builds the panel of field properties. Its handlers write through currentFieldChanged, so they do
// nothing while no field is current. fillInspector blocks their signals when it shows another
// object.
QWidget* TIfEdit::createFieldInspector()
{
    auto* panel = new QGroupBox(QStringLiteral("Field"), this);
    auto* grid = new QGridLayout(panel);
    Edit2 = new QLineEdit(panel);
    ComboBox3 = new QComboBox(panel);
    // The entries stand in the order of TVXFieldtype, since the index is passed to SetFieldtype
    // and set from Fieldtype without a mapping.
    ComboBox3->addItems({QStringLiteral("Choose"), QStringLiteral("Check"), QStringLiteral("Text"),
                         QStringLiteral("ChooseEdit")});
    Edit6 = new QLineEdit(panel);
    Edit6->setMaxLength(32);
    ComboBox4 = new QComboBox(panel);
    // The user may also type an entry that is not in the list; currentTextChanged reports both.
    ComboBox4->setEditable(true);
    ComboBox4->addItems({QStringLiteral("ONE"), QStringLiteral("TWO"), QStringLiteral("FOUR")});
    grid->addWidget(new QLabel(QStringLiteral("Name"), panel), 0, 0);
    grid->addWidget(Edit2, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Type"), panel), 0, 2);
    grid->addWidget(ComboBox3, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Help String"), panel), 1, 0);
    grid->addWidget(Edit6, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Chose Dec."), panel), 1, 2);
    grid->addWidget(ComboBox4, 1, 3);

    auto* decomp = new QGroupBox(QStringLiteral("Decomp"), panel);
    auto* decompGrid = new QGridLayout(decomp);
    for (size_t i = 0; i < std::size(kDecompBoxes); ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(kDecompBoxes[i].caption), decomp);
        decompBoxes.push_back(box);
        decompGrid->addWidget(box, int(i / 3), int(i % 3));
        // Any toggle rebuilds the whole number from the six boxes, so the stored value depends on
        // them alone and not on what DecompObject held before.
        connect(box, &QCheckBox::toggled, this, guardSlot([this] {
                    int sum = 0;
                    for (size_t b = 0; b < decompBoxes.size(); ++b)
                        if (decompBoxes[b]->isChecked())
                            sum += 1 << kDecompBoxes[b].bit;
                    currentFieldChanged([sum](TVXObjectModel& f) {
                        f.SetFieldText(&TVXObjectModel::DecompObject, "BINT" + QByteArray::number(sum));
                    });
                }));
    }
    grid->addWidget(decomp, 2, 0, 1, 2);
    auto* types = new QGroupBox(QStringLiteral("Types"), panel);
    auto* typeGrid = new QGridLayout(types);
    for (size_t i = 0; i < std::size(kTypeBoxes); ++i) {
        auto* box = new QCheckBox(QString::fromLatin1(kTypeBoxes[i]), types);
        typeBoxes.push_back(box);
        typeGrid->addWidget(box, int(i / 4), int(i % 4));
        // The characters are collected in box order, not in the order of clicking: "Str" and then
        // "Real" checked gives "02".
        connect(box, &QCheckBox::toggled, this, guardSlot([this] {
                    QByteArray allowed;
                    for (size_t b = 0; b < typeBoxes.size(); ++b)
                        if (typeBoxes[b]->isChecked())
                            allowed += kTypeChars[b];
                    currentFieldChanged([allowed](TVXObjectModel& f) {
                        f.SetFieldText(&TVXObjectModel::AllowedTypes, allowed);
                    });
                }));
    }
    grid->addWidget(types, 2, 2, 1, 2);

    Memo3 = codeEditor();
    Memo1 = codeEditor();
    Edit3 = new TLatin1TextEdit(panel);
    Edit4 = new TLatin1TextEdit(panel);
    // A list of QWidget pointers lets the two editor types share one loop.
    for (QWidget* w : std::initializer_list<QWidget*>{Memo3, Memo1, Edit3, Edit4})
        w->setFixedHeight(48);
    // The value memos are small: a double click edits their lines in the full-page editor.
    for (TLatin1TextEdit* memo : {Edit3, Edit4})
        memo->viewport()->installEventFilter(new DoubleClickFilter(memo, [memo] {
            TFIFullPageEdit* fullPage = Needed(FIFullPageEdit);
            if (!fullPage)
                return;
            // The full-page editor gets CR LF breaks and the memo takes plain LF, so the text is
            // converted both ways. One final break is dropped, or each visit would add an empty
            // line.
            QString edited = fullPage->EditText(memo->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n")));
            edited.remove(QLatin1Char('\r'));
            if (edited.endsWith(QLatin1Char('\n')))
                edited.chop(1);  // the editor ends its last line too
            memo->setPlainText(edited);
        }));
    grid->addWidget(new QLabel(QStringLiteral("Message Handler"), panel), 3, 0);
    grid->addWidget(Memo3, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("ChooseList"), panel), 3, 2);
    grid->addWidget(Memo1, 3, 3);
    grid->addWidget(new QLabel(QStringLiteral("InitValue"), panel), 4, 0);
    grid->addWidget(Edit3, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("ResetValue"), panel), 4, 2);
    grid->addWidget(Edit4, 4, 3);

    // The model stores the cleaned-up name while the box keeps what was typed. The chooser and the
    // warning are refreshed from the model afterwards. Capturing by reference is fine here, as the
    // change runs before the call returns.
    connect(Edit2, &QLineEdit::textChanged, this, guardSlot([this](const QString& text) {
                currentFieldChanged([&](TVXObjectModel& f) { f.SetName(toLatin1(text)); });
                RefreshObjectList();
                checkDuplicateName();
            }));
    // This signal also comes from changes made by code, and the index is -1 when nothing is
    // selected.
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, guardSlot([this](int index) {
                if (index >= 0)
                    currentFieldChanged([index](TVXObjectModel& f) { f.SetFieldtype(index); });
            }));
    connect(ComboBox4, &QComboBox::currentTextChanged, this, guardSlot([this](const QString& text) {
                currentFieldChanged([&](TVXObjectModel& f) { f.SetFieldText(&TVXObjectModel::ChooseD, toLatin1(text)); });
            }));
    connect(Memo3, &QsciScintilla::textChanged, this, guardSlot([this] {
                const QByteArray text = editorText(Memo3);
                currentFieldChanged([&](TVXObjectModel& f) { f.SetFieldText(&TVXObjectModel::MessageHandler, text); });
            }));
    connect(Memo1, &QsciScintilla::textChanged, this, guardSlot([this] {
                const QByteArray text = editorText(Memo1);
                currentFieldChanged([&](TVXObjectModel& f) { f.SetFieldText(&TVXObjectModel::ChooseL, text); });
            }));
    connect(Edit3, &QPlainTextEdit::textChanged, this, guardSlot([this] {
                // The init value always gets a final break unless it is empty: "abc" is stored as
                // "abc" plus CR LF.
                const QByteArray text = linesWithBreaks(toLatin1(Edit3->toPlainText()));
                currentFieldChanged([&](TVXObjectModel& f) { f.SetFieldText(&TVXObjectModel::Init, text); });
            }));
    connect(Edit4, &QPlainTextEdit::textChanged, this, guardSlot([this] {
                QByteArray text = toLatin1(Edit4->toPlainText());
                // Unlike the init value, the reset value gets no final break added: "abc" stays
                // "abc". Joining CR LF to LF first keeps a break from gaining a second CR.
                text.replace("\r\n", "\n").replace("\n", "\r\n");
                currentFieldChanged([&](TVXObjectModel& f) { f.SetFieldText(&TVXObjectModel::Reset, text); });
            }));
    connect(Edit6, &QLineEdit::textChanged, this, guardSlot([this](const QString& text) {
                currentFieldChanged([&](TVXObjectModel& f) { f.SetFieldText(&TVXObjectModel::help, toLatin1(text)); });
            }));
    return panel;
}

// Builds the panel for labels. Its handlers test the kind themselves, because currentFieldChanged
// accepts fields only.
QWidget* TIfEdit::createLabelInspector()
{
    auto* panel = new QGroupBox(QStringLiteral("Label"), this);
    auto* form = new QFormLayout(panel);
    Edit7 = new QLineEdit(panel);
    Edit5 = new QLineEdit(panel);
    form->addRow(QStringLiteral("Label Name"), Edit7);
    form->addRow(QStringLiteral("Message"), Edit5);
    connect(Edit5, &QLineEdit::textChanged, this, guardSlot([this](const QString& text) {
                if (Current && Current->model().kind() == TVXKind::Label) {
                    Current->model().SetCaption(toLatin1(text));
                    Current->syncFromModel();
                }
            }));
    connect(Edit7, &QLineEdit::textChanged, this, guardSlot([this](const QString& text) {
                if (Current && Current->model().kind() == TVXKind::Label) {
                    Current->model().SetName(toLatin1(text));
                    // SetName does not mark the model, so it is done here.
                    Current->model().Modified = true;
                    RefreshObjectList();
                    checkDuplicateName();
                }
            }));
    return panel;
}

// The one way for the field panel to change a model: it ignores the call unless a field is
// current, then brings the widget and the spin boxes into line. The boxes need this because a
// change to the check type also changes the size.
void TIfEdit::currentFieldChanged(const std::function<void(TVXObjectModel&)>& change)
{
    if (!Current || Current->model().kind() != TVXKind::Field)
        return;
    change(Current->model());
    Current->syncFromModel();
    mirrorBounds();
}

// Gives the text the form used in the design: CR LF breaks, with the last line ended too, or
// nothing at all for an empty editor.
QByteArray TIfEdit::editorText(const TEditorControl* editor) const
{
    return linesWithBreaks(editor->latin1Text());
}

void TIfEdit::setEditorText(TEditorControl* editor, const QByteArray& text)
{
    editor->setLatin1Text(text);
}

// The widget takes over the model, and Objects keeps a plain pointer to the widget, so whoever
// removes an entry also deletes the widget. The chooser is not refreshed here, which lets
// applyDocument add many objects and refresh once.
TVXObjet* TIfEdit::addObject(std::unique_ptr<TVXObjectModel> model)
{
    auto* object = new TVXObjet(std::move(model), Panel1);
    object->OnChange = [this](TVXObjet* sender) { ObjectChanged(sender); };
    Objects.push_back(object);
    return object;
}

// Makes a named object in free space and selects it. The number is the first from 0 whose entry is
// not yet in the chooser, so a number freed by a deletion is used again.
void TIfEdit::newObject(TVXKind kind)
{
    const QByteArray base = Title->model().Caption + (kind == TVXKind::Field ? "Field" : "Label");
    const QString prefix = kind == TVXKind::Field ? QStringLiteral("Field ") : QStringLiteral("Label ");
    int n = 0;
    for (;; ++n) {
        // The name is cleaned up before the search because the chooser shows stored names. With
        // the title "My Form" the first field is looked up as "Field My_FormField0". The
        // comparison ignores case.
        const QString entry = prefix + fromLatin1(SanitizeName(base + QByteArray::number(n)));
        if (ComboBox1->findText(entry, Qt::MatchFixedString) < 0)
            break;
    }
    auto model = std::make_unique<TVXObjectModel>(kind);
    // Set before SetBounds, so that the new bounds are already held inside the design area.
    model->placed = true;
    // A new object lands in free space, where it can be grabbed and moved.
    std::vector<QRect> taken;
    for (const TVXObjet* object : Objects)
        taken.push_back(boundsOf(object->model()));
    // The title bar is not in Objects and has to be added by hand.
    if (Title)
        taken.push_back(boundsOf(Title->model()));
    const QPoint place = FreePlaceFor(model->Width, model->Height, taken);
    model->SetBounds(place.x(), place.y(), model->Width, model->Height);
    // The caption keeps the characters as they are in the title; the name made from the same text
    // has them replaced.
    if (kind == TVXKind::Label)
        model->SetCaption(base + QByteArray::number(n));
    model->SetName(base + QByteArray::number(n));
    TVXObjet* object = addObject(std::move(model));
    // The list comes first: SelectObject only sets the chooser's index and adds no entry for a new
    // object.
    RefreshObjectList();
    SelectObject(object);
}

void TIfEdit::Button3Click()
{
    newObject(TVXKind::Label);
}

void TIfEdit::Button4Click()
{
    newObject(TVXKind::Field);
}

// Deletes the current object and makes its successor current. The selection is cleared before the
// deletion, because SelectObject still calls the old Current to unmark it.
void TIfEdit::Button5Click()
{
    if (!Current)
        return;
    const auto at = std::find(Objects.begin(), Objects.end(), Current);
    // Taken before the erase, when it still tells the object's place. Deleting the second of three
    // leaves index 1, now the third object; deleting the last one leaves an index past the end,
    // and nothing is selected.
    const size_t index = size_t(at - Objects.begin());
    TVXObjet* gone = Current;
    SelectObject(nullptr);
    if (at != Objects.end())
        Objects.erase(at);
    gone->model().Modified = false;
    delete gone;
    DataModified = true; // a deleted object leaves no modified mark of its own
    RefreshObjectList();
    // The object that now holds the released one's place becomes current.
    SelectObject(index < Objects.size() ? Objects[index] : nullptr);
}

// Rebuilds the chooser so that entry i is Objects[i], and points it at Current, or at nothing. It
// must run after any change to Objects or to a name.
void TIfEdit::RefreshObjectList()
{
    const QSignalBlocker block(ComboBox1);
    ComboBox1->clear();
    for (TVXObjet* object : Objects)
        ComboBox1->addItem((object->model().kind() == TVXKind::Field ? QStringLiteral("Field ") : QStringLiteral("Label "))
                           + fromLatin1(object->model().Name));
    const auto at = std::find(Objects.begin(), Objects.end(), Current);
    ComboBox1->setCurrentIndex(at == Objects.end() ? -1 : int(at - Objects.begin()));
}

// Called by an object's widget when it changes; an object that was not current becomes current.
// While spinChanged is at work the boxes are not written back, so that a value being typed is left
// alone.
void TIfEdit::ObjectChanged(TVXObjet* Sender)
{
    if (Sender != Current)
        SelectObject(Sender);
    if (!Updating && Sender == Current)
        mirrorBounds();
}

// Shows the current bounds in calculator pixels, so a Left of 168 appears as 42. Updating must be
// set meanwhile: the first setValue would otherwise run spinChanged and give this object the three
// values still left over from the previous one.
void TIfEdit::mirrorBounds()
{
    if (!Current || Updating)
        return;
    Updating = true;
    const TVXObjectModel& m = Current->model();
    SpinEdit1->setValue(m.Top / 4);
    SpinEdit2->setValue(m.Left / 4);
    SpinEdit3->setValue(m.Height / 4);
    SpinEdit4->setValue(m.Width / 4);
    Updating = false;
}

// Applies the four boxes together, turned back into screen pixels. SetBounds takes left, top,
// width, height, so the boxes are read in the order 2, 1, 4, 3.
void TIfEdit::spinChanged()
{
    if (Updating || !Current)
        return;
    Updating = true;
    Current->SetBounds(SpinEdit2->value() * 4, SpinEdit1->value() * 4, SpinEdit4->value() * 4,
                       SpinEdit3->value() * 4);
    Updating = false;
}

// The one place where Current changes; null means nothing is selected. Both the old and the new
// object must still exist during the call, so an object is deselected before it is deleted.
// Selecting the current object again does nothing, and its inspector is not refilled.
void TIfEdit::SelectObject(TVXObjet* Obj)
{
    if (Obj == Current)
        return;
    if (Current)
        Current->setSelected(false);
    Current = Obj;
    if (Current)
        Current->setSelected(true);
    {
        const QSignalBlocker block(ComboBox1);
        // An object that is not in Objects, or null, clears the chooser.
        const auto at = std::find(Objects.begin(), Objects.end(), Current);
        ComboBox1->setCurrentIndex(at == Objects.end() ? -1 : int(at - Objects.begin()));
    }
    NameWarning->hide();
    // Must follow the change of Current, since mirrorBounds reads that and not the argument.
    showBoundsOf(Current);
    if (!Current) {
        Panel2->hide();
        Panel3->hide();
        return;
    }
    fillInspector();
    checkDuplicateName();
}

void TIfEdit::showBoundsOf(const TVXObjet* object)
{
    // With no object current the boxes are empty and idle: they must not show a released object.
    for (QWidget* control : std::initializer_list<QWidget*>{SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4, CheckBox1})
        control->setEnabled(object != nullptr);
    if (object) {
        mirrorBounds();
        return;
    }
    // The former value is put back at the end instead of false, so a call made while an update is
    // under way does not lift its guard early.
    const bool wasUpdating = std::exchange(Updating, true);
    for (QSpinBox* spin : {SpinEdit1, SpinEdit2, SpinEdit3, SpinEdit4})
        spin->setValue(0);
    {
        const QSignalBlocker block(CheckBox1);
        CheckBox1->setChecked(false);
    }
    Updating = wasUpdating;
}

// Fills the panel that fits the kind of Current, which must not be null. The blockers last until
// the function returns, so that a half-filled inspector is not stored back into the model.
void TIfEdit::fillInspector()
{
    const TVXObjectModel& m = Current->model();
    const bool field = m.kind() == TVXKind::Field;
    // The inspector shows the object; filling it writes nothing back.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject* control : std::initializer_list<QObject*>{CheckBox1, Edit2, ComboBox3, Memo3, ComboBox4, Memo1,
                                                           Edit3, Edit4, Edit6, Edit5, Edit7})
        blockers.push_back(std::make_unique<QSignalBlocker>(control));
    for (QCheckBox* box : typeBoxes)
        blockers.push_back(std::make_unique<QSignalBlocker>(box));
    for (QCheckBox* box : decompBoxes)
        blockers.push_back(std::make_unique<QSignalBlocker>(box));
    CheckBox1->setChecked(m.Visible2);
    Panel2->setVisible(field);
    Panel3->setVisible(!field);
    if (!field) {
        Edit5->setText(fromLatin1(m.Caption));
        Edit7->setText(fromLatin1(m.Name));
        return;
    }
    Edit2->setText(fromLatin1(m.Name));
    ComboBox3->setCurrentIndex(m.Fieldtype);
    setEditorText(Memo3, m.MessageHandler);
    // A box is checked when its character appears anywhere in AllowedTypes, so the order there
    // does not matter.
    for (size_t b = 0; b < typeBoxes.size(); ++b)
        typeBoxes[b]->setChecked(m.AllowedTypes.contains(kTypeChars[b]));
    ComboBox4->setCurrentText(fromLatin1(m.ChooseD));
    setEditorText(Memo1, m.ChooseL);
    Edit3->setPlainText(fromLatin1(m.Init));
    Edit4->setPlainText(fromLatin1(m.Reset));
    Edit6->setText(fromLatin1(m.help));
    int flags = 0;
    const bool readable = decompFlags(m.DecompObject, flags);
    // The reverse of the sum made in the toggle handler: "BINT2" has just bit 1 set and checks
    // "FSTR9". An unreadable value leaves the boxes unchecked.
    for (size_t b = 0; b < decompBoxes.size(); ++b)
        decompBoxes[b]->setChecked(readable && (flags >> kDecompBoxes[b].bit) & 1);
    if (!readable) {
        // The signals are released before the message, so the boxes respond again by the time the
        // user is asked to enter the value anew.
        blockers.clear();
        Prompt::current().message(QStringLiteral("Unexpected user error!"),
                                  QStringLiteral("Unable to get Decomp Object, Please re-enter it"),
                                  PromptButtons::Ok, PromptIcon::Warning);
    }
}

// Compares the stored names, so "a b" and "a-b", both kept as "a_b", count as duplicates, while
// names differing in case do not. It warns without refusing the name.
void TIfEdit::checkDuplicateName()
{
    if (!Current)
        return;
    const QByteArray name = Current->model().Name;
    const bool duplicate = std::any_of(Objects.begin(), Objects.end(), [&](TVXObjet* other) {
        return other != Current && other->model().Name == name;
    });
    NameWarning->setText(QStringLiteral("Another object is also named %1: the generated DEFINE lines would "
                                        "clash. Give each object a name of its own.")
                             .arg(fromLatin1(name)));
    NameWarning->setVisible(duplicate);
}

QByteArray TIfEdit::headerName() const
{
    // The callback may be unset, and it may return nothing when there is no project; both cases
    // fall back to the name "project".
    const QString project = projectFileName ? projectFileName() : QString();
    return ProjectHeaderName(project.isEmpty() ? QStringLiteral("project") : project);
}

// Raises an error that names the text at fault. A record stores a length in four hex digits, so
// 65536 characters would be written as 0000. The editor texts are measured after their breaks
// became CR LF, in the form in which they are stored.
void TIfEdit::checkTextLengths() const
{
    QList<std::pair<QString, QByteArray>> texts{
        {QStringLiteral("The form's Message Handler"), editorText(Memo4)},
        {QStringLiteral("The Additional Code"), editorText(Memo5)},
        {QStringLiteral("The Ending Code"), editorText(Memo6)},
        {QStringLiteral("The Init code"), editorText(memo7)},
        {QStringLiteral("The Definitions"), editorText(memo8)},
        {QStringLiteral("The designer name"), toLatin1(Edit8->text())}};
    for (const TVXObjet* object : Objects) {
        const TVXObjectModel& m = object->model();
        const QString of = QStringLiteral(" of ") + fromLatin1(m.Name);
        texts.append({QStringLiteral("The Message Handler") + of, m.MessageHandler});
        texts.append({QStringLiteral("The ChooseList") + of, m.ChooseL});
        texts.append({QStringLiteral("The InitValue") + of, m.Init});
        texts.append({QStringLiteral("The ResetValue") + of, m.Reset});
        texts.append({QStringLiteral("The Message") + of, m.Caption});
    }
    if (const QString refused = DesignerTextTooLong(texts); !refused.isEmpty())
        throw EStepwell(refused);
}

// Collects the design, generates the program and puts it in Memo2, replacing what was there.
// Saving uses this too, so an error raised here also stops a save before the file is touched.
void TIfEdit::Button1Click()
{
    // Nothing is generated that would read back cut or shifted.
    checkTextLengths();
    std::vector<const TVXObjectModel*> objects;
    // The pointers are borrowed from the widgets, which outlive this call.
    for (TVXObjet* object : Objects)
        objects.push_back(&object->model());
    InformSourceInput in;
    in.title = toLatin1(Edit1->text());
    in.designer = toLatin1(Edit8->text());
    in.definitions = editorText(memo8);
    in.initCode = editorText(memo7);
    in.endingCode = editorText(Memo6);
    in.formHandler = editorText(Memo4);
    in.additionalCode = editorText(Memo5);
    in.nameless = CheckBox20->isChecked();
    in.projectHeader = headerName();
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    in.generatedAt = toLatin1(locale.toString(now.time(), QLocale::LongFormat) + QLatin1Char(' ')
                              + locale.toString(now.date(), QLocale::ShortFormat));
    in.objects = objects;
    // Built from the fields of in filled above, so the designer records and the generated program
    // hold the same texts.
    in.designerData = DesignerRecords(Title->model(), objects, in.formHandler, in.additionalCode, in.endingCode,
                                      in.initCode, in.definitions, in.designer);
    const InformSource source = GenerateInformSource(in);
    setEditorText(Memo2, source.text);
    // The source is already in place by now; the warning does not hold it back.
    if (source.missingInitOrReset)
        Prompt::current().message(QStringLiteral("Warning"),
                                  QStringLiteral("Warning, some field does not have a proper init or reset value"),
                                  PromptButtons::Ok, PromptIcon::Warning);
}

// Deselects before deleting, so that Current does not point to a deleted object. Title is null
// afterwards, and the caller must set a new one before the title box or a new object uses it.
void TIfEdit::releaseDesign()
{
    SelectObject(nullptr);
    for (TVXObjet* object : Objects)
        delete object;
    Objects.clear();
    delete Title;
    Title = nullptr;
}

// Reads the whole text before it touches the current design, so answering No leaves that design as
// it was and returns false. Afterwards no object is selected.
bool TIfEdit::applyDocument(const QByteArray& text)
{
    InformReadResult read = ReadInformDocument(text);
    if (!read.problems.isEmpty()) {
        // The first problems and their count: a box of every line would outgrow the screen.
        constexpr qsizetype shownProblems = 10;
        QStringList shown = read.problems.mid(0, shownProblems);
        // With 14 problems the box lists ten and then says "... and 4 more (14 in all)".
        if (read.problems.size() > shownProblems)
            shown.append(QStringLiteral("... and %1 more (%2 in all)")
                             .arg(read.problems.size() - shownProblems)
                             .arg(read.problems.size()));
        const PromptResult answer = Prompt::current().message(
            QStringLiteral("Damaged design"),
            QStringLiteral("Parts of the designer data could not be read and would be lost:\n\n%1\n\n"
                           "Replace the current design with what could be read?")
                .arg(shown.join(QLatin1Char('\n'))),
            PromptButtons::YesNo, PromptIcon::Warning);
        if (answer != PromptResult::Yes)
            return false;
    }
    // From here on the old design is gone, so the question has to come before this line.
    releaseDesign();
    InformDesign& design = read.design;
    Title = new TVXObjet(std::move(design.title), Panel1);
    {
        // Keeps the title box's handler from drawing the caption again and marking the design
        // modified.
        const QSignalBlocker block(Edit1);
        Edit1->setText(fromLatin1(Title->model().Caption));
    }
    setEditorText(Memo4, design.formHandler);
    setEditorText(Memo5, design.additionalCode);
    setEditorText(Memo6, design.endingCode);
    for (auto& model : design.objects) {
        TVXObjet* object = addObject(std::move(model));
        TVXObjectModel& m = object->model();
        // SetFieldtype and SetCaption, called here to redraw the picture, can set the mark. The
        // mark from reading is put back, so drawing does not count as an edit.
        const bool modified = m.Modified;
        if (m.kind() == TVXKind::Field)
            m.SetFieldtype(m.Fieldtype); // a check field so becomes 24 x 32 with its glyph
        else
            m.SetCaption(m.Caption);
        m.Modified = modified;
        object->syncFromModel();
    }
    RefreshObjectList();
    // Filling the editors runs their handlers, which set DataModified. LoadFromFile clears it
    // again, while a design taken over by Button2Click stays marked as unsaved.
    setEditorText(memo7, design.initCode);
    setEditorText(memo8, design.definitions);
    {
        const QSignalBlocker block(Edit8);
        Edit8->setText(fromLatin1(design.designerName));
    }
    // The definition word of the generated program tells how the box was set.
    const QByteArray mainWord = "NAMELESS  Do" + SanitizeName(Title->model().Caption) + "Inform";
    // Looks for the word at the start of a line only, so a mention inside a line does not check
    // the box. For the title "My Form" it is "NAMELESS  DoMy_FormInform", with two spaces.
    CheckBox20->setChecked(text.contains("\n" + mainWord) || text.startsWith(mainWord));
    return true;
}

void TIfEdit::Button2Click()
{
    // The answer is not needed: if the user declines, the design is simply still there.
    applyDocument(editorText(Memo2));
}

// Changes are recorded in two places: DataModified for the title, the form's code and deletions,
// and each model's own mark for changes to an object. ClearModified must reset both.
bool TIfEdit::IsModified() const
{
    return DataModified || std::any_of(Objects.begin(), Objects.end(), [](TVXObjet* o) { return o->model().Modified; });
}

void TIfEdit::ClearModified()
{
    DataModified = false;
    for (TVXObjet* object : Objects)
        object->model().Modified = false;
}

// Returns true when the caller may go on: nothing was changed, the user answered No, or the save
// succeeded. After No the changes may be lost.
bool TIfEdit::askSaveFirst()
{
    if (!IsModified())
        return true;
    const PromptResult answer = Prompt::current().message(QStringLiteral("coucou"),
                                                          QStringLiteral("Do You want to Save current dialog first"),
                                                          PromptButtons::YesNo, PromptIcon::Question);
    if (answer != PromptResult::Yes)
        return true;
    // Yes promises the design is kept: a cancelled or failed save stops what asked.
    bool saved = false;
    // If the save raises an error the assignment is not reached, and saved keeps its false.
    runGuarded([&] { saved = Button6Click(); });
    return saved;
}

// Asks, reads, then applies; a step that fails or is declined leaves the earlier design and its
// file name in place.
void TIfEdit::LoadFromFile(const QString& fileName)
{
    if (!askSaveFirst())
        return;
    fileutils::DiskStamp stamp;
    const QByteArray text = LoadFileToString(fileName, fileutils::MaxSourceFileBytes, &stamp);
    if (!applyDocument(text))
        return;
    // Stored only once the design was taken over. Otherwise the stamp of the new file would be
    // compared with the name of the old one at the next save.
    documentStamp_ = stamp;
    setEditorText(Memo2, text);
    setWindowTitle(QStringLiteral("Inform Edit: ") + fileName);
    FileName = fileName;
    // Must follow the calls that fill the controls, since those set the marks.
    ClearModified();
    BringForward(*this, WindowFocus::Leave);
}

// Generates the source afresh and writes it, so the file matches the design; text typed into Memo2
// but not taken over by Button2Click is replaced. The name, stamp and cleared marks are set after
// the write, so a failed save leaves the design marked as unsaved.
void TIfEdit::saveTo(const QString& fileName)
{
    // The check is for writing back to the document's own file. Another path was just chosen in
    // the save dialog, and a design without a stamp has no known file state to compare.
    if (fileName == FileName && documentStamp_.exists) {
        const fileutils::DiskStamp now = fileutils::DiskStamp::of(fileName);
        // If the path no longer names a regular file, there is no changed version to ask about.
        // Declining raises an error rather than returning, so the callers do not report a save
        // that did not happen.
        if (now.regular && now != documentStamp_ && !ConfirmOverwriteOfChangedFile(fileName))
            throw EStepwell(QStringLiteral("Not saved: ") + fileName
                            + QStringLiteral(" was changed on disk by another program; it keeps that version and "
                                             "your design stays in the designer"));
    }
    Button1Click();
    SaveStringToFile(Memo2->latin1Text(), fileName);
    // Taken again after writing, or the next save would see this one as a change made by another
    // program.
    documentStamp_ = fileutils::DiskStamp::of(fileName);
    FileName = fileName;
    ClearModified();
}

// Returns false only when the file dialog was cancelled; a failed save raises an error instead.
// askSaveFirst depends on that difference.
bool TIfEdit::Button6Click()
{
    if (FileName.isEmpty())
        return Button8Click();
    saveTo(FileName);
    return true;
}

bool TIfEdit::Button8Click()
{
    const QString chosen = Prompt::current().saveFileName(QStringLiteral("Save Inform Box"), QStringLiteral("*.s"),
                                                          QStringLiteral("KAL sources (*.s);;All files (*)"));
    if (chosen.isEmpty())
        return false;
    QString path = chosen;
    // "form" becomes "form.s", while "form.txt" keeps the ending the user gave it.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".s");
    saveTo(path);
    // Changed after saveTo, so the title names the new file only if it was written.
    setWindowTitle(QStringLiteral("Inform Edit: ") + QFileInfo(path).fileName());
    return true;
}

void TIfEdit::Button7Click()
{
    const QString chosen = Prompt::current().openFileName(QStringLiteral("Open Inform Box"), QString(),
                                                          QStringLiteral("KAL sources (*.s);;All files (*)"));
    if (!chosen.isEmpty())
        LoadFromFile(chosen);
}

bool TIfEdit::AskSaveOnExit()
{
    return askSaveFirst();
}

void TIfEdit::closeEvent(QCloseEvent* event)
{
    // A cancelled save keeps the window open on the design it asked about.
    if (askSaveFirst())
        event->accept();
    else
        event->ignore();
}
