/*
 * Checks that a RecordingPrompt made current by ScopedPrompt answers messages from its queue, then
 * with Yes, gives an empty file name, records just the two messages, and is no longer current
 * after the scope.
 */
#include "Prompt.h"
#include <gtest/gtest.h>

TEST(Prompt, ScopedRecordingPromptAnswersFromItsQueueThenFirstButton)
{
    RecordingPrompt recorder;
    {
        ScopedPrompt scope(recorder);
        recorder.answers.push_back(PromptResult::No);
        EXPECT_EQ(Prompt::current().message("Q", "save?", PromptButtons::YesNo), PromptResult::No);
        EXPECT_EQ(Prompt::current().message("Q", "again?", PromptButtons::YesNo), PromptResult::Yes);
        EXPECT_TRUE(Prompt::current().openFileName("Open", "", "").isEmpty());
    }
    ASSERT_EQ(recorder.shown.size(), 2u);
    EXPECT_EQ(recorder.shown[0].text, "save?");
    EXPECT_NE(&Prompt::current(), &recorder);
}
