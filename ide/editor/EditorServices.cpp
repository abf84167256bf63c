#include "EditorServices.h"

void InstallEditorServices(TEditorControl&)
{
}
