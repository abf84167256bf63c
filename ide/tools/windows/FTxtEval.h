#pragma once
// The one-line evaluator: a line of KAL typed here is run on the calculator in
// the emulator, and the result it leaves on stack level 1 is shown decompiled.

#include <QTemporaryDir>
#include <QWidget>

class QLineEdit;
class QTextEdit;
class QTimer;

class TTTextExec : public QWidget {
    Q_OBJECT
public:
    explicit TTTextExec(QWidget* parent = nullptr);

    // Enter in the edit box: one evaluation (ignored while one is waiting).
    void Evaluate();
    // The keys are typed: waits for a new string on level 1, with the
    // calculator back in its idle loop, and shows it. The wait ends, with a
    // line that says why, when the calculator is idle again without one after
    // resultTimeoutMs, when the keys are not typed within the longest their
    // typing can take, when a running program took neither the line nor the
    // keys, or as soon as the emulator of the evaluation is closed or
    // replaced. A line that stops at a breakpoint, or still runs at the
    // bound, is said so and watched on: its result follows once it is
    // continued and ends.
    void ShowResult();
    // An evaluation waits within its bound (Enter is ignored meanwhile).
    bool waiting() const { return waiting_; }
    // A line that stopped or ran past the bound is still watched for its result.
    bool pending() const { return pending_; }

    // How long ShowResult waits for the calculator's answer (and at least
    // how long for the keys).
    int resultTimeoutMs = 5000;
    // The keys are typed this long after the line is loaded: the firmware
    // takes the object first.
    static constexpr int TypingStartMs = 101;

    QLineEdit* Edit1 = nullptr;
    QTextEdit* Memo1 = nullptr;

private:
    void appendLine(const QString& text, bool bold);
    void pollResult();
    void endWait(const QString& why);
    // Says why the answer is not there yet and watches on, without a bound.
    void goOnWatching(const QString& why);
    // The emulator the evaluation started on still runs.
    bool emulatorStays() const;
    qint32 level1Object() const;

    QTemporaryDir scratch_; // the evaluation's object file lives here, not in the current directory
    QTimer* poll_ = nullptr;
    bool waiting_ = false;
    bool typed_ = false;    // the keys' completion came
    bool pending_ = false;  // watched on past a stop or the bound
    bool halted_ = false;   // the CPU was halted at the last look
    bool stopShown_ = false; // the transcript said that the line stopped
    int evaluations_ = 0;   // counts the Enters that started an evaluation
    quint64 backendSerial_ = 0; // the back-end the evaluation runs on
    qint32 before_ = -1;    // the level-1 object before the evaluation
    qint64 typingWaitMs_ = 0; // how long the keys may take to be typed
    int polls_ = 0;
};

// The program's evaluator, built at its first use (OnFirstUse.h).
extern TTTextExec* TTextExec;
