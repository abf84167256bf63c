#pragma once
// What every source editor of the program shares: the highlighter over the one
// attribute model, the editor options (colours, font, keystrokes, templates)
// and the bracket matcher (Alt+B). Each window that shows KAL or assembly
// source hands its editor controls here once, when it creates them.

class TEditorControl;
class TkxVXLexer;

void InstallEditorServices(TEditorControl& editor);

// The Scintilla marker of the user's bookmark of a digit (0-9): markers 15 to
// 24, so that the window's own marks keep the lower numbers.
int BookmarkMarker(int digit);

// The highlighter installed on an editor, or nullptr.
TkxVXLexer* EditorLexer(TEditorControl& editor);
