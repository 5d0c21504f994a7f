#include "UrlEntryBox.h"

#include "wmk_plugin/common/WembrikPluginEditor.h"
#include "wmk_plugin/store/ui_definition.h"

UrlEntryBox::UrlEntryBox (const wmk::ObjConfig& c)
    : EntryBoxWithOkCancel ("Enter URL:"),
      wmk::XmlComponentInterface (c),
      handler (*c.router)
{
    // Errors wait while it is open instead of covering it.
    wmk::WembrikPluginEditor::markAsDialogLayer (*this);

    // Each opening starts from the current address, also after a cancelled edit.
    handler.addHandler ("notify/kelvo_open_url", [this] (const wmk::Msg&)
    {
        editor.setText (getDefinition().getValue ("url").toString(), juce::sendNotification);
        setVisible (true);
    });

    getDefinition().subscribe ("url", [this] (const juce::var& value)
    {
        editor.setText (value.toString(), juce::sendNotification);
        editor.setSelectAllWhenFocused (true);
    });
}

void UrlEntryBox::textEntered (const juce::String& text)
{
    const bool sameAddress = getDefinition().getValue ("url").toString() == text;
    getDefinition().setValue ("url", text);

    // The same address entered again (after it ended or failed) is meant: it connects.
    if (sameAddress)
        getDefinition().notifyListeners ("url");
}
