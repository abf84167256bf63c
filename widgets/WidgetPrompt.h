#pragma once
// The prompt service on real widgets (message boxes and file dialogs),
// installed by the program at start-up.

#include "Prompt.h"

class QWidget;

class WidgetPrompt : public Prompt {
public:
    PromptResult message(const QString& caption, const QString& text,
                         PromptButtons buttons = PromptButtons::Ok,
                         PromptIcon icon = PromptIcon::Information) override;
    // dir may end in a file name to preselect, optionally followed by ";" and
    // patterns ("dir/name.ext;*.ext") that the dialog then lists.
    QString openFileName(const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& dir, const QString& filter) override;

private:
    static QWidget* dialogParent();
};
