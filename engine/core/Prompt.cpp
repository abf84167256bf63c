/*
 * Keeps one pointer to the installed prompt and falls back to a recording prompt while it is null.
 * The recording prompt logs message boxes and takes its replies from queues the caller fills
 * beforehand. ScopedPrompt swaps the pointer and puts it back. The pointer is not owned, so an
 * installed prompt must outlive its use.
 */
#include "Prompt.h"

namespace {
RecordingPrompt& headlessPrompt()
{
    static RecordingPrompt prompt;
    return prompt;
}
Prompt* installed = nullptr;
} // namespace

Prompt& Prompt::current()
{
    return installed ? *installed : headlessPrompt();
}

void Prompt::install(Prompt* prompt)
{
    installed = prompt;
}

PromptResult RecordingPrompt::message(const QString& caption, const QString& text,
                                      PromptButtons buttons, PromptIcon)
{
    shown.push_back({caption, text, buttons});
    if (!answers.empty()) {
        PromptResult answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // An empty queue answers Yes to YesNo and YesNoCancel, and Ok to Ok and OkCancel.
    return (buttons == PromptButtons::YesNo || buttons == PromptButtons::YesNoCancel)
               ? PromptResult::Yes
               : PromptResult::Ok;
}

static QString nextFileName(std::deque<QString>& names)
{
    if (names.empty())
        return {};
    QString name = names.front();
    names.pop_front();
    return name;
}

QString RecordingPrompt::openFileName(const QString&, const QString&, const QString&)
{
    return nextFileName(fileNames);
}

QString RecordingPrompt::saveFileName(const QString&, const QString&, const QString&)
{
    return nextFileName(fileNames);
}

// With nothing installed this remembers the headless prompt itself, not null. Nested scopes must
// end in reverse order.
ScopedPrompt::ScopedPrompt(Prompt& prompt) : previous_(&Prompt::current())
{
    Prompt::install(&prompt);
}

ScopedPrompt::~ScopedPrompt()
{
    Prompt::install(previous_);
}

QStringList RecordingPrompt::shownTexts() const
{
    QStringList texts;
    for (const Shown& box : shown)
        texts << box.caption + QStringLiteral(": ") + box.text;
    return texts;
}
