#pragma once
// The highlighter on an editor control: a Scintilla container lexer that scans
// with its own TkxVXScanner over the shared TkxVXSyn. Each editor has its own
// lexer; all of them read the one attribute model.
//
// The range at the end of every line is kept in Scintilla's line state, so a
// line can be scanned without the lines before it. After an edit the lines
// from the edited one on are scanned again only until a line ends in the range
// it ended in before, past every edit: the text after it keeps its styles.

#include <Qsci/qscilexercustom.h>

#include <QByteArray>

class TkxVXSyn;

class TkxVXLexer : public QsciLexerCustom {
    Q_OBJECT
public:
    explicit TkxVXLexer(TkxVXSyn& syn, QObject* parent = nullptr);

    const char* language() const override { return "VX27"; }
    QString description(int style) const override;
    QColor color(int style) const override;
    QColor paper(int style) const override;
    QFont font(int style) const override;
    bool eolFill(int style) const override;

    void setEditor(QsciScintilla* editor) override;
    void styleText(int start, int end) override;

    // The attributes' colours and styles were changed: the editor takes them.
    void refreshStyles();
    // The word lists were changed: every line is scanned again when it is shown.
    void rescan();

    // Lines scanned since the lexer was made (what an edit costs).
    long linesScanned() const { return linesScanned_; }

private:
    void followDocument();
    void textModified(int position, int modificationType, const char*, int length, int, int, int, int, int, int);

    TkxVXSyn& syn_;
    QByteArray styles_;
    long linesScanned_ = 0;
    // Text below this position has been scanned and its line states are known.
    long scannedEnd_ = 0;
    // The end of the edits not yet scanned again (-1: none).
    long dirtyEnd_ = -1;
    // The document the two positions above belong to.
    long document_ = 0;
};
