/*
 * Evaluates a line typed by the user on the emulated calculator and logs the answer. Evaluate
 * writes the line as an object file, has the debugger load it and types the keys that run it after
 * a pause; the callback of TypeKeys calls ShowResult, which starts a timer, and pollResult then
 * watches level 1 of the stack for a new string. waiting_ is held from the load to the answer or
 * the timeout, so that one evaluation runs at a time.
 */
#include "FTxtEval.h"

#include "KalDesasm.h"
#include "SlotGuard.h"
#include "TextEval.h"
#include "UDebugger.h"
#include "Utils.h"

#include <QLineEdit>
#include <QPointer>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

TTTextExec* TTextExec = nullptr;

TTTextExec::TTTextExec(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("TTextExec"));
    setWindowTitle(QStringLiteral("TTextExec"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Memo1 = new QTextEdit(this);
    Memo1->setReadOnly(true);
    Memo1->setAcceptRichText(false);
    Edit1 = new QLineEdit(this);
    layout->addWidget(Memo1, 1);
    layout->addWidget(Edit1);
    // The user comes here to type a line: the window's focus is the line.
    setFocusProxy(Edit1);
    // Tab does not lead into the log, while a click still does, so that its text can be selected.
    Memo1->setFocusPolicy(Qt::ClickFocus);
    resize(346, 265);
    poll_ = new QTimer(this);
    poll_->setInterval(100);
    connect(poll_, &QTimer::timeout, this, guardSlot([this] { pollResult(); }));
    connect(Edit1, &QLineEdit::returnPressed, this, guardSlot([this] { Evaluate(); }));
}

void TTTextExec::appendLine(const QString& text, bool bold)
{
    QTextCursor cursor(Memo1->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    if (!Memo1->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text, format);
    Memo1->setTextCursor(cursor);
    Memo1->ensureCursorVisible();
}

qint32 TTTextExec::level1Object() const
{
    const qint32 cell = Debugger->ReadAddress(kStackLevel1Cell);
    return cell > 0 ? Debugger->ReadAddress(cell) : -1;
}

void TTTextExec::Evaluate()
{
    if (waiting_)
        return;
    const QString line = Edit1->text();
    const QByteArray text = CalculatorText(line);
    appendLine(line, false);
    if (!Debugger || !Debugger->Backend()) {
        appendLine(QStringLiteral("--> no emulator runs: choose one in the Emulator menu first"), true);
        return;
    }
    const QString objectFile = scratch_.filePath(QStringLiteral("temp"));
    SaveStringToFile(EvalObjectFile(text), objectFile);
    // Must be read before the load: pollResult knows the answer by its address differing from this
    // one. With -1 here (no object) the first string found counts.
    before_ = level1Object();
    Debugger->LoadObject(objectFile);
    // Set only after the load, so that an exception from writing or loading leaves the window
    // ready for another try.
    waiting_ = true;
    // The firmware takes the object before the keys that run it arrive.
    QTimer::singleShot(101, this, guardSlot([this] {
        // The keys' callback can arrive after the window is destroyed; the QPointer is null then
        // and nothing is touched.
        QPointer<TTTextExec> self(this);
        Debugger->TypeKeys(QByteArray("\x11P"), [self] {
            if (self)
                runGuarded([self] { self->ShowResult(); });
        });
    }));
}

void TTTextExec::ShowResult()
{
    polls_ = 0;
    poll_->start();
}

void TTTextExec::pollResult()
{
    ++polls_;
    const qint32 object = Debugger && Debugger->Backend()
        ? Level1String([](qint32 address) { return Debugger->ReadAddress(address); })
        : -1;
    // A new string on level 1 (another object than before the evaluation) is the answer.
    if (object != -1 && object != before_) {
        poll_->stop();
        waiting_ = false;
        TPrologTable prologs;
        InitPrologTable(prologs);
        quint32 address = quint32(object);
        QByteArray decompiled;
        DecompileObject(
            address, prologs, decompiled, [](quint32 a) { return quint32(Debugger->ReadAddress(qint32(a))); },
            [](quint32 a) { return quint64(Debugger->Read64(qint32(a))); });
        appendLine(QStringLiteral("--> ") + QString::fromLatin1(ResultText(decompiled)), true);
        return;
    }
    // Time is counted in ticks of the timer: at 100 ms, 30 polls make 3000 ms. Losing the emulator
    // ends the wait at once.
    if (polls_ * poll_->interval() >= resultTimeoutMs || !Debugger || !Debugger->Backend()) {
        poll_->stop();
        waiting_ = false;
        appendLine(QStringLiteral("--> no result: the calculator left no new string on level 1"), true);
    }
}
