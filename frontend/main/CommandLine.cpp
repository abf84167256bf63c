/*
 * Cuts a command text into words with one scanner, GetParamStr, which returns the position to pass
 * to its next call. CmdParamCount and CmdParamWords drop the first word, the program, and stop at
 * the first empty one. ChooseStartupCommand does not use the scanner: it sorts arguments that are
 * already split.
 */
#include "CommandLine.h"

#include <QCoreApplication>

namespace {

constexpr char16_t Quote = u'"';

bool isBlank(QChar c)
{
    // Code 0 counts as blank, so the end of the text ends a word; the loop that skips blanks must
    // test for 0 itself or it would never stop there.
    return c.unicode() <= 32;
}

// The character at i, or 0 past the end (character 0 ends the text).
QChar at(const QString& text, qsizetype i)
{
    return i < text.size() ? text.at(i) : QChar(0);
}

} // namespace

qsizetype GetParamStr(const QString& text, qsizetype p, QString& word)
{
    word.clear();
    for (;;) {
        while (at(text, p) != QChar(0) && isBlank(at(text, p)))
            ++p;
        if (at(text, p) == Quote && at(text, p + 1) == Quote)
            p += 2;
        else
            break;
    }
    // Words are not cut at any length: a long path stays whole.
    while (!isBlank(at(text, p))) {
        // Quotes may open in mid-word and are dropped: ab"c d"e gives abc de. An unclosed quote
        // runs to the end of the text.
        if (at(text, p) == Quote) {
            ++p;
            while (at(text, p) != QChar(0) && at(text, p) != Quote)
                word += text.at(p++);
            if (at(text, p) == Quote)
                ++p;
        } else {
            word += text.at(p++);
        }
    }
    return p;
}

int CmdParamCount(const QString& text)
{
    QString word;
    qsizetype p = GetParamStr(text, 0, word);
    int count = 0;
    for (;;) {
        p = GetParamStr(text, p, word);
        if (word.isEmpty())
            return count;
        ++count;
    }
}

QString CmdParamStr(const QString& text, int index)
{
    if (index == 0)
        return QCoreApplication::applicationFilePath();
    QString word;
    qsizetype p = 0;
    // Index 2 reads three words: the program, word 1 and word 2.
    for (int taken = 0; taken <= index; ++taken) {
        p = GetParamStr(text, p, word);
        if (word.isEmpty())
            break;
    }
    return word;
}

QStringList CmdParamWords(const QString& text)
{
    QStringList words;
    QString word;
    qsizetype p = GetParamStr(text, 0, word);
    for (;;) {
        p = GetParamStr(text, p, word);
        if (word.isEmpty())
            return words;
        words.append(word);
    }
}

StartupCommand ChooseStartupCommand(const QStringList& arguments)
{
    QStringList words = arguments.mid(1);
    // Empty arguments go first, so that the test below sees a real word.
    words.removeAll(QString());
    StartupCommand command;
    if (words.isEmpty())
        return command;
    if (words.first().startsWith(QLatin1Char('-'))) {
        command.kind = StartupCommand::LoadSymbolOptions;
        command.words = words;
    } else {
        command.kind = StartupCommand::OpenProject;
        command.words = QStringList{words.first()};
    }
    return command;
}
