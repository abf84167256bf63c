// The one-line evaluator on the real first emulator running our firmware: a
// typed line is evaluated by the calculator and its result comes back.

#include "../common/WaitFor.h"
#include "../outside/rom/FirmwareSymbols.h"

#include "EvalLiteralCases.h"
#include "FTxtEval.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "UDebugger.h"

#include <lumo_testing.h>

#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

STEPWELL_QT_TEST_APP;

using namespace firmware_test;

namespace {

using testwait::waitFor;

class TextEvalOnLumo : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loadFirmwareSymbols());
        rom_ = romImage();
        LumoTestSetHeadless(1);
        LumoTestUseRomImage(rom_.data(), uint32_t(rom_.size()));
        debugger_ = std::make_unique<TDebugger>();
        window = std::make_unique<TTTextExec>();
        debugger_->SetEmulator(3);
        ASSERT_TRUE(waitFor([] { return LumoTestIsAsleep(); })) << "the firmware never reached its idle loop";
    }
    void TearDown() override
    {
        window.reset();
        debugger_.reset();
        LumoTestUseRomImage(nullptr, 0);
        Symbols.FreeAll();
        UnresolvedSymbols.FreeAll();
    }

    QString evaluate(const QString& line)
    {
        window->Edit1->setText(line);
        window->Evaluate();
        EXPECT_TRUE(waitFor([&] { return !window->waiting(); }, 10000));
        return window->Memo1->toPlainText().split(QLatin1Char('\n')).last();
    }

    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped{prompt};
    std::vector<uint8_t> rom_;
    std::unique_ptr<TDebugger> debugger_;
    std::unique_ptr<TTTextExec> window;
};

TEST_F(TextEvalOnLumo, LinesComeBackEvaluated)
{
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
    EXPECT_EQ(window->Edit1->text(), "# 5 # 7 #+") << "Enter does not clear the line";
    EXPECT_EQ(evaluate("\"abc\""), "--> abc") << "a string is its own text";
    EXPECT_TRUE(evaluate("# 1 # 2").startsWith("--> "));
}

TEST_F(TextEvalOnLumo, LiteralsComeBackDecompiled)
{
    for (const auto& c : EvalLiteralCases)
        EXPECT_EQ(evaluate(QString::fromLatin1(c.line)), QStringLiteral("--> ") + QString::fromLatin1(c.result))
            << c.line;
}

} // namespace
