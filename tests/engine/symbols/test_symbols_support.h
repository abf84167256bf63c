/*
 * Gives each test of the global symbol tables a clean start and end. The fixture empties the
 * tables, then points the global loader hooks at its own lists. A test loads its listings through
 * it and compares the recorded texts.
 */
#pragma once
// Shared set-up of the symbol-table tests: empty tables, a recording prompt
// and recording loader hooks.

#include "Prompt.h"
#include "lrworking.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure output for Qt strings.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

inline QString symbolsFixture(const QString& name)
{
    return QStringLiteral(SYMBOLS_FIXTURES "/") + name;
}

inline void resetSymbolTables()
{
    Symbols.FreeAll();
    UnresolvedSymbols.FreeAll();
    LFiles.FreeModules();
    SetRelocationBase(0);
}

class SymbolTablesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetSymbolTables();
        symbolLoadHooks() = {};
        symbolLoadHooks().setStatus = [this](const QString& text) { statuses << text; };
        symbolLoadHooks().addMessage = [this](const QString& text) { messages << text; };
    }
    void TearDown() override
    {
        // The hooks capture this fixture, so they must go before it does; a later load would
        // otherwise write into destroyed lists.
        symbolLoadHooks() = {};
        SetAddressReader(nullptr);
        resetSymbolTables();
    }

    bool load(const QString& optionText)
    {
        // Splits at spaces, so a single option can't contain one.
        QStringList options = optionText.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        return LoadSymbolTables(Symbols, options);
    }

    QStringList shownTexts() const { return prompt.shownTexts(); }

    const TEntry* symbol(const char* name) const
    {
        int index = Symbols.IndexOfName(name);
        return index < 0 ? nullptr : Symbols.Get(index);
    }

    RecordingPrompt prompt;
    // Declared after prompt, from which it is built: members are destroyed in reverse order, so
    // the prompt outlives it.
    ScopedPrompt scopedPrompt{prompt};
    QStringList statuses;
    QStringList messages;
};
