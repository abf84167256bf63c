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
const QString StillRunningText =
    QStringLiteral("the line is still running; its result follows when it ends. ") + StopProgramAdvice();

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
    // A line that ended meanwhile shows its result before the next one.
    if (pending_)
        pollResult();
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
    // The earlier line still runs: the calculator would take this one only
    // once it ends.
    if (pending_) {
        appendLine(QStringLiteral("--> ") + BusyText, true);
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
    stopShown_ = false;
    halted_ = false;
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
    if (!waiting_ && !pending_)
        return; // the wait has ended already (a late completion)
    typed_ = true;
    polls_ = 0;
}

void TTTextExec::endWait(const QString& why)
{
    poll_->stop();
    waiting_ = false;
    pending_ = false;
    appendLine(QStringLiteral("--> ") + why, true);
}

void TTTextExec::goOnWatching(const QString& why)
{
    waiting_ = false;
    pending_ = true;
    appendLine(QStringLiteral("--> ") + why, true);
}

void TTTextExec::pollResult()
{
    ++polls_;
    if (!emulatorStays()) {
        endWait(QStringLiteral("no result: the emulator was closed"));
        return;
    }
    // The line stopped (or the user halted the CPU): its result comes once
    // the user continues it, so the watch goes on without a bound.
    if (CalculatorHalted(*Debugger)) {
        halted_ = true;
        if (!stopShown_) {
            stopShown_ = true;
            goOnWatching(QStringLiteral("the line stopped at a breakpoint or a step; the CPU is halted there "
                                        "(the CPU or the KAL window shows where; Continue runs it on, and its "
                                        "result follows)"));
        }
        return;
    }
    // Continued: the wait starts again, as for a line that did not stop.
    if (halted_) {
        halted_ = false;
        waiting_ = true;
        pending_ = false;
        polls_ = 1;
    }
    const qint64 waited = qint64(polls_) * poll_->interval();
    if (!typed_) {
        if (!waiting_ || waited < typingWaitMs_)
            return;
        // The typing ends once the calculator reads the keys again: a line
        // that runs meanwhile keeps it from ending.
        if (Debugger->AsleepInShutdn())
            endWait(QStringLiteral("no result: the emulator did not type the keys"));
        else if (Debugger->ObjectWaiting())
            endWait(BusyText);
        else
            goOnWatching(StillRunningText);
        return;
    }
    // The keys were typed but the line is still not taken: a program runs.
    if (Debugger->ObjectWaiting() && !Debugger->AsleepInShutdn()) {
        endWait(BusyText);
        return;
    }
    // The answer is a new string on level 1 (another object than before the
    // evaluation) once the calculator is back in its idle loop: while the
    // line runs, level 1 may hold a string of its own.
    const bool ended = Debugger->AsleepInShutdn();
    const qint32 object = ended ? Level1String([](qint32 address) { return Debugger->ReadAddress(address); }) : -1;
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
    if (!waiting_) {
        // Past the bound the line ran on: it has ended (or ON ended it) without an answer.
        if (ended)
            endWait(QStringLiteral("no result: the calculator left no new string on level 1"));
        return;
    }
    if (waited < resultTimeoutMs)
        return;
    if (ended)
        endWait(QStringLiteral("no result: the calculator left no new string on level 1"));
    else
        goOnWatching(StillRunningText);
}
