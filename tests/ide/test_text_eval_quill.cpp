// The one-line evaluator on the second emulator running our firmware: the
// same lines come back evaluated as on the first.

#include "../common/WaitFor.h"
#include "../outside/rom/FirmwareSymbols.h"

#include "EvalLiteralCases.h"
#include "FTxtEval.h"
#include "Prompt.h"
#include "QtTestApp.h"
#include "QuillBackend.h"
#include "QuillMDeb.h"
#include "QuillSession.h"
#include "UDebugger.h"

#include <QLineEdit>
#include <QTextEdit>

#include <gtest/gtest.h>

STEPWELL_QT_TEST_APP;

namespace {

using testwait::waitFor;

TEST(TextEvalOnQuill, LinesComeBackEvaluated)
{
    TemporarySettings settings;
    RecordingPrompt prompt;
    ScopedPrompt scoped(prompt);
    ASSERT_TRUE(firmware_test::loadFirmwareSymbols());
    TDebugger debugger;
    RegisterQuillMBackend(debugger);
    debugger.SetEmulator(2);
    ASSERT_EQ(debugger.EmulatorKind(), 2);
    ASSERT_TRUE(waitFor([] { return RealQuillMachine()->GetRegister(0) == TQuillSession::IdlePc; }));
    TTTextExec window;
    const auto evaluate = [&](const QString& line) {
        window.Edit1->setText(line);
        window.Evaluate();
        EXPECT_TRUE(waitFor([&] { return !window.waiting(); }, 15000));
        return window.Memo1->toPlainText().split(QLatin1Char('\n')).last();
    };
    EXPECT_EQ(evaluate("# 5 # 7 #+"), "--> # 0000C");
    EXPECT_EQ(evaluate("\"abc\""), "--> abc");
    for (const auto& c : EvalLiteralCases)
        EXPECT_EQ(evaluate(QString::fromLatin1(c.line)), QStringLiteral("--> ") + QString::fromLatin1(c.result))
            << c.line;
    // STEPWELL_SCREENSHOTS=<dir> keeps a picture of the transcript.
    if (const QString shots = qEnvironmentVariable("STEPWELL_SCREENSHOTS"); !shots.isEmpty()) {
        window.show();
        window.grab().save(shots + "/evaluator.png");
    }
    debugger.SetEmulator(0);
    Symbols.FreeAll();
    UnresolvedSymbols.FreeAll();
}

} // namespace
