/*
 * Builds the dialog and runs its searches in the editor it was given. A command reads the texts
 * from the combo boxes, puts them at the head of their history, which is written to the settings
 * at once, and searches through findFrom, which leaves a hit selected in the editor. The replace
 * commands build on that selection: what they replace is the selected text, and the next search
 * goes on from there.
 */
#include "FindReplaceDialog.h"

#include "EditorControl.h"
#include "Latin1Entry.h"
#include "Prompt.h"
#include "Settings.h"
#include "SlotGuard.h"
#include "WindowForward.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {
const QString FindKey = QStringLiteral("findreplace");
const QString ReplaceKey = QStringLiteral("findreplace/replace");

// Stops at the first missing index, so a gap would end the list; writeHistory leaves none.
QStringList readHistory(const QString& key)
{
    QStringList history;
    const SettingsKey settings(key);
    for (int i = 0; i < TFindReplaceDialog::MruSize; ++i) {
        const QString name = QStringLiteral("MRU_") + QString::number(i);
        if (!settings.valueExists(name))
            break;
        history << settings.readString(name, QString());
    }
    return history;
}

// Values past the end of the list are deleted, or readHistory would pick up old entries behind a
// shorter list.
void writeHistory(const QString& key, const QStringList& history)
{
    SettingsKey settings(key);
    for (int i = 0; i < TFindReplaceDialog::MruSize; ++i) {
        const QString name = QStringLiteral("MRU_") + QString::number(i);
        if (i < history.size())
            settings.writeString(name, history[i]);
        else
            settings.deleteValue(name);
    }
}
} // namespace

TFindReplaceDialog::TFindReplaceDialog(TEditorControl* editor, QWidget* parent)
    : QDialog(parent), editor_(editor)
{
    setObjectName(QStringLiteral("znFindReplaceDialog1"));
    setWindowTitle(QStringLiteral("Find"));
    auto* grid = new QGridLayout(this);
    FindCombo = new QComboBox(this);
    FindCombo->setEditable(true);
    // Qt would otherwise insert the typed text itself on Enter; remember keeps the list, in its
    // own order and without duplicates.
    FindCombo->setInsertPolicy(QComboBox::NoInsert);
    FindCombo->setMinimumWidth(220);
    ReplaceCombo = new QComboBox(this);
    ReplaceCombo->setEditable(true);
    ReplaceCombo->setInsertPolicy(QComboBox::NoInsert);
    // The sources are Latin-1: a character outside it would be written as "?".
    // A refused replace text is told where the editor tells its own.
    auto* latin1 = new TLatin1Validator(ReplaceCombo);
    ReplaceCombo->setValidator(latin1);
    connect(latin1, &TLatin1Validator::refusedCharacters, editor_, &TEditorControl::refusedCharacters);
    ReplaceLabel = new QLabel(QStringLiteral("Replace with:"), this);
    grid->addWidget(new QLabel(QStringLiteral("Find what:"), this), 0, 0);
    grid->addWidget(FindCombo, 0, 1);
    grid->addWidget(ReplaceLabel, 1, 0);
    grid->addWidget(ReplaceCombo, 1, 1);
    CaseBox = new QCheckBox(QStringLiteral("Match case"), this);
    WordBox = new QCheckBox(QStringLiteral("Whole words only"), this);
    grid->addWidget(CaseBox, 2, 1);
    grid->addWidget(WordBox, 3, 1);
    auto* buttons = new QVBoxLayout;
    FindButton = new QPushButton(QStringLiteral("Find Next"), this);
    ReplaceButton = new QPushButton(QStringLiteral("Replace"), this);
    ReplaceAllButton = new QPushButton(QStringLiteral("Replace All"), this);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), this);
    for (QPushButton* b : {FindButton, ReplaceButton, ReplaceAllButton, closeButton})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addLayout(buttons, 0, 2, 4, 1);
    FindButton->setDefault(true);
    connect(FindButton, &QPushButton::clicked, this, guardSlot([this] { FindNext(); }));
    connect(ReplaceButton, &QPushButton::clicked, this, guardSlot([this] { ReplaceNext(); }));
    connect(ReplaceAllButton, &QPushButton::clicked, this, guardSlot([this] { ReplaceAll(); }));
    // Hiding keeps the widgets, so texts and check boxes are still there at the next Execute.
    connect(closeButton, &QPushButton::clicked, this, &QDialog::hide);
    loadHistory();
}

void TFindReplaceDialog::loadHistory()
{
    findHistory_ = readHistory(FindKey);
    replaceHistory_ = readHistory(ReplaceKey);
    FindCombo->clear();
    FindCombo->addItems(findHistory_);
    ReplaceCombo->clear();
    ReplaceCombo->addItems(replaceHistory_);
}

// Both pages are the same widgets, and the page decides which of them show; texts and options
// carry over from one to the other. A selection that spans lines is not taken as the search text,
// and the box then keeps what it had.
void TFindReplaceDialog::Execute(bool replacePage)
{
    setWindowTitle(replacePage ? QStringLiteral("Replace") : QStringLiteral("Find"));
    ReplaceLabel->setVisible(replacePage);
    ReplaceCombo->setVisible(replacePage);
    ReplaceButton->setVisible(replacePage);
    ReplaceAllButton->setVisible(replacePage);
    // The selected word is what the user most likely looks for.
    if (editor_ && editor_->hasSelectedText() && !editor_->selectedText().contains(QLatin1Char('\n')))
        SetFindText(editor_->selectedText());
    BringForward(*this);
    FindCombo->setFocus();
    FindCombo->lineEdit()->selectAll();
}

QString TFindReplaceDialog::FindText() const { return FindCombo->currentText(); }
void TFindReplaceDialog::SetFindText(const QString& text) { FindCombo->setCurrentText(text); }
QString TFindReplaceDialog::ReplaceText() const { return ReplaceCombo->currentText(); }
void TFindReplaceDialog::SetReplaceText(const QString& text) { ReplaceCombo->setCurrentText(text); }
bool TFindReplaceDialog::MatchCase() const { return CaseBox->isChecked(); }
bool TFindReplaceDialog::WholeWord() const { return WordBox->isChecked(); }

// Moves the text to the front: {a, b, c} becomes {b, a, c} when b is used again, and entries past
// MruSize fall off the end. An empty text is not remembered, though it is still a valid
// replacement.
void TFindReplaceDialog::remember(QStringList& history, QComboBox* combo, const QString& text, const QString& key)
{
    if (text.isEmpty())
        return;
    history.removeAll(text);
    history.prepend(text);
    while (history.size() > MruSize)
        history.removeLast();
    // Refilling the box changes its current text several times; listeners are spared that, and the
    // text is set back before signals are on again.
    combo->blockSignals(true);
    combo->clear();
    combo->addItems(history);
    combo->setCurrentText(text);
    combo->blockSignals(false);
    writeHistory(key, history);
}

void TFindReplaceDialog::notFound()
{
    Prompt::current().message(applicationTitle(), QStringLiteral("'%1' is not found").arg(FindText()));
}

// A line and index of -1 start at the caret, which stands behind the last hit, so a repeated call
// moves on. The search is plain text, runs forward and does not wrap. reportMissing is false where
// a miss is just the end of a run.
bool TFindReplaceDialog::findFrom(int line, int index, bool reportMissing)
{
    const QString text = FindText();
    if (!editor_ || text.isEmpty())
        return false;
    const bool found = editor_->findFirst(text, false, MatchCase(), WholeWord(), false, true, line, index, true);
    if (!found && reportMissing)
        notFound();
    return found;
}

bool TFindReplaceDialog::FindNext()
{
    remember(findHistory_, FindCombo, FindText(), FindKey);
    return findFrom(-1, -1, true);
}

// A selection that already equals the search text is replaced as it stands; otherwise a search has
// to select one first. The result is true once a replacement was made, even if no further
// occurrence follows, which is why the last search stays silent.
bool TFindReplaceDialog::ReplaceNext()
{
    if (!editor_)
        return false;
    const QString text = FindText();
    remember(findHistory_, FindCombo, text, FindKey);
    const QString replacement = ReplaceText();
    remember(replaceHistory_, ReplaceCombo, replacement, ReplaceKey);
    const Qt::CaseSensitivity cs = MatchCase() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (!editor_->hasSelectedText() || editor_->selectedText().compare(text, cs) != 0) {
        if (!findFrom(-1, -1, true))
            return false;
    }
    editor_->replaceSelectedText(replacement);
    findFrom(-1, -1, false);
    return true;
}

// Starts at the top of the text, not at the caret. After a replacement the caret stands behind the
// inserted text, so replacing "a" by "aa" does not find its own output again and the loop ends.
int TFindReplaceDialog::ReplaceAll()
{
    if (!editor_ || FindText().isEmpty())
        return 0;
    remember(findHistory_, FindCombo, FindText(), FindKey);
    const QString replacement = ReplaceText();
    remember(replaceHistory_, ReplaceCombo, replacement, ReplaceKey);
    int count = 0;
    // Grouped, so that a single undo takes back the whole run.
    editor_->beginUndoAction();
    bool found = findFrom(0, 0, false);
    while (found) {
        editor_->replaceSelectedText(replacement);
        ++count;
        found = findFrom(-1, -1, false);
    }
    editor_->endUndoAction();
    if (count == 0)
        notFound();
    return count;
}
