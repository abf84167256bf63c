#pragma once
// Message boxes and file dialogs go through one injectable service, so that
// engine code can ask questions without knowing about widgets and tests never
// block on a modal box. The front end installs the real one at start-up.
// Use it from the UI thread only.

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptResult { Ok, Cancel, Yes, No };
enum class PromptIcon { Information, Warning, Error, Question };

class Prompt {
public:
    virtual ~Prompt() = default;

    virtual PromptResult message(const QString& caption, const QString& text,
                                 PromptButtons buttons = PromptButtons::Ok,
                                 PromptIcon icon = PromptIcon::Information) = 0;
    // Empty result: the user cancelled.
    virtual QString openFileName(const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QString saveFileName(const QString& caption, const QString& dir,
                                 const QString& filter) = 0;

    static Prompt& current();
    // nullptr puts back the headless default (a RecordingPrompt).
    static void install(Prompt* prompt);
};

// Records every question and answers from a queue; with the queue empty it
// answers the first button (Ok or Yes) and cancels file dialogs.
class RecordingPrompt : public Prompt {
public:
    struct Shown {
        QString caption;
        QString text;
        PromptButtons buttons;
    };

    PromptResult message(const QString& caption, const QString& text,
                         PromptButtons buttons = PromptButtons::Ok,
                         PromptIcon icon = PromptIcon::Information) override;
    QString openFileName(const QString& caption, const QString& dir, const QString& filter) override;
    QString saveFileName(const QString& caption, const QString& dir, const QString& filter) override;

    // Each box shown as "caption: text", oldest first.
    QStringList shownTexts() const;

    std::vector<Shown> shown;
    std::deque<PromptResult> answers;
    std::deque<QString> fileNames;
};

// Installs a prompt for the lifetime of a scope (tests), then restores the previous one.
class ScopedPrompt {
public:
    explicit ScopedPrompt(Prompt& prompt);
    ~ScopedPrompt();
    ScopedPrompt(const ScopedPrompt&) = delete;
    ScopedPrompt& operator=(const ScopedPrompt&) = delete;

private:
    Prompt* previous_;
};
