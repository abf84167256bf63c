/*
 * Runs one modal editing session at a time: EditText loads the text, blocks in exec() and turns
 * the answer into the result. The editor's key hook clicks the two buttons, so keyboard and mouse
 * end the dialog through the same accept or reject. The controls live as long as the dialog, so
 * each call has to reset what the last one left in the editor.
 */
#include "InformEditFullPageEdit.h"

#include "EditorControl.h"
#include "FileUtils.h"
#include "Latin1Entry.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

TFIFullPageEdit* FIFullPageEdit = nullptr;

TFIFullPageEdit::TFIFullPageEdit(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FIFullPageEdit"));
    setWindowTitle(QStringLiteral("Edit"));
    setGeometry(155, 207, 375, 383);

    znCustomEdit1 = new TEditorControl(this);
    znCustomEdit1->setObjectName(QStringLiteral("znCustomEdit1"));
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(17);
    znCustomEdit1->setEditorFont(font);
    znCustomEdit1->setWantTabs(false);
    znCustomEdit1->onKeyDown = [this](QKeyEvent* event) { return Memo1KeyDown(event); };
    // Its texts go back into calculator sources and forms: a refused character is named at the caret.
    GuardLatin1(znCustomEdit1);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(50);
    BitBtn1 = new QPushButton(QStringLiteral("OK"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    BitBtn1->setFixedSize(92, 31);
    // With auto-default off on both buttons, QDialog picks neither as the one a plain Return
    // presses.
    BitBtn1->setAutoDefault(false);
    BitBtn2 = new QPushButton(QStringLiteral("Cancel"), Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    BitBtn2->setFixedSize(92, 31);
    BitBtn2->setAutoDefault(false);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(30, 10, 30, 9);
    buttons->addWidget(BitBtn1);
    buttons->addStretch();
    buttons->addWidget(BitBtn2); // keeps to the right edge
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(znCustomEdit1);
    layout->addWidget(Panel1);
}

// Returns true for the keys it handled: Escape, and Ctrl with Return or keypad Enter. Return
// without Ctrl gives false, as it belongs to the text.
bool TFIFullPageEdit::Memo1KeyDown(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        BitBtn2->click();
        return true;
    }
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        BitBtn1->click();
        return true;
    }
    return false;
}

// text and result may be the same string, since result is written only after exec() ends. OK
// without an edit can still change the text, because line ends are rewritten; Cancel keeps them as
// they came.
void TFIFullPageEdit::EditText(const QString& text, QString& result)
{
    // The editor keeps LF; a final line break opens no empty line.
    znCustomEdit1->setLatin1Text(fileutils::splitLines(text.toLatin1()).join('\n'));
    // Without this, Undo could step back past the loaded text.
    znCustomEdit1->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    znCustomEdit1->setCursorPosition(0, 0);
    znCustomEdit1->setFocus();
    const int answer = exec();
    result = answer == QDialog::Accepted
                 ? QString::fromLatin1(fileutils::toCrLfText(znCustomEdit1->latin1Text()))
                 : text;
}

QString TFIFullPageEdit::EditText(const QString& text)
{
    QString result;
    EditText(text, result);
    return result;
}
