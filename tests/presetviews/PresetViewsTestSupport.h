#pragma once

#include "../presets/PresetTestSupport.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/messages/MessageRouter.h"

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
    explicit LibraryFixture (bool withFactory = true)
    {
        lib.file ("A/x.preset", presettest::presetText ("current", "T_plugin_presets", "x"));
        lib.file ("A/y.preset", presettest::presetText ("current", "T_plugin_presets", "y"));
        lib.folder ("B");
        lib.file ("z.preset", presettest::presetText ("current", "T_plugin_presets", "z"));

        wmk::LibraryRootLocation user (new wmk::LibraryDiskFile (lib.root, "User Presets", target->getLibrary(), 1), 1);
        target->addRoot (user);
        userRoot = user.getEntry();

        if (withFactory)
        {
            factory = new ReadOnlyEntry ("Factory", true, target->getLibrary());
            factory->files.push_back ({ "f1.preset", presettest::presetText ("current", "T_plugin_presets", "f1") });
            wmk::LibraryRootLocation ro (factory, 1);
            target->addRoot (ro);
        }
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

} // namespace viewtest
