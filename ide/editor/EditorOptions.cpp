/*
 * Holds one shared set of editor settings with the list of attached editors, and a page object
 * that passes load and save requests to it. setSettings stores the new values before it signals,
 * so a slot that reads them back sees the new state. Changes to the highlighter travel as a
 * separate signal.
 */
#include "EditorOptions.h"

#include "EditorControl.h"

// First cut: the page and the shared model exist so that the editor window can
// embed them; the controls and settings follow.

TEditorOptions& TEditorOptions::instance()
{
    static TEditorOptions options;
    return options;
}

void TEditorOptions::setSettings(const TEditorSettings& settings)
{
    settings_ = settings;
    emit settingsChanged();
}

void TEditorOptions::highlighterChanged(bool wordsChanged)
{
    emit highlighterAttributesChanged(wordsChanged);
}

void TEditorOptions::attach(TEditorControl& editor)
{
    // A QPointer turns null when its editor is destroyed, so the list owns no editor and editors()
    // can skip dead entries.
    editors_.append(QPointer<TEditorControl>(&editor));
}

void TEditorOptions::apply(TEditorControl&) const {}

QList<TEditorControl*> TEditorOptions::editors() const
{
    QList<TEditorControl*> result;
    for (const auto& editor : editors_)
        if (editor)
            result.append(editor.data());
    return result;
}

void TEditorOptions::LoadSettings()
{
    loaded_ = true;
}

void TEditorOptions::SaveSettings() const {}

TEditorOptionsPage::TEditorOptionsPage(QWidget* parent) : QTabWidget(parent)
{
    setObjectName(QStringLiteral("PageControl1"));
}

void TEditorOptionsPage::LoadTemplates(TAutoComplete& templates)
{
    // Keeps the address, not a copy of the templates.
    templates_ = &templates;
}

void TEditorOptionsPage::LoadSettings()
{
    TEditorOptions::instance().LoadSettings();
}

void TEditorOptionsPage::SaveSettings()
{
    TEditorOptions::instance().SaveSettings();
}

void TEditorOptionsPage::setEditor(TEditorControl* editor)
{
    editor_ = editor;
}

void TEditorOptionsPage::FillAttributeList() {}
void TEditorOptionsPage::FillKeyCommandList() {}
void TEditorOptionsPage::cbxAttrSelectChange() {}
void TEditorOptionsPage::cbxAttrBackgroundChange() {}
void TEditorOptionsPage::Button1Click() {}
void TEditorOptionsPage::btnEditClick() {}
