/*
 * Tests GlobalConfig against the settings file that all instances share. It covers reading on
 * construction without marking a change, adopting another instance's writes, keeping Values
 * attached across rereads, refusing malformed files with one error report, and writing on
 * destruction. It also covers round-tripping a sample object, reporting a failed write once while
 * keeping the change, recreating a deleted file, and setIfMissing together with the process-wide
 * config list. Several Instance objects in one test stand for separate plugin instances. Tests
 * call timerCallback directly to drive a read-or-write cycle on demand.
 */
#include "Fixtures.h"
#include "ReportProbe.h"
#include "support/WavFile.h"
#include "wmk_core/objects/audio_sample_file.h"
#include "wmk_core/utils/xml_functions.h"
#include "support/JuceTestEnvironment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>


namespace
{
    /** One instance's settings: a store root and its config. */
    struct Instance
    {
        // The root is declared before the config, so it already exists when the config is
        // constructed from it.
        juce::ValueTree root { "store" };
        wmk::GlobalConfig config { root };

        wmk::GlobalConfig& getConfig()   { return config; }
    };

    struct StoreFixture : public ::testing::Test
    {
        pbtest::CleanSettings clean;

        std::unique_ptr<Instance> makeStore()   { return std::make_unique<Instance>(); }
    };

    struct PropertyCounter : public juce::ValueTree::Listener
    {
        // The listener is attached for the counter's lifetime and counts changes per property
        // name.
        explicit PropertyCounter (juce::ValueTree t) : tree (t) { tree.addListener (this); }
        ~PropertyCounter() override                              { tree.removeListener (this); }
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& id) override { ++counts[id.toString()]; }

        juce::ValueTree tree;
        std::map<juce::String, int> counts;
    };

    juce::String settingsText()   { return pbtest::settingsFile().loadFileAsString(); }
}

struct GlobalConfig : StoreFixture {};

TEST_F (GlobalConfig, ReadsAtConstructionWithoutMarkingAChange)
{
    pbtest::settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<config server=\"x\"><servers/></config>");
    // The file's stamp is taken before the store exists and compared after a timer tick, to show
    // that reading alone writes nothing back.
    const auto stamp = wmk::FileStamp::of (pbtest::settingsFile());
    auto a = makeStore();
    EXPECT_EQ (a->config.getConfigNode()["server"].toString(), "x");
    EXPECT_EQ (a->config.getConfigNode().getParent(), a->root);
    EXPECT_FALSE (a->config.hasUnsavedChanges());
    a->config.timerCallback();
    EXPECT_EQ (wmk::FileStamp::of (pbtest::settingsFile()), stamp) << "nothing is written back";
}


//==============================================================================
TEST (PresetMetadata, NamesAState)
{
    juce::ValueTree state ("current");
    wmk::PresetMetadata m (state);
    // A state without metadata reads as "Untitled", and the reader adds a "__metadata" child to
    // it.
    EXPECT_EQ (m.getName(), "Untitled");
    EXPECT_TRUE (state.getChildWithName ("__metadata").isValid());
    m.setName ("Radio One");
    EXPECT_EQ (wmk::PresetMetadata (state).getName(), "Radio One");
}

//==============================================================================
TEST_F (GlobalConfig, InstancesShareSettingsAlsoWithinOneSecond)
{
    auto a = makeStore();
    auto b = makeStore();
    // Counts the property changes b's node receives when it adopts a's write.
    PropertyCounter watcher (b->getConfig().getConfigNode());

    a->getConfig().getConfigNode().setProperty ("recording_length", 20.0, nullptr);
    // Written by the config's own 500 ms timer; the bound is only for a hang, as a loaded
    // machine delivers that tick late.
    ASSERT_TRUE (kelvotest::pumpUntil ([] { return settingsText().contains ("recording_length=\"20.0\""); }, 10000));

    // b picks up the new file on its own tick, and the value changes exactly once.
    b->getConfig().timerCallback();
    EXPECT_EQ ((double) b->getConfig().getConfigNode()["recording_length"], 20.0);
    EXPECT_EQ (watcher.counts["recording_length"], 1);
    EXPECT_FALSE (b->getConfig().hasUnsavedChanges()) << "adopting another's write is no change of our own";

    // The second write follows at once and can fall within the same second as the first; b must
    // still pick it up.
    a->getConfig().getConfigNode().setProperty ("recording_length", 30.0, nullptr);
    a->getConfig().timerCallback();
    b->getConfig().timerCallback();
    EXPECT_EQ ((double) b->getConfig().getConfigNode()["recording_length"], 30.0);
}

TEST_F (GlobalConfig, ValuesStayAttachedAcrossRereads)
{
    auto a = makeStore();
    auto b = makeStore();
    // The Value is taken before any reread, to show it stays attached to the same property
    // afterwards.
    auto value = b->getConfig().getPropertyAsValue ("send_connection_data");

    a->getConfig().getConfigNode().setProperty ("send_connection_data", true, nullptr);
    a->getConfig().getConfigNode().appendChild (juce::ValueTree ("servers"), nullptr);
    a->getConfig().timerCallback();
    b->getConfig().timerCallback();
    ASSERT_TRUE ((bool) value.getValue());
    EXPECT_TRUE (b->getConfig().getConfigNode().getChildWithName ("servers").isValid());

    // Setting the Value writes through to b's node and counts as b's own unsaved change.
    value = false;
    EXPECT_FALSE ((bool) b->getConfig().getConfigNode()["send_connection_data"]);
    EXPECT_TRUE (b->getConfig().hasUnsavedChanges());
    b->getConfig().timerCallback();
    EXPECT_TRUE (settingsText().contains ("send_connection_data=\"0\"")) << settingsText();
}

TEST_F (GlobalConfig, BadFilesAreReportedAndNeverApplied)
{
    struct Case { const char* name; juce::String text; const char* line; };
    // Each case gives the report line the error is expected to carry, as a string.
    const Case cases[] = {
        { "not xml", "not xml", "74" },
        { "object node at the root", "<?xml version=\"1.0\"?>\n<serialized_object object_type=\"audiosamplefile\" object_property_name=\"x\"/>", "81" },
        { "a preset in its place", "<?xml version=\"1.0\"?>\n<current><params/></current>", "74" },
        { "entity bomb", "<?xml version=\"1.0\"?>\n<!DOCTYPE config [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>\n<config v=\"&d;&d;&d;\"/>", "74" },
    };

    auto store = makeStore();
    auto config = store->getConfig().getConfigNode();
    config.setProperty ("server", "http://127.0.0.1:1/", nullptr);
    store->getConfig().timerCallback();
    // Snapshot of the node after a good write; it must survive every bad file unchanged.
    const auto good = config.createCopy();

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (pbtest::settingsFile().replaceWithText (c.text));
        // The probe is created after the bad file is written, so only this tick's reports are
        // counted.
        pbtest::ReportProbe probe;

        store->getConfig().timerCallback();

        ASSERT_EQ (probe.newReports().size(), 1u);
        auto r = probe.newReports()[0];
        EXPECT_EQ (r.levelName, "ERROR");
        EXPECT_EQ (r.line, c.line);
        EXPECT_EQ (r.source, "corelib/wmk_plugin/store/configuration");
        EXPECT_EQ (r.text, "Error reading file " + pbtest::settingsFile().getFullPathName() + ". Invalid format.");
        EXPECT_TRUE (config.isEquivalentTo (good));
    }

    // After the bad files, a new change still writes a well-formed config that keeps the earlier
    // server value.
    config.setProperty ("recording_length", 15.0, nullptr);
    store->getConfig().timerCallback();
    auto xml = wmk::parseXmlSafely (settingsText());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("config"));
    EXPECT_EQ (xml->getStringAttribute ("server"), "http://127.0.0.1:1/");
}

TEST_F (GlobalConfig, UnsavedChangesAreWrittenOnDestruction)
{
    {
        auto store = makeStore();
        store->getConfig().getConfigNode().setProperty ("save_folder", "/tmp/clips", nullptr);
    }

    const auto text = settingsText();
    // The file starts with an XML declaration that ends in CRLF.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    auto xml = wmk::parseXmlSafely (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("config"));
    EXPECT_EQ (xml->getStringAttribute ("save_folder"), "/tmp/clips");
}

TEST_F (GlobalConfig, SamplesTravelThroughTheSettingsFile)
{
    // Serializable types are registered so the sample object can be written into, and read back
    // from, the settings file.
    wmk::registerSerializableTypes();
    auto wav = wmk::getAppDataFolder().getChildFile ("tone.wav");
    {
        juce::AudioBuffer<float> b (1, 64);
        // Writes a ramp of 64 samples from 0 to 63/64.
        for (int k = 0; k < 64; ++k) b.setSample (0, k, (float) k / 64.0f);
        ASSERT_TRUE (kelvotest::writeWav (wav, b, 48000.0, 16));
    }

    {
        auto a = makeStore();
        wmk::AudioSampleFile::Ptr s (new wmk::AudioSampleFile());
        ASSERT_TRUE (s->loadFromFile (wav));
        a->getConfig().getConfigNode().getOrCreateChildWithName ("ir", nullptr).setProperty ("sample", s.get(), nullptr);
    }

    EXPECT_TRUE (settingsText().contains ("serialized_object"));
    auto b = makeStore();
    // The restored property must be a live AudioSampleFile of the same length.
    auto* restored = dynamic_cast<wmk::AudioSampleFile*> (b->getConfig().getConfigNode().getChildWithName ("ir")["sample"].getObject());
    ASSERT_NE (restored, nullptr);
    EXPECT_EQ (restored->getBuffer()->getNumSamples(), 64);
    // The object comes back as a property, not as child nodes of "ir".
    EXPECT_EQ (b->getConfig().getConfigNode().getChildWithName ("ir").getNumChildren(), 0);
    wav.deleteFile();
}

TEST_F (GlobalConfig, FailedWritesKeepTheChangeAndReportOnce)
{
    const auto folder = wmk::getAppDataFolder();

    struct Blocker
    {
        const char* name;
        bool needsNonRoot;
        std::function<void()> block, unblock;
    };

    // Each blocker makes writing impossible in a different way: a read-only folder, or a directory
    // where the settings file should be.
    const Blocker blockers[] = {
        { "read-only folder", true,
          [&] { ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0500), 0); },
          [&] { ::chmod (folder.getFullPathName().toRawUTF8(), 0700); } },
        { "a folder in the file's place", false,
          [&] { pbtest::settingsFile().deleteFile(); ASSERT_TRUE (pbtest::settingsFile().getChildFile ("keep").create()); },
          [&] { pbtest::settingsFile().deleteRecursively(); } },
    };

    for (auto& b : blockers)
    {
        SCOPED_TRACE (b.name);

        if (b.needsNonRoot && geteuid() == 0)
            continue;   // permissions do not bind root

        auto store = makeStore();
        b.block();
        pbtest::ReportProbe probe;
        store->getConfig().getConfigNode().setProperty ("recording_length", 25.0, nullptr);

        // Four failing ticks must produce only one report.
        for (int i = 0; i < 4; ++i)
            store->getConfig().timerCallback();

        b.unblock();

        const auto reports = probe.newReports();
        ASSERT_EQ (reports.size(), 1u);
        EXPECT_EQ (reports[0].line, "97");
        EXPECT_EQ (reports[0].levelName, "ERROR");
        EXPECT_EQ (reports[0].text, "Could not write to configuration file " + pbtest::settingsFile().getFullPathName());
        EXPECT_TRUE (store->getConfig().hasUnsavedChanges());

        // Once unblocked, the next tick writes the retained change and clears the unsaved flag.
        store->getConfig().timerCallback();
        EXPECT_TRUE (settingsText().contains ("recording_length=\"25.0\""));
        EXPECT_FALSE (store->getConfig().hasUnsavedChanges());
    }
}

TEST_F (GlobalConfig, DeletedFileIsRecreatedByTheNextChange)
{
    auto store = makeStore();
    store->getConfig().getConfigNode().setProperty ("server", "a", nullptr);
    store->getConfig().timerCallback();
    ASSERT_TRUE (pbtest::settingsFile().deleteFile());

    // A tick after the file is deleted keeps the node as it was.
    store->getConfig().timerCallback();
    EXPECT_EQ (store->getConfig().getConfigNode()["server"].toString(), "a") << "a vanished file changes nothing";

    store->getConfig().getConfigNode().setProperty ("server", "b", nullptr);
    store->getConfig().timerCallback();
    EXPECT_TRUE (settingsText().contains ("server=\"b\""));
}

TEST_F (GlobalConfig, SetIfMissingAndProcessWideSettings)
{
    {
        juce::SharedResourcePointer<wmk::GlobalConfigList> list;
        // Before any config is registered, a lookup returns void.
        EXPECT_TRUE (list->getSetting ("server").isVoid()) << "no config registered";
    }

    auto store = makeStore();
    auto& config = store->getConfig();
    auto node = config.getConfigNode();
    node.setProperty ("flag", false, nullptr);
    node.setProperty ("count", 0, nullptr);
    node.setProperty ("text", "", nullptr);
    node.setProperty ("voided", juce::var(), nullptr);

    // setIfMissing fills only void or absent properties: false, 0 and "" are kept, while the void
    // one and the missing one receive the default.
    for (auto* name : { "flag", "count", "text", "voided", "missing" })
        config.setIfMissing (name, "default");

    EXPECT_EQ (node["flag"], juce::var (false));
    EXPECT_EQ (node["count"], juce::var (0));
    EXPECT_EQ (node["text"].toString(), "");
    EXPECT_EQ (node["voided"].toString(), "default");
    EXPECT_EQ (node["missing"].toString(), "default");

    juce::SharedResourcePointer<wmk::GlobalConfigList> list;
    // The list answers from a registered config, and the config is removed again before the store
    // is destroyed.
    list->add (&config);
    EXPECT_EQ (list->getSetting ("missing").toString(), "default");
    list->remove (&config);
}
