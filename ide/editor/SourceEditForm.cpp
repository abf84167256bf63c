/*
 * Gives the source editor window and the two tool text callbacks their definitions; the global
 * window pointer starts null, so code using it has to check.
 */
#include "SourceEditForm.h"

TSourceLevelForm* SourceLevelForm = nullptr;

TSourceLevelForm::TSourceLevelForm(QWidget* parent) : QMainWindow(parent) {}
TSourceLevelForm::~TSourceLevelForm() = default;
void TSourceLevelForm::OpenFileAt(const QString&, int, TLFile*) {}
void TSourceLevelForm::AddMessage(const QString&) {}
void TSourceLevelForm::ClearMessages() {}
void TSourceLevelForm::SaveAllFiles() {}
void TSourceLevelForm::SaveOnClose() {}
void TSourceLevelForm::RefreshBreakpointMarks() {}

void ToolOutputCallback(const char*) {}
void ToolMessageCallback(const char*) {}
