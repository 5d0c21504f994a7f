/*
 * Tests the plugin parameter database, which links a host's legacy index-based parameter calls to
 * values stored in a ValueTree. Each host is an inert processor with a HostParameterNotifier over
 * either a bare store tree or a full ConfigurationStore with a command queue. HostEar listens as
 * the host would, recording gestures and normalised values. Host writes must reach the tree
 * without echoing back, and tree writes must reach the host inside gestures only when a value
 * changes. Out-of-range indices and non-finite values are ignored, and a replaced state wins over
 * older host values.
 */
#include "Fixtures.h"
#include "ReportProbe.h"
#include "support/AudioThreadRunner.h"
#include "support/InertProcessor.h"
#include "support/JuceTestEnvironment.h"

#include <climits>
#include <map>
#include <cmath>
#include <vector>

using wmk::ParameterRepresentation;

namespace
{
    /** Just enough processor for a host to talk to. */
    struct ParamHostBase : public kelvotest::InertProcessor<wmk::LegacyParameterProcessor>
    {
        // The notifier is given the processor itself; as a base-class member it exists before any
        // derived member, such as the database that takes it.
        ParamHostBase() : notifier (*this) {}

        // Static, so a derived class can build its tree in its own initialiser list before the
        // database that refers to it.
        static juce::ValueTree makeRoot (int numParams)
        {
            juce::ValueTree r ("store");
            pbtest::describeParameters (r, numParams);
            return r;
        }

        const juce::String getName() const override                    { return "host"; }

        wmk::HostParameterNotifier notifier;
    };

    /** The parameter database over a bare store tree. */
    struct ParamHost : public ParamHostBase
    {
        // root is declared before database, so it is built first and the database receives a
        // constructed tree; reordering these members would hand it a tree not yet built.
        explicit ParamHost (int numParams = 3)
            : root (makeRoot (numParams)),
              database (notifier, root, *this)
        {
        }

        wmk::PluginParameterDatabase& getParameterDatabase() override   { return database; }
        juce::ValueTree valueNode (int i) const   { return pbtest::paramValueNode (root, i); }

        juce::ValueTree root;
        wmk::PluginParameterDatabase database;
    };

    /** Records what the host would hear. */
    struct HostEar : public juce::AudioProcessorListener
    {
        // Registers on construction and unregisters on destruction, so the processor never calls a
        // destroyed listener.
        explicit HostEar (juce::AudioProcessor& p) : processor (p)  { processor.addListener (this); }
        ~HostEar() override                                          { processor.removeListener (this); }

        // Logs every change in order as text and keeps the latest normalised value for each index,
        // so tests can check both the sequence and the final value.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            events.add ("changed " + juce::String (index));
            last[index] = value;
        }

        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { events.add ("begin " + juce::String (index)); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override   { events.add ("end " + juce::String (index)); }
        // Whole-processor changes play no part in these tests, so they are ignored.
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        juce::AudioProcessor& processor;
        juce::StringArray events;
        std::map<int, float> last;
    };
}

TEST (PluginParameterDatabase, MappingTable)
{
    // Volume runs from 0 to 2 with default 1 and skew 0.5; the expected normalised default is
    // (1/2)^0.5 = 0.7071, matching normalised = proportion raised to the skew.
    const ParameterRepresentation volume (0, "Volume", {}, 0.0f, 2.0f, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ (volume.normalise (volume.defaultValue), 0.70710677f);

    // toPlain rows denormalise, the others clamp and then normalise. For example, 0..100 with skew
    // 2 maps 50 to (0.5)^2 = 0.25, and denormalising 0.5 over 0..2 with skew 0.5 gives 0.5^(1/0.5)
    // * 2 = 0.5.
    struct Case { float start, end, skew; bool toPlain; float input, expected; };
    const Case cases[] = {
        { 0, 2, 0.5f, true, 0.5f, 0.5f },
        { 0, 2, 0.5f, true, 0.0f, 0.0f },
        { 0, 2, 0.5f, true, 1.0f, 2.0f },
        { -1, 1, 1.0f, true, 0.0f, -1.0f },
        { -1, 1, 0.5f, true, 0.0f, -1.0f },
        { -1, 1, 2.0f, true, 0.0f, -1.0f },
        { 0, 2, 0.5f, false, 5.0f, 1.0f },     // through clamp, as the tree reaches the host
        { 0, 2, 0.5f, false, -3.0f, 0.0f },
        { 0, 100, 2.0f, false, 50.0f, 0.25f },
        { 1, 1, 1.0f, false, 1.0f, 0.0f },     // no range: 0, never NaN
    };

    for (auto& c : cases)
    {
        const ParameterRepresentation r (0, "p", {}, c.start, c.end, c.start, c.skew);
        const auto out = c.toPlain ? r.denormalise (c.input) : r.normalise (r.clamp (c.input));
        EXPECT_FALSE (std::isnan (out));
        EXPECT_NEAR (out, c.expected, 1.0e-6) << c.start << ".." << c.end << " skew " << c.skew << " in " << c.input;
    }
}

TEST (PluginParameterDatabase, HostChangesReachTheTreeWithoutEcho)
{
    ParamHost host;
    HostEar ear (host);
    auto node = host.valueNode (0);
    ASSERT_EQ ((double) node["value"], 1.0);

    // The runner calls the lambda repeatedly on its own thread; exchange makes only the first call
    // set the parameter.
    kelvotest::AudioThreadRunner runner;
    std::atomic<bool> done { false };
    runner.start ([&]
    {
        if (! done.exchange (true))
            wmk::legacy::setParameter (host, 0, 0.5f);
    });
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return done.load(); }, 2000));
    runner.stop();
    // The host path taken from the audio thread must not allocate.
    EXPECT_EQ (runner.getAllocationCount(), 0);

    EXPECT_FLOAT_EQ (host.database.getPlainValue (0), 0.5f) << "the audio code sees it at once";
    // The tree is updated later, so the test pumps messages until the value arrives; the further
    // 120 ms then gives any echo to the host time to appear.
    EXPECT_TRUE (kelvotest::pumpUntil ([&] { return (double) node["value"] == 0.5; }, 2000));
    kelvotest::pumpFor (120);
    EXPECT_TRUE (ear.events.isEmpty()) << ear.events.joinIntoString (", ");
}

TEST (PluginParameterDatabase, TreeChangesReachTheHostAsGestures)
{
    ParamHost host;
    HostEar ear (host);
    auto r = host.database.getRepresentation (0);

    // A tree write with no gesture open is wrapped in its own begin and end for the host.
    host.valueNode (0).setProperty ("value", 1.5, nullptr);
    EXPECT_EQ (ear.events, juce::StringArray ({ "begin 0", "changed 0", "end 0" }));
    // The host hears the normalised value, while the database holds the plain one.
    EXPECT_FLOAT_EQ (ear.last[0], r.normalise (1.5f));
    EXPECT_FLOAT_EQ (host.database.getPlainValue (0), 1.5f);

    ear.events.clear();
    host.notifier.beginGesture (0);
    host.valueNode (0).setProperty ("value", 1.2, nullptr);
    host.valueNode (0).setProperty ("value", 1.3, nullptr);
    host.notifier.endGesture (0);
    EXPECT_EQ (ear.events, juce::StringArray ({ "begin 0", "changed 0", "changed 0", "end 0" })) << "a control holds the gesture";

    struct Case { juce::var treeValue; float expectedNormalised; };
    // Tree values outside the range clamp, 5 to 1 and -2 to 0; a non-numeric string reads as 0,
    // which normalises to 0, and the string "1" reads as the number 1.
    const Case cases[] = { { 5.0, 1.0f }, { -2.0, 0.0f }, { "abc", 0.0f }, { "1", r.normalise (1.0f) } };

    for (auto& c : cases)
    {
        host.valueNode (0).setProperty ("value", c.treeValue, nullptr);
        EXPECT_FLOAT_EQ (ear.last[0], c.expectedNormalised) << c.treeValue.toString();
    }

    ear.events.clear();
    // Nodes for indices 7 and -1 lie outside the three parameters, so writes to them must not
    // reach the host.
    auto stray = host.root.getChildWithName ("current").getChildWithName ("params")
                     .getOrCreateChildWithName ("7", nullptr).getOrCreateChildWithName ("value", nullptr);
    stray.setProperty ("value", 1.0, nullptr);
    auto negative = stray.getParent().getParent().getOrCreateChildWithName ("-1", nullptr).getOrCreateChildWithName ("value", nullptr);
    negative.setProperty ("value", 1.0, nullptr);
    kelvotest::pumpFor (60);
    EXPECT_FALSE (ear.events.contains ("changed -1")) << ear.events.joinIntoString (", ");
    EXPECT_FALSE (ear.events.contains ("changed 7"));
}

// A slider opens a touch on every press, and its double-click return opens one of its
// own inside the second press: the host hears a gesture only around real changes.
TEST (PluginParameterDatabase, TouchesReachTheHostOnlyAroundChanges)
{
    struct Step { char action; double value; };   // 'b'egin touch, 'e'nd touch, 's'et the tree
    struct Case { const char* what; std::vector<Step> steps; juce::StringArray heard; };
    // Each row runs on a fresh host, and heard lists the events it must receive: touches that
    // change nothing produce no events, and a begin nested inside a press still yields one gesture
    // around the change.
    const Case cases[] = {
        { "a click without movement", { { 'b', 0 }, { 'e', 0 } }, {} },
        { "a click writing the value it already has", { { 'b', 0 }, { 's', 1.0 }, { 'e', 0 } }, {} },
        { "a double-click return to the default", { { 'b', 0 }, { 's', 1.5 }, { 'e', 0 }, { 'b', 0 }, { 'e', 0 },
                                                     { 'b', 0 }, { 'b', 0 }, { 's', 1.0 }, { 'e', 0 }, { 'e', 0 } },
          { "begin 0", "changed 0", "end 0", "begin 0", "changed 0", "end 0" } },
        { "an end without a begin", { { 'e', 0 }, { 's', 0.5 } }, { "begin 0", "changed 0", "end 0" } },
    };

    for (const auto& c : cases)
    {
        ParamHost host;
        HostEar ear (host);

        for (const auto& step : c.steps)
        {
            if (step.action == 'b')      host.notifier.beginGesture (0);
            else if (step.action == 'e') host.notifier.endGesture (0);
            else                         host.valueNode (0).setProperty ("value", step.value, nullptr);
        }

        EXPECT_EQ (ear.events, c.heard) << c.what << ": " << ear.events.joinIntoString (", ");
        // Every row must end with no gesture left open, including the unbalanced ones.
        EXPECT_FALSE (host.notifier.isGestureActive (0)) << c.what;
    }
}

TEST (PluginParameterDatabase, MissingDefinitionsBecomeUnusedParameters)
{
    // The probe collects reports made from this point on, so it is created before the host whose
    // construction emits them.
    pbtest::ReportProbe probe;
    // Only two definitions exist for three parameters, so parameter 2 is filled in as unused.
    ParamHost host (2);
    const auto reports = probe.newReports();
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].levelName, "INFO");
    EXPECT_EQ (reports[0].source, "corelib/wmk_plugin/interthread/parameters");
    EXPECT_EQ (reports[0].line, "61");
    EXPECT_EQ (reports[0].text, "Parameter 2 has no definition");

    EXPECT_EQ (wmk::legacy::getNumParameters (host), 3);
    EXPECT_EQ (wmk::legacy::getParameterName (host, 0), "Volume");
    EXPECT_EQ (wmk::legacy::getParameterName (host, 2), "Unused Parameter");
    // The unused parameter reports a range of 1.
    EXPECT_EQ (host.database.getRepresentation (2).range, 1.0f);
    EXPECT_FLOAT_EQ (wmk::legacy::getParameterDefaultValue (host, 0), 0.70710677f);
}

TEST (PluginParameterDatabase, IndicesOutsideTheThreeAreIgnored)
{
    ParamHost host;
    const auto before = host.database.getPlainValue (0);

    // Negative, one past the end and the int extremes all read as 0 and empty text, and writes to
    // them are dropped.
    for (int index : { -1, 3, INT_MIN, INT_MAX })
    {
        wmk::legacy::setParameter (host, index, 0.9f);
        EXPECT_EQ (wmk::legacy::getParameter (host, index), 0.0f) << index;
        EXPECT_EQ (wmk::legacy::getParameterText (host, index), "") << index;
        EXPECT_EQ (wmk::legacy::getParameterName (host, index), "") << index;
    }

    // NaN and both infinities are dropped, so the plain value stays unchanged.
    for (float bad : { std::nanf (""), INFINITY, -INFINITY })
        wmk::legacy::setParameter (host, 0, bad);

    EXPECT_EQ (host.database.getPlainValue (0), before);
    EXPECT_EQ (wmk::legacy::getParameterText (host, 0, 100), "1");
    EXPECT_EQ (wmk::legacy::getParameterText (host, 0), "1") << "JUCE's two text defaults must not call each other";
    wmk::legacy::setParameter (host, 2, 0.5f);
    EXPECT_EQ (wmk::legacy::getParameterText (host, 2, 2), "70") << "truncated text of 70.71";
}

namespace
{
    /** The parameter database over a whole store, re-synchronised by replacements. */
    struct StoreHost : public ParamHostBase
    {
        // The completion callback tells the database after each replacement of the current state.
        StoreHost()
            : store (new pbtest::FakeDefinition (3), queue),
              database (notifier, store.getStore(), *this)
        {
            store.setReplaceCompletionCallback ([this] { database.currentStateReplaced(); });
        }

        wmk::PluginParameterDatabase& getParameterDatabase() override   { return database; }
        juce::ValueTree valueNode (int i) const   { return pbtest::paramValueNode (store.getStore(), i); }

        // Members are built in declaration order: clean first, then the queue the store takes,
        // then the store the database reads.
        pbtest::CleanSettings clean;
        wmk::CommandFifo queue { 16384 };
        wmk::ConfigurationStore store;
        wmk::PluginParameterDatabase database;
    };
}

TEST (PluginParameterDatabase, PresetReplacingTheStateWinsOverOldHostValues)
{
    StoreHost host;
    HostEar ear (host);
    auto& db = host.database;
    const auto& volume = db.getRepresentation (0);

    // The host sets volume to 1, and timerCallback is called directly instead of waiting for the
    // timer, so this older host value has been handled before the preset arrives.
    wmk::legacy::setParameter (host, 0, volume.normalise (1.0f));
    db.timerCallback();

    juce::ValueTree preset ("current");
    // The preset holds only parameter 0, at 0.25.
    preset.getOrCreateChildWithName ("params", nullptr).getOrCreateChildWithName ("0", nullptr)
          .getOrCreateChildWithName ("value", nullptr).setProperty ("value", 0.25, nullptr);

    ASSERT_TRUE (host.store.replaceCurrentState (preset));
    db.timerCallback();
    kelvotest::pumpFor (100);

    EXPECT_EQ ((double) host.valueNode (0)["value"], 0.25);
    EXPECT_FLOAT_EQ (ear.last[0], volume.normalise (0.25f));
    EXPECT_FLOAT_EQ (wmk::legacy::getParameter (host, 0), volume.normalise (0.25f));
    EXPECT_EQ ((double) host.valueNode (1)["value"], 0.0) << "parameters the preset lacks return with their defaults";
    EXPECT_EQ ((double) host.valueNode (0).getParent().getChildWithName ("metadata")["max"], 2.0);

    // An invalid tree is refused and leaves the current state as it was.
    EXPECT_FALSE (host.store.replaceCurrentState (juce::ValueTree()));
    EXPECT_EQ ((double) host.valueNode (0)["value"], 0.25);
}

