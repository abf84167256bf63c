#pragma once
// The register-difference view "Cpu Diff": what changed between the CPU
// window's register snapshot ("Img") and the current registers ("Cmp").

#include "LDeb.h"
#include "OnFirstUse.h"

#include <QStringList>
#include <QWidget>

class QPlainTextEdit;

// One line per register that differs (label, old, blank, new), in the
// window's order, then "Ticks " and the cycles run since the snapshot.
QStringList CpuCompareLines(const TCpuRegisterBlock& snapshot, const TCpuRegisterBlock& current);

class TTextView : public QWidget {
    Q_OBJECT
public:
    explicit TTextView(QWidget* parent = nullptr);

    void AddLine(const QString& line);
    void Clear();
    QString Text() const;

    QPlainTextEdit* Memo1 = nullptr;
};

// The program's register-difference view, built at its first use (Needed(TextView)).
extern TTextView* TextView;
