#pragma once
// The memory window "RamView": the whole 20-bit address space in a hex view
// that the user scrolls, edits and moves to an address expression typed in
// the address box.

#include <QWidget>

#include <cstdint>
#include <optional>

class QCheckBox;
class QPlainTextEdit;
class QScrollBar;
class QWidget;
class TEditorControl;
class THexaView;
class TWindowPosSave;

class TMemoryView : public QWidget {
    Q_OBJECT
public:
    explicit TMemoryView(QWidget* parent = nullptr);

    // Enter in the address box: evaluate and scroll there. False when the text
    // does not evaluate (the view stays where it was).
    bool GoToText(const QString& text);

    TEditorControl* znCustomEdit1 = nullptr;
    THexaView* HexaView1 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QWidget* Panel1 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    TWindowPosSave* WindowPosSave1 = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

extern TMemoryView* MemoryView;
