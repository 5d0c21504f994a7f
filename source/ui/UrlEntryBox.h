#pragma once

#include "EntryBoxWithOkCancel.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"

/** The address entry box (definition type "url_entry_box"): opens on
    "notify/kelvo_open_url" showing the current address, selected, and writes the
    confirmed text unchanged to its binding "url" (an empty text too), which starts
    the connection.

    The full address is kept here, credentials included, since the user edits it.
    Message thread only.
*/
class UrlEntryBox : public EntryBoxWithOkCancel,
                    public wmk::XmlComponentInterface
{
public:
    explicit UrlEntryBox (const wmk::ObjConfig& config);

    void textEntered (const juce::String& text) override;

    juce::Component* getComponent() override    { return this; }
    void update() override                      {}

private:
    wmk::AutoMessageHandler<wmk::MessageRouterProxy> handler;

    JUCE_DECLARE_NON_COPYABLE (UrlEntryBox)
};
