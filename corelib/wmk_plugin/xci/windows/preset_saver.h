#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/presets/config_library_file.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace wmk
{

class ConfigurationTarget;
class GenericDialog;

namespace wmk
{

/** The invisible "preset_saver" component: on the message with the fixed id 8000
    (payload: a target's instance tag) it asks for a name and saves the target's current
    state as a preset in the first writable library root.

    A name may hold "/" to name sub-folders ("Bank/Pad 2"); every segment is trimmed,
    empty ones are dropped and each must consist of the allowed name characters. Missing
    folders are made only when the preset is written, after any overwrite question.
    While a request is being answered further requests are ignored. Message thread only.
*/
class XciPresetSaver : public ::wmk::XmlComponentInterface,
                       public juce::Component
{
public:
    explicit XciPresetSaver (const ObjConfig& config);
    ~XciPresetSaver() override;

    juce::Component* getComponent() override         { return this; }
    void update() override;
    void paint (juce::Graphics&) override;

    /** Starts a request for the target with the instance tag. */
    void open (const juce::String& instanceTag);

    /** Saves under the name (answer of the name dialog); ends the request unless it
        asks whether to overwrite.
    */
    void save (const juce::String& name);

    /** True when every character is allowed once every "/" is removed, and there is one. */
    static bool isValidName (const juce::String& name);

    /** The default text of the name dialog: the allowed characters of the name, at most
        64, or "Untitled" when none is left.
    */
    static juce::String toDefaultName (const juce::String& currentName);

    bool isBusy() const noexcept                      { return busy; }
    GenericDialog* getNameDialog() const noexcept     { return nameDialog.get(); }
    GenericDialog* getConfirmDialog() const noexcept  { return confirmDialog.get(); }

    static constexpr int maxNameLength = 64;

private:
    juce::Result write (const LibraryFile::Array& folders, LibraryFile::Ptr file);
    void finish() noexcept                            { busy = false; }

    bool busy = false;
    AutoMessageHandler<MessageRouterProxy> handlers;
    std::unique_ptr<GenericDialog> nameDialog, confirmDialog;
    ConfigurationTarget* target = nullptr;

    JUCE_DECLARE_WEAK_REFERENCEABLE (XciPresetSaver)
    JUCE_DECLARE_NON_COPYABLE (XciPresetSaver)
};

} // namespace wmk
} // namespace wmk
