#pragma once
// What every source editor of the program shares: the highlighter over the one
// attribute model, the editor options (colours, font, keystrokes, templates)
// and the bracket matcher (Alt+B). Each window that shows KAL or assembly
// source hands its editor controls here once, when it creates them.

class EditorAssist;
class TAutoComplete;
class TEditorControl;
class TkxVXLexer;

void InstallEditorServices(TEditorControl& editor);

// The typing aids every editor of the program shares, handed in by the
// program at start-up and taken back before they go (null: none): the assist
// that editors made after the start-up's attaching step get (completion and
// templates), and the templates the source editor's options page edits and stores.
void ShareTypingAids(EditorAssist* assist, TAutoComplete* templates);
TAutoComplete* SharedTemplates();

// The Scintilla marker of the user's bookmark of a digit (0-9): markers 15 to
// 24, so that the window's own marks keep the lower numbers.
int BookmarkMarker(int digit);

// The highlighter installed on an editor, or nullptr.
TkxVXLexer* EditorLexer(TEditorControl& editor);
