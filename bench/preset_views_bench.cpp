// The preset views over a folder of 10,000 presets, each side by side with a plain
// juce::File::findChildFiles scan of the same folder in the same run: listing the
// folder in the manager, one type-ahead character, building the drop-down's menu and
// painting the manager window.

#include "wmk_core/messages/MessageRouter.h"
#include "wmk_core/messages/MessageRouterProxy.h"
#include "wmk_plugin/presets/configuration_view_dropdown.h"
#include "wmk_plugin/presets/configuration_view_manager.h"
#include "wmk_plugin/store/ui_definition.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
    constexpr int presetCount = 10000;

    /** A private HOME, made before anything asks JUCE for a folder. */
    const juce::File home = []
    {
        // mkdtemp fills in the X's of pattern in place and returns it, or null on failure, in
        // which case /tmp is used.
        char pattern[] = "/tmp/kelvo-bench-home-XXXXXX";
        const char* made = mkdtemp (pattern);
        setenv ("HOME", made != nullptr ? made : "/tmp", 1);
        return juce::File (juce::String (made != nullptr ? made : "/tmp"));
    }();

    /** A target that only lists; its state is an empty tree. */
    class ListingTarget : public wmk::ConfigurationTarget
    {
    public:
        // Registers under "plugin_presets", the name the manager is opened for below.
        ListingTarget (wmk::MessageRouter& router, wmk::ConfigurationTargetRegistry& registryToUse)
            : ConfigurationTarget (router, nullptr, "Plugin Presets", "T_plugin_presets", "plugin_presets", "preset", registryToUse)
        {
        }

        void refresh() override {}
        // Every read of the plugin's state yields an empty "current" tree.
        juce::Result getDataFromPlugin (juce::ValueTree& state) override   { state = juce::ValueTree ("current"); return juce::Result::ok(); }
        juce::Result setDataInPlugin (const juce::ValueTree&) override     { return juce::Result::ok(); }
        // The state lives at "/current" inside this target's own store tree.
        wmk::ValueTreePath getStatePath() const override                   { return { "/current", store }; }

        juce::ValueTree store { "store" };
    };

    /** 10,000 presets in "Presets", a manager window showing them and a drop-down. */
    struct Library
    {
        // Writes 10,000 files plus one "Bank" subfolder, so the folder holds a directory beside
        // the files.
        Library()
        {
            folder = home.getChildFile ("Presets");
            folder.createDirectory();
            for (int i = 1; i <= presetCount; ++i)
                folder.getChildFile ("Preset " + juce::String (i) + ".preset").replaceWithText ("<current/>");
            folder.getChildFile ("Bank").createDirectory();

            // The folder becomes the target's one library root; its entry is kept so the
            // benchmarks can list it directly.
            wmk::LibraryRootLocation root (new wmk::LibraryDiskFile (folder, "User Presets", target.getLibrary(), 1), 1);
            target.addRoot (root);
            rootEntry = root.getEntry();

            config.definition = wmk::UiDefinition (definitionRoot, "manager", "configuration_manager_view").getNode();
            manager = std::make_unique<wmk::XciConfigurationManagerView> (config);
            // The manager's holder gets the 900 x 290 size that the paint benchmark's image
            // matches.
            manager->getHolder().setBounds (0, 0, 900, 290);
            manager->openFor ("plugin_presets");
            manager->getFolderTree()->getRootLibraryItem()->getSubItem (0)->setOpen (true);
        }

        // The manager goes before the handlers are removed, and both before the files are deleted.
        ~Library()
        {
            manager.reset();
            proxy.removeAllHandlers();
            home.deleteRecursively();
        }

        // Declared first, so JUCE is initialised before the other members are built and shut down
        // only after all of them are destroyed.
        juce::ScopedJuceInitialiser_GUI gui;
        juce::File folder;
        wmk::MessageRouter router;
        wmk::MessageRouterProxy proxy { router };
        wmk::ConfigurationTargetRegistry registry;
        // Declared after router and registry, whose references it takes.
        ListingTarget target { router, registry };
        wmk::LibraryFile::Ptr rootEntry;
        juce::ValueTree definitionRoot { "definition" };
        // Built after proxy and registry, whose addresses it holds.
        wmk::ObjConfig config { &proxy, nullptr, nullptr, &registry, nullptr };
        std::unique_ptr<wmk::XciConfigurationManagerView> manager;
    };

    Library& library()
    {
        // Built on the first benchmark's first call, before its timed loop, then shared by every
        // benchmark.
        static Library instance;
        return instance;
    }

    // Non-recursive and files only, so the "Bank" folder is not counted.
    void BM_FindChildFilesReference (benchmark::State& state)
    {
        auto& lib = library();
        for (auto _ : state)
            benchmark::DoNotOptimize (lib.folder.findChildFiles (juce::File::findFiles, false, "*"));
    }

    void BM_ManagerListsTheFolder (benchmark::State& state)
    {
        auto& lib = library();
        auto& list = *lib.manager->getListView();
        for (auto _ : state)
            list.setFolder (lib.rootEntry);
        // The row count of the last listing.
        state.counters["rows"] = list.getFiles().size();
    }

    void BM_TypeAheadCharacter (benchmark::State& state)
    {
        auto& lib = library();
        auto& list = *lib.manager->getListView();
        list.setFolder (lib.rootEntry);
        for (auto _ : state)
        {
            list.timerCallback();     // a fresh search each time
            list.typeAhead ('x');     // matches nothing: both passes over every row
        }
    }

    void BM_DropdownBuildsTheMenu (benchmark::State& state)
    {
        auto& lib = library();
        // The dropdown is made outside the timed loop; only buildMenu is timed.
        wmk::XciPresetDropdown dropdown (&lib.target, lib.router);
        for (auto _ : state)
            dropdown.buildMenu();
        // The number of entries the last build produced.
        state.counters["entries"] = dropdown.getEntries().size();
    }

    void BM_PaintTheManager (benchmark::State& state)
    {
        auto& lib = library();
        // Lists the folder first so the paint shows all 10,000 rows, whatever an earlier benchmark
        // left.
        lib.manager->getListView()->setFolder (lib.rootEntry);
        juce::Image image (juce::Image::ARGB, 900, 290, true);
        for (auto _ : state)
        {
            // A new Graphics each iteration on an image that is never cleared.
            juce::Graphics g (image);
            lib.manager->getHolder().paintEntireComponent (g, true);
        }
    }
}

// Registration order is run order, so the library is built during the reference scan's setup,
// outside its timed loop.
BENCHMARK (BM_FindChildFilesReference)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ManagerListsTheFolder)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TypeAheadCharacter)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_DropdownBuildsTheMenu)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_PaintTheManager)->Unit (benchmark::kMillisecond);
