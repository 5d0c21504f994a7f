#pragma once

#include "../presets/PresetTestSupport.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/messages/MessageRouter.h"
#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_plugin/common/ObjConfig.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/GenericDialog.h"
#include "support/UiTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace viewtest
{

using presettest::LibraryFolder;
using presettest::ReadOnlyEntry;

/** The library most view tests use: "User Presets" on disk holding A/ (x, y), B/ (empty)
    and z, then a read-only "Factory" holding f1.
*/
struct LibraryFixture : public presettest::TargetFixture
{
    enum class Roots { userOnly, userThenFactory, factoryThenUser, factoryOnly };

    explicit LibraryFixture (Roots roots = Roots::userThenFactory)
    {
        lib.file ("A/x.preset", presettest::presetText ("current", "T_plugin_presets", "x"));
        lib.file ("A/y.preset", presettest::presetText ("current", "T_plugin_presets", "y"));
        lib.folder ("B");
        lib.file ("z.preset", presettest::presetText ("current", "T_plugin_presets", "z"));

        factory = new ReadOnlyEntry ("Factory", true, target->getLibrary());
        factory->files.push_back ({ "f1.preset", presettest::presetText ("current", "T_plugin_presets", "f1") });

        if (roots == Roots::factoryThenUser || roots == Roots::factoryOnly)
            addFactory();

        if (roots != Roots::factoryOnly)
        {
            wmk::LibraryRootLocation user (new wmk::LibraryDiskFile (lib.root, "User Presets", target->getLibrary(), 1), 1);
            target->addRoot (user);
            userRoot = user.getEntry();
        }

        if (roots == Roots::userThenFactory)
            addFactory();
    }

    void addFactory()
    {
        wmk::LibraryRootLocation ro (factory, 1);
        target->addRoot (ro);
    }

    /** The "p" parameter of the loaded state (the preset's own marker). */
    juce::String loadedMarker() const
    {
        return currentState().getChildWithName ("params").getProperty ("p").toString();
    }

    LibraryFolder lib;
    wmk::LibraryFile::Ptr userRoot;
    ReadOnlyEntry::Ptr factory;
};

/** Records every text sent as one message. */
struct MessageRecorder
{
    MessageRecorder (wmk::MessageRouter& router, const juce::String& name)
        : handler (router)
    {
        handler.addHandler (name, [this] (const wmk::Msg& m) { texts.add (m.payload.toString()); });
    }

    wmk::AutoMessageHandler<wmk::MessageRouter> handler;
    juce::StringArray texts;
};

/** Counts the library changes the target reports. */
struct ChangeCounter
{
    explicit ChangeCounter (wmk::ConfigurationTarget& target)
        : trigger (target, [this] { ++count; }) {}

    wmk::ConfigurationTarget::RefreshTrigger trigger;
    int count = 0;
};

/** What an editor hands a definition-created component: a proxy on the fixture's
    router, its targets and a node of a scratch definition tree.
*/
struct ComponentRecord
{
    ComponentRecord (LibraryFixture& fx, const juce::String& type)
        : proxy (fx.router),
          config (&proxy, nullptr, nullptr, &fx.registry, nullptr)
    {
        config.definition = wmk::UiDefinition (definitionRoot, type, type).getNode();
        config.path = type;
    }

    ~ComponentRecord()   { proxy.removeAllHandlers(); }

    juce::ValueTree definitionRoot { "definition" };
    wmk::MessageRouterProxy proxy;
    wmk::ObjConfig config;
};

/** The dialog's title and message as shown. */
inline juce::String dialogText (const wmk::GenericDialog& dialog)
{
    return dialog.getTextComponent().getText().getText();
}

/** Presses a dialog's button the way a click does. */
inline void click (wmk::GenericDialog& dialog, int index)
{
    dialog.buttonClicked (dialog.getButton (index));
}

} // namespace viewtest
