#pragma once
// TFIFullPageEdit: the full-page text editor, a modal window with one editor
// control in which other windows let the user edit or read a multi-line text
// (message lists, templates, summaries, designer texts). Its texts are
// Latin-1; the result of OK ends every line, the last included, with CR LF. One instance,
// FIFullPageEdit, is built at its first use (Needed(FIFullPageEdit)) and reused.

#include "OnFirstUse.h"

#include <QDialog>

class QPushButton;
class QWidget;
class TEditorControl;

class TFIFullPageEdit : public QDialog {
    Q_OBJECT
public:
    explicit TFIFullPageEdit(QWidget* parent = nullptr);

    // Edits text modally: result is the edited text after OK, else text unchanged.
    void EditText(const QString& text, QString& result);
    QString EditText(const QString& text);

    TEditorControl* znCustomEdit1 = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

private:
    bool Memo1KeyDown(QKeyEvent* event);
};

extern TFIFullPageEdit* FIFullPageEdit;
