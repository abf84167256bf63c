#pragma once
// The source editor's find and replace dialog, over the editor control's own
// search: a find page and a replace page, forward from the caret, and the
// recent search and replace texts kept in the settings ("findreplace",
// values "MRU_" and an index, newest first).

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class TEditorControl;

class TFindReplaceDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MruSize = 10;

    explicit TFindReplaceDialog(TEditorControl* editor, QWidget* parent = nullptr);

    // Opens on the find page (false) or the replace page (true).
    void Execute(bool replacePage);

    QString FindText() const;
    void SetFindText(const QString& text);
    QString ReplaceText() const;
    void SetReplaceText(const QString& text);
    bool MatchCase() const;
    bool WholeWord() const;

    // The next occurrence after the caret is selected; "'<text>' is not found" otherwise.
    bool FindNext();
    // Replaces the selected occurrence (or finds one first), then finds the next.
    bool ReplaceNext();
    // Replaces every occurrence in the text; their count.
    int ReplaceAll();

    QStringList FindHistory() const { return findHistory_; }
    QStringList ReplaceHistory() const { return replaceHistory_; }

    QComboBox* FindCombo = nullptr;
    QComboBox* ReplaceCombo = nullptr;
    QLabel* ReplaceLabel = nullptr;
    QCheckBox* CaseBox = nullptr;
    QCheckBox* WordBox = nullptr;
    QPushButton* FindButton = nullptr;
    QPushButton* ReplaceButton = nullptr;
    QPushButton* ReplaceAllButton = nullptr;

private:
    void remember(QStringList& history, QComboBox* combo, const QString& text, const QString& key);
    void loadHistory();
    bool findFrom(int line, int index, bool reportMissing);
    void notFound();

    TEditorControl* editor_;
    QStringList findHistory_;
    QStringList replaceHistory_;
};
