#pragma once
// Words of a command text, cut by the rules the platform applied to a program's
// command line: blanks and control characters separate words, a double quote
// opens a quoted part that keeps its blanks, and two double quotes in a row
// between words are skipped. The system's own command texts (symbol loads)
// follow the same rules; their first word stands for the program.
//
// What the program does with its command line one second after start-up is
// chosen here too (ChooseStartupCommand), apart from the window that carries it out.

#include <QString>
#include <QStringList>

// Reads the word that starts at or after position p (0-based) of text into
// word; returns the position after it. word is empty only at the end of the text.
qsizetype GetParamStr(const QString& text, qsizetype p, QString& word);
// Number of words after the first.
int CmdParamCount(const QString& text);
// Index 0: the program's own file name; 1 or more: that word after the first,
// empty when the text has fewer.
QString CmdParamStr(const QString& text, int index);
// Words 1 .. CmdParamCount(text).
QStringList CmdParamWords(const QString& text);

// What the command line asks for at start-up.
struct StartupCommand {
    enum Kind {
        LoadDefaultSymbols, // no words: the firmware's symbol table
        LoadSymbolOptions,  // first word starts with "-": the words are symbol-load options
        OpenProject,        // any other first word names a project file
    };
    Kind kind = LoadDefaultSymbols;
    QStringList words; // the options, or the project file name alone
};

// arguments as the process got them, the program's path first. An empty
// argument is what "" gives on the command line, which never counts as a word.
StartupCommand ChooseStartupCommand(const QStringList& arguments);
