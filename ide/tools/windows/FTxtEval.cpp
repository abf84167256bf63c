#include "FTxtEval.h"

#include "CalculatorState.h"
#include "Errors.h"
#include "KalDesasm.h"
#include "Latin1Entry.h"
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

#include <algorithm>

TTTextExec* TTextExec = nullptr;

namespace {

// Left shift P: the calculator evaluates the line it took.
const QByteArray EvalKeys("\x11P");
const QString BusyText = QStringLiteral("no result: a running program keeps the calculator from taking the line. ")
    + StopProgramAdvice() + QStringLiteral(", then Enter again");

} // namespace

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
    // The line is sent to the calculator: Latin-1 text only; a refusal is named at the line.
    GuardLatin1(Edit1);
    layout->addWidget(Memo1, 1);
    layout->addWidget(Edit1);
    // The user comes here to type a line: the window's focus is the line.
    setFocusProxy(Edit1);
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
    const qint32 cell = Debugger->ReadAddress(qint32(fw::DataStackCell));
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
    // A halted CPU runs no line and reads no key, ON included.
    if (CalculatorHalted(*Debugger)) {
        appendLine(QStringLiteral("--> no result: the CPU is halted at a breakpoint or a step and runs no line. ")
                       + ContinueAdvice() + QStringLiteral(", then Enter again"),
                   true);
        return;
    }
    const QString objectFile = scratch_.filePath(QStringLiteral("temp"));
    SaveStringToFile(EvalObjectFile(text), objectFile);
    before_ = level1Object();
    backendSerial_ = Debugger->BackendSerial();
    try {
        Debugger->LoadObject(objectFile);
    } catch (const ECalculatorBusy&) {
        appendLine(QStringLiteral("--> ") + BusyText, true);
        return;
    }
    // The typing's own waits stretch on a loaded machine (each of its looks
    // comes late): twice its longest leaves the room, so that what the
    // calculator did is what ends the wait.
    typingWaitMs_ = std::max<qint64>(resultTimeoutMs,
                                     TypingStartMs + 2 * Debugger->Backend()->LongestTyping(EvalKeys).count());
    // The wait is watched from here on: a back-end released before it has
    // typed the keys never reports their completion.
    waiting_ = true;
    typed_ = false;
    polls_ = 0;
    const int evaluation = ++evaluations_;
    poll_->start();
    // The firmware takes the object before the keys that run it arrive.
    QTimer::singleShot(TypingStartMs, this, guardSlot([this, evaluation] {
        if (!waiting_ || evaluation != evaluations_ || !emulatorStays())
            return;
        QPointer<TTTextExec> self(this);
        Debugger->TypeKeys(EvalKeys, [self, evaluation] {
            // A completion that comes after its wait has ended belongs to no evaluation.
            if (self && self->evaluations_ == evaluation)
                runGuarded([self] { self->ShowResult(); });
        });
    }));
}

bool TTTextExec::emulatorStays() const
{
    return Debugger && Debugger->Backend() && Debugger->BackendSerial() == backendSerial_;
}

void TTTextExec::ShowResult()
{
    if (!waiting_)
        return; // the wait has ended already (a late completion)
    typed_ = true;
    polls_ = 0;
}

void TTTextExec::endWait(const QString& why)
{
    poll_->stop();
    waiting_ = false;
    appendLine(QStringLiteral("--> ") + why, true);
}

void TTTextExec::pollResult()
{
    ++polls_;
    if (!emulatorStays()) {
        endWait(QStringLiteral("no result: the emulator was closed"));
        return;
    }
    // The line stopped (or the user halted the CPU): no result comes until it goes on.
    if (CalculatorHalted(*Debugger)) {
        endWait(QStringLiteral("no result: the line stopped at a breakpoint or a step; the CPU is halted there "
                               "(the CPU or the KAL window shows where; Continue runs it on)"));
        return;
    }
    const qint64 waited = qint64(polls_) * poll_->interval();
    if (!typed_) {
        if (waited >= typingWaitMs_)
            endWait(QStringLiteral("no result: the emulator did not type the keys"));
        return;
    }
    // The keys were typed but the line is still not taken: a program runs.
    if (Debugger->ObjectWaiting() && !Debugger->AsleepInShutdn()) {
        endWait(BusyText);
        return;
    }
    const bool timedOut = waited >= resultTimeoutMs;
    const qint32 object = Level1String([](qint32 address) { return Debugger->ReadAddress(address); });
    // A new string on level 1 (another object than before the evaluation) is the answer.
    if (object != -1 && object != before_) {
        TPrologTable prologs;
        InitPrologTable(prologs);
        quint32 address = quint32(object);
        QByteArray decompiled;
        DecompileObject(
            address, prologs, decompiled, [](quint32 a) { return quint32(Debugger->ReadAddress(qint32(a))); },
            [](quint32 a) { return quint64(Debugger->Read64(qint32(a))); });
        endWait(QString::fromLatin1(ResultText(decompiled)));
        return;
    }
    if (timedOut)
        endWait(QStringLiteral("no result: the calculator left no new string on level 1"));
}
