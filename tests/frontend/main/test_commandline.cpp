/*
 * Checks how a command text is split into words, and how the start arguments choose between
 * loading the default symbols, loading symbol options and opening a project. Both choices are
 * tables of an input and its expected result. The program's own word is left out of the expected
 * words, while index 0 asks for the running program's path.
 */
#include "CommandLine.h"
#include "QtTestApp.h"

STEPWELL_QT_TEST_APP;

TEST(CommandLine, WordsOfACommandText)
{
    // Quotes join rather than split, so ab"c d"ef is the one word "abc def"; an unclosed quote
    // runs to the end, an empty quoted word is dropped, 0xA0 does not separate, and a zero
    // character ends the text.
    const struct {
        QString text;
        QStringList words; // after the first
    } cases[] = {
        {"a -V 1 \"/opt/my files/SUPROM28.LR\"", {"-V", "1", "/opt/my files/SUPROM28.LR"}},
        {"prog \"\" -R x.lr", {"-R", "x.lr"}},
        {"prog \"\"\"\" -A y", {"-A", "y"}},
        {"prog ab\"c d\"ef", {"abc def"}},
        {"prog \"open", {"open"}},
        {QString::fromLatin1("prog caf\xE9 \xFF\xA0x"), {QString::fromLatin1("caf\xE9"), QString::fromLatin1("\xFF\xA0x")}},
        {"prog\t-ER\r\n-V 2 f", {"-ER", "-V", "2", "f"}},
        {"", {}},
        {"   ", {}},
        {"only", {}},
        {QStringLiteral("a b") + QChar(0) + QStringLiteral(" c"), {"b"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CmdParamWords(c.text), c.words) << c.text.toStdString();
        EXPECT_EQ(CmdParamCount(c.text), c.words.size()) << c.text.toStdString();
        for (int i = 0; i < c.words.size(); ++i)
            EXPECT_EQ(CmdParamStr(c.text, i + 1), c.words[i]);
        EXPECT_EQ(CmdParamStr(c.text, static_cast<int>(c.words.size()) + 1), QString());
    }
    EXPECT_EQ(CmdParamStr("a b", 0), QCoreApplication::applicationFilePath());
}

TEST(CommandLine, LongWordsStayWhole)
{
    const QString path = "/" + QString(600, QLatin1Char('x'));
    EXPECT_EQ(CmdParamStr("a -V 1 \"" + path + "\"", 3), path);
}

TEST(CommandLine, StartupChoice)
{
    // An empty argument is skipped; a first word with a dash keeps all words, while a project
    // keeps its name alone.
    const struct {
        QStringList arguments;
        StartupCommand::Kind kind;
        QStringList words;
    } cases[] = {
        {{"stepwell"}, StartupCommand::LoadDefaultSymbols, {}},
        {{"stepwell", ""}, StartupCommand::LoadDefaultSymbols, {}},
        {{"stepwell", "-ER", "-V", "1", "/a b/x.lr"}, StartupCommand::LoadSymbolOptions, {"-ER", "-V", "1", "/a b/x.lr"}},
        {{"stepwell", "", "-R", "x.lr"}, StartupCommand::LoadSymbolOptions, {"-R", "x.lr"}},
        {{"stepwell", "my project.prj", "-V"}, StartupCommand::OpenProject, {"my project.prj"}},
    };
    for (const auto& c : cases) {
        const StartupCommand command = ChooseStartupCommand(c.arguments);
        EXPECT_EQ(command.kind, c.kind) << c.arguments.join('|').toStdString();
        EXPECT_EQ(command.words, c.words) << c.arguments.join('|').toStdString();
    }
}
