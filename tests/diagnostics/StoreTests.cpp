// Value-tree paths, fixations, the deferral of callbacks during a replacement,
// value watchers and component bindings.

#include "support/JuceTestEnvironment.h"
#include "wmk_plugin/store/value_binding.h"

#include <gtest/gtest.h>

using wmk::ValueTreePath;
using wmk::ValueTreeFixation;

namespace
{
    // A bare root, so countNodes starts at 1 and any node a resolution creates shows up in the
    // count.
    juce::ValueTree makeStore()   { return juce::ValueTree ("store"); }

    // Counts the node itself plus every descendant, recursively. A bare store gives 1, and a store
    // holding current/other/url gives 4.
    int countNodes (const juce::ValueTree& tree)
    {
        int n = 1;
        for (const auto& child : tree)
            n += countNodes (child);
        return n;
    }

    // Reads the process-wide deferral switch. The tests expect it to be off while a replaceNode
    // callback runs and back on once replaceNode returns.
    bool deferralSwitchIsOn()   { return wmk::ActionsQueue::SharedFlag::getInstance().isEnabled(); }

    /** Runs the message loop until every queued deferred call has been delivered. */
    void deliverDeferredCalls()   { kelvotest::pumpFor (30); }
}

//==============================================================================
TEST (ValueTreePath, ParseTable)
{
    // Each field describes the last parsed step. An index of -1 means the step is not an index, an
    // empty key with a void value means it has no match, and an empty property means it names
    // none.
    struct Case
    {
        const char* text;
        size_t steps;
        const char* type;      // of the last step
        int index;
        const char* key;
        juce::var value;
        const char* property;
    };

    // Worked cases: "{3" and "{3}" both give index 3, so the closing brace is optional. "[value"
    // without "]" gives no property. An unquoted id=5 matches the text "5". Quoted values keep
    // spaces, "=" and brackets. Empty segments from "//" or a trailing "/" are skipped, so
    // "/a//b/" gives two steps.
    const Case cases[] = {
        { "url[value]",              1, "url",  -1, "",   {},          "value" },
        { "item[id=5]",              1, "item", -1, "id", "5",         "" },
        { "item[id='x']",            1, "item", -1, "id", "x",         "" },
        { "item[id=\"a b = [c]\"]",  1, "item", -1, "id", "a b = [c]", "" },
        { "{3",                      1, "",      3, "",   {},          "" },
        { "{3}",                     1, "",      3, "",   {},          "" },
        { " url [value]",            1, "url",  -1, "",   {},          "value" },
        { "url[value",               1, "url",  -1, "",   {},          "" },
        { "/current/other/url[value]", 3, "url", -1, "",  {},          "value" },
        { "/a//b/",                  2, "b",    -1, "",   {},          "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto steps = ValueTreePath::parse (c.text);
        ASSERT_EQ (steps.size(), c.steps);
        const auto& last = steps.back();
        EXPECT_EQ (last.type.toString(), c.type);
        EXPECT_EQ (last.index, c.index);
        EXPECT_EQ (last.matchKey.toString(), c.key);
        EXPECT_EQ (last.matchValue, c.value);
        EXPECT_EQ (last.property.toString(), c.property);
    }

    // An empty text and a text of only slashes both parse to no steps.
    EXPECT_TRUE (ValueTreePath::parse ("").empty());
    EXPECT_TRUE (ValueTreePath::parse ("//").empty());
}

TEST (ValueTreePath, MalformedTextsNeverCrashAndBadIndicesResolveToNothing)
{
    // Each malformed text sits in the middle of a full path, and both resolutions must simply
    // return. Negative, overflowing and non-numeric index texts are among the cases.
    for (const char* text : { "[", "]]", "a[k='x]", "a[k=x']", "[=]", "a[]", "{", "{-1", "{abc", "{99999999999", "{2147483648", "{3x" })
    {
        SCOPED_TRACE (text);
        auto store = makeStore();
        const ValueTreePath path (juce::String ("/current/") + text + "/leaf[p]", store);
        path.resolveExisting();
        const auto node = path.resolveCreating();

        const auto steps = ValueTreePath::parse (text);
        // Only texts whose first parsed step is an index get the stricter check; the other texts
        // only have to return without crashing.
        if (! steps.empty() && steps[0].isIndexStep())
        {
            // A count of 1 means the index step, which cannot be met on a bare store, stopped
            // creation before even the "current" before it was made.
            EXPECT_FALSE (node.isValid());
            EXPECT_EQ (countNodes (store), 1);   // not even "current"
        }
    }
}

TEST (ValueTreePath, JoinFoldsBracketOnlyStepsIntoTheLastStep)
{
    auto store = makeStore();
    const ValueTreePath base ("/current/other/url", store);

    // A bracket-only text adds no step: "[value]" sets the property on url, so the step count
    // stays at three.
    const auto withProperty = base.join ("[value]");
    ASSERT_EQ (withProperty.steps.size(), 3u);
    EXPECT_EQ (withProperty.getPropertyName().toString(), "value");
    EXPECT_TRUE (withProperty.valid);

    const auto withKey = ValueTreePath ("/current/item", store).join ("[id=4]");
    ASSERT_EQ (withKey.steps.size(), 2u);
    EXPECT_EQ (withKey.steps.back().matchKey.toString(), "id");
    EXPECT_EQ (withKey.steps.back().matchValue, juce::var ("4"));

    // A text with real steps appends them: "sub" and "leaf" make five steps, and the last step's
    // "[p]" becomes the property.
    const auto deeper = base.join ("sub/leaf[p]");
    ASSERT_EQ (deeper.steps.size(), 5u);
    EXPECT_EQ (deeper.getPropertyName().toString(), "p");

    // withProperty returns a new path with the property set and leaves base without one.
    EXPECT_EQ (base.withProperty ("name").getPropertyName().toString(), "name");
    EXPECT_EQ (base.getPropertyName().toString(), "");
}

TEST (ValueTreePath, ResolveCreatingBuildsMissingNodesAndAVoidProperty)
{
    auto store = makeStore();
    const ValueTreePath path ("/current/other/url[value]", store);
    EXPECT_FALSE (path.resolveExisting().isValid());

    // resolveCreating makes current, other and url, and also gives url an empty "value" property.
    // That is why hasProperty is true while the value is void.
    const auto url = path.resolveCreating();
    ASSERT_TRUE (url.isValid());
    EXPECT_TRUE (url.hasType ("url"));
    EXPECT_EQ (url.getParent().getType().toString(), "other");
    EXPECT_EQ (url.getParent().getParent().getParent(), store);
    EXPECT_TRUE (url.hasProperty ("value"));
    EXPECT_TRUE (url.getProperty ("value").isVoid());

    // A second resolution of either kind reuses the nodes, so the count stays at 4: the store plus
    // three.
    EXPECT_EQ (path.resolveExisting(), url);
    EXPECT_EQ (path.resolveCreating(), url);
    EXPECT_EQ (countNodes (store), 4);
}

TEST (ValueTreePath, StepsThatCannotBeMadeCreateNothing)
{
    struct Case { const char* text; int nodesAfter; };
    // Each text holds a step that cannot be created: an index into a missing child, an empty match
    // value, or a step made only of brackets. A count of 1 shows that not even "current" was made.
    const Case cases[] = {
        { "/current/{5}",         1 },
        { "/current/{5}/x[y]",    1 },
        { "/current/item[id='']", 1 },
        { "/current/item[id=]",   1 },
        { "/current/[value]",     1 },
    };

    for (const auto& c : cases)
    {
        auto store = makeStore();
        EXPECT_FALSE (ValueTreePath (c.text, store).resolveCreating().isValid()) << c.text;
        EXPECT_EQ (countNodes (store), c.nodesAfter) << c.text;
    }

    // With "current" present, an index past the last child still creates nothing.
    auto store = makeStore();
    store.appendChild (juce::ValueTree ("current"), nullptr);
    // An empty "current" has no child at index 0, so the index is past the end and nothing below
    // it is made.
    EXPECT_FALSE (ValueTreePath ("/current/{0}/x[y]", store).resolveCreating().isValid());
    EXPECT_EQ (countNodes (store), 2);
}

TEST (ValueTreePath, KeyStepsMatchAsVarAndAppendWhenMissing)
{
    auto store = makeStore();
    juce::ValueTree list ("list");
    store.appendChild (list, nullptr);
    juce::ValueTree seven ("item");
    seven.setProperty ("id", 7, nullptr);
    list.appendChild (seven, nullptr);

    // Matching compares as var, so the text "7" from the path finds the item whose id is the
    // number 7.
    EXPECT_EQ (ValueTreePath ("/list/item[id=7]", store).resolveCreating(), seven);

    // No item has id "8", so a new item is appended with its id set to the string "8".
    const auto eight = ValueTreePath ("/list/item[id='8']", store).resolveCreating();
    ASSERT_TRUE (eight.isValid());
    EXPECT_NE (eight, seven);
    EXPECT_EQ (eight.getProperty ("id"), juce::var ("8"));
    EXPECT_EQ (list.getNumChildren(), 2);

    // Index steps count children from zero: {1} is the appended item, and {2} is past the end.
    EXPECT_EQ (ValueTreePath ("/list/{1}", store).resolveExisting(), eight);
    EXPECT_FALSE (ValueTreePath ("/list/{2}", store).resolveExisting().isValid());
}

TEST (ValueTreePath, RelativeTextIsNotValidForExistingResolution)
{
    auto store = makeStore();
    const ValueTreePath relative ("current/other/url[value]", store);
    EXPECT_FALSE (relative.valid);

    // The path is not valid, yet the fixation still binds a node. Only resolveExisting refuses it.
    ValueTreeFixation fixation (relative);
    EXPECT_TRUE (fixation.getNode().isValid());          // fixations resolve from the root anyway
    EXPECT_FALSE (relative.resolveExisting().isValid());
    // A path over an invalid root is not valid either.
    EXPECT_FALSE (ValueTreePath ("/x", juce::ValueTree()).valid);
}

//==============================================================================
namespace
{
    /** A "/current" with params/0/value and other/url, as a preset state. */
    juce::ValueTree makeCurrent (bool withOther, double paramValue)
    {
        juce::ValueTree current ("current");
        juce::ValueTree params ("params");
        juce::ValueTree zero ("0");
        juce::ValueTree value ("value");
        value.setProperty ("value", paramValue, nullptr);
        zero.appendChild (value, nullptr);
        params.appendChild (zero, nullptr);
        current.appendChild (params, nullptr);

        // With withOther false the preset lacks other/url. This lets a test check that a fixation
        // bound there rebuilds it inside the replacement.
        if (withOther)
        {
            juce::ValueTree other ("other");
            juce::ValueTree url ("url");
            url.setProperty ("value", "http://127.0.0.1/a", nullptr);
            other.appendChild (url, nullptr);
            current.appendChild (other, nullptr);
        }

        return current;
    }
}

TEST (ValueTreeFixation, SetValueAndFindPropertyGoThroughTheBoundNode)
{
    auto store = makeStore();
    ValueTreeFixation fixation ("/current/other/url[value]", store);

    fixation.setValue ("http://127.0.0.1/x");
    EXPECT_EQ (store.getChildWithName ("current").getChildWithName ("other").getChildWithName ("url")["value"],
               juce::var ("http://127.0.0.1/x"));
    EXPECT_EQ (fixation.findProperty ("value"), juce::var ("http://127.0.0.1/x"));
    EXPECT_TRUE (fixation.findProperty ("absent").isVoid());

    // getNodeCopy returns a separate tree: editing the copy leaves the bound node's value as it
    // was.
    auto copy = fixation.getNodeCopy();
    copy.setProperty ("value", "changed", nullptr);
    EXPECT_EQ (fixation.findProperty ("value"), juce::var ("http://127.0.0.1/x"));

    // "{9}" cannot be resolved under a bare store, so this fixation has no node. setValue is
    // dropped, findProperty gives void, and attach fails.
    ValueTreeFixation unbound ("/current/{9}[value]", store);
    unbound.setValue (1);
    EXPECT_TRUE (unbound.findProperty ("value").isVoid());
    EXPECT_FALSE (unbound.attach());
}

TEST (ValueTreeFixation, ReplacingCurrentRebindsEveryFixationOnceAfterTheReplacement)
{
    auto store = makeStore();
    store.appendChild (makeCurrent (true, 0.25), nullptr);

    ValueTreeFixation current ("/current", store);
    ValueTreeFixation param ("/current/params/0/value[value]", store);
    ValueTreeFixation url ("/current/other/url[value]", store);

    int paramRebound = 0, urlRebound = 0, paramChanges = 0;
    param.addReboundListener ([&] { ++paramRebound; });
    url.addReboundListener ([&] { ++urlRebound; });
    param.addPropertyListener ([&] (juce::ValueTree&, const juce::Identifier&) { ++paramChanges; });

    const auto replacement = makeCurrent (false, 0.75);
    int insideParam = -1, insideUrl = -1;
    bool switchOffInside = false;

    // The callback runs with the deferral switch off and before any rebound listener fires. The
    // rebound calls arrive only later, from the message loop.
    ASSERT_TRUE (current.replaceNode (replacement, [&]
    {
        insideParam = paramRebound;
        insideUrl = urlRebound;
        switchOffInside = ! deferralSwitchIsOn();
    }));

    EXPECT_EQ (insideParam, 0);
    EXPECT_EQ (insideUrl, 0);
    EXPECT_TRUE (switchOffInside);
    EXPECT_EQ (paramRebound, 0);
    EXPECT_EQ (urlRebound, 0);
    EXPECT_TRUE (deferralSwitchIsOn());

    // After the first rebound calls arrive, the extra pumping lets any further queued call
    // through, so the counts of exactly 1 rule out duplicates.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return paramRebound > 0 && urlRebound > 0; }, 2000));
    deliverDeferredCalls();
    EXPECT_EQ (paramRebound, 1);
    EXPECT_EQ (urlRebound, 1);

    EXPECT_EQ (store.getChildWithName ("current"), replacement);
    // The replacement takes the place of the old "current" rather than being added beside it.
    EXPECT_EQ (store.getNumChildren(), 1);
    EXPECT_TRUE (param.getNode().isAChildOf (replacement));
    EXPECT_TRUE (url.getNode().isAChildOf (replacement));
    // The preset had no other/url, so the url fixation's rebinding created it inside the
    // replacement.
    EXPECT_TRUE (replacement.getChildWithName ("other").getChildWithName ("url").isValid());
    EXPECT_EQ (param.findProperty ("value"), juce::var (0.75));

    // Still following the new node afterwards.
    param.setValue (0.5);
    // The property listener moved with the fixation to the new node, so a single change is seen
    // once.
    EXPECT_EQ (paramChanges, 1);
}

TEST (ValueTreeFixation, NestedReplacementKeepsDeferringUntilTheOuterOneEnds)
{
    auto store = makeStore();
    store.appendChild (makeCurrent (true, 0.25), nullptr);

    ValueTreeFixation current ("/current", store);
    ValueTreeFixation params ("/current/params", store);
    ValueTreeFixation url ("/current/other/url[value]", store);
    int urlRebound = 0;
    url.addReboundListener ([&] { ++urlRebound; });

    bool offAfterInner = false, innerResult = false;

    ASSERT_TRUE (current.replaceNode (makeCurrent (true, 0.5), [&]
    {
        // The inner replaceNode runs inside the outer callback. The switch must stay off after it
        // returns and come back on only after the outer one ends, and url's rebound still runs
        // once.
        innerResult = params.replaceNode (juce::ValueTree ("params"), [] {});
        offAfterInner = ! deferralSwitchIsOn();
    }));

    EXPECT_TRUE (innerResult);
    EXPECT_TRUE (offAfterInner);
    EXPECT_TRUE (deferralSwitchIsOn());
    EXPECT_EQ (urlRebound, 0);
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return urlRebound == 1; }, 2000));
}

TEST (ValueTreeFixation, RefusedReplacementsChangeNothingAndDropTheCallback)
{
    auto store = makeStore();
    const auto original = makeCurrent (true, 0.25);
    store.appendChild (original, nullptr);
    ValueTreeFixation current ("/current", store);

    struct Case { const char* what; juce::ValueTree newTree; };
    juce::ValueTree elsewhere ("holder");
    juce::ValueTree owned ("current");
    elsewhere.appendChild (owned, nullptr);

    // The three cases are refused: an invalid tree, a tree that already has a parent, and the node
    // that is already bound.
    const Case cases[] = {
        { "invalid tree",         juce::ValueTree() },
        { "tree with a parent",   owned },
        { "the bound node itself", original },
    };

    for (const auto& c : cases)
    {
        bool called = false;
        // The callback holds the only other copy of token. An expired weak pointer after
        // token.reset shows that the refused callback was destroyed rather than kept queued.
        auto token = std::make_shared<int> (1);
        std::weak_ptr<int> watch = token;
        EXPECT_FALSE (current.replaceNode (c.newTree, [&called, token] { called = true; })) << c.what;
        token.reset();
        EXPECT_FALSE (called);
        EXPECT_TRUE (watch.expired()) << c.what;   // the callback was destroyed
        EXPECT_EQ (store.getChildWithName ("current"), original);
        EXPECT_TRUE (deferralSwitchIsOn());
    }

    ValueTreeFixation root ("/", store);
    bool called = false;
    // Replacing the root itself is refused as well, and its callback never runs.
    EXPECT_FALSE (root.replaceNode (juce::ValueTree ("store"), [&] { called = true; }));
    EXPECT_FALSE (called);
}

TEST (ValueTreeFixation, DeferredCallbackMayDestroyItsFixation)
{
    auto store = makeStore();
    store.appendChild (makeCurrent (true, 0.25), nullptr);
    ValueTreeFixation current ("/current", store);

    auto doomed = std::make_unique<ValueTreeFixation> ("/current/other/url[value]", store);
    int calls = 0;
    doomed->addReboundListener ([&] { ++calls; doomed.reset(); });
    doomed->addReboundListener ([&] { ++calls; });   // must not run on a destroyed list

    ASSERT_TRUE (current.replaceNode (makeCurrent (true, 0.5), [] {}));
    // The first rebound listener destroys its own fixation. calls ends at 1, so the second
    // listener of that fixation never runs.
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return doomed == nullptr; }, 2000));
    deliverDeferredCalls();
    EXPECT_EQ (calls, 1);
}

TEST (ValueTreeFixation, PropertyFilterAndStructureCallbacks)
{
    auto store = makeStore();
    ValueTreeFixation whole ("/current", store);
    // Binding this path creates current/other/url. Both fixations are set up before the listeners
    // are added, so those creations are not counted below.
    ValueTreeFixation onlyValue ("/current/other/url[value]", store);

    juce::StringArray seenByWhole, seenByValue;
    int added = 0, removed = 0, reordered = 0;
    whole.addPropertyListener ([&] (juce::ValueTree& t, const juce::Identifier& id) { seenByWhole.add (t.getType() + "." + id); });
    onlyValue.addPropertyListener ([&] (juce::ValueTree& t, const juce::Identifier& id) { seenByValue.add (t.getType() + "." + id); });
    whole.addChildAddedListener ([&] (juce::ValueTree&, juce::ValueTree&) { ++added; });
    whole.addChildRemovedListener ([&] (juce::ValueTree&, juce::ValueTree&) { ++removed; });
    whole.addOrderListener ([&] (juce::ValueTree&) { ++reordered; });

    auto url = onlyValue.getNode();
    url.setProperty ("value", "a", nullptr);
    url.setProperty ("title", "b", nullptr);
    auto current = whole.getNode();
    current.setProperty ("top", 1, nullptr);

    // whole reports property changes on any node below it, while onlyValue reports only the
    // property its path names.
    EXPECT_EQ (seenByWhole, juce::StringArray ({ "url.value", "url.title", "current.top" }));
    EXPECT_EQ (seenByValue, juce::StringArray ({ "url.value" }));

    current.appendChild (juce::ValueTree ("extra"), nullptr);
    // current now holds other and extra, so moving index 0 to 1 swaps them and fires one order
    // callback.
    current.moveChild (0, 1, nullptr);
    current.removeChild (current.getChildWithName ("extra"), nullptr);
    EXPECT_EQ (added, 1);
    EXPECT_EQ (reordered, 1);
    EXPECT_EQ (removed, 1);
}

//==============================================================================
TEST (ValueWatchers, ValueWatcherIgnoresOtherPropertiesAndNodes)
{
    auto store = makeStore();
    wmk::ValueWatchers watchers;
    juce::Array<juce::var> seen;

    // watchValue resolves by creating, so "/current/other" exists afterwards for resolveExisting
    // to find.
    ASSERT_TRUE (watchers.watchValue (ValueTreePath ("/current/other[value]", store), [&] (const juce::var& v) { seen.add (v); }));

    auto other = ValueTreePath ("/current/other", store).resolveExisting();
    auto child = ValueTreePath ("/current/other/deep", store).resolveCreating();
    other.setProperty ("value", 1, nullptr);
    other.setProperty ("unrelated", 2, nullptr);
    // The same property name on a child node is not reported, and neither is an unrelated property
    // on the watched node.
    child.setProperty ("value", 3, nullptr);
    other.setProperty ("value", 4, nullptr);

    EXPECT_EQ (seen, juce::Array<juce::var> ({ 1, 4 }));
    // A path that cannot be resolved is refused and adds no watcher, so the count stays at 1.
    EXPECT_FALSE (watchers.watchValue (ValueTreePath ("/current/{7}[value]", store), [] (const juce::var&) {}));
    EXPECT_EQ (watchers.getNumValueWatchers(), 1);
}

TEST (ValueWatchers, TreeWatcherSeesEveryChangeBelowIt)
{
    auto store = makeStore();
    wmk::ValueWatchers watchers;
    int calls = 0;
    ASSERT_TRUE (watchers.watchTree (ValueTreePath ("/current", store), [&] { ++calls; }));

    auto current = ValueTreePath ("/current", store).resolveExisting();
    current.appendChild (juce::ValueTree ("a"), nullptr);
    current.getChild (0).setProperty ("x", 1, nullptr);
    current.appendChild (juce::ValueTree ("b"), nullptr);
    current.moveChild (0, 1, nullptr);
    current.removeChild (0, nullptr);
    // Five calls: two child additions, one property change on a child, one move and one removal.
    EXPECT_EQ (calls, 5);

    EXPECT_FALSE (watchers.watchTree (ValueTreePath ("/current/{9}", store), [] {}));
}

TEST (ValueWatchers, RefreshAllCallsTreeWatchersFirstThenValuesOnceEach)
{
    auto store = makeStore();
    ValueTreePath ("/current/other/url[value]", store).resolveCreating().setProperty ("value", "addr", nullptr);

    wmk::ValueWatchers watchers;
    juce::StringArray order;
    watchers.watchValue (ValueTreePath ("/current/other/url[value]", store), [&] (const juce::var& v) { order.add ("value1:" + v.toString()); });
    watchers.watchTree (ValueTreePath ("/current", store), [&] { order.add ("tree1"); });
    watchers.watchValue (ValueTreePath ("/current/x[y]", store), [&] (const juce::var& v) { order.add ("value2:" + v.toString()); });
    watchers.watchTree (ValueTreePath ("/current/other", store), [&] { order.add ("tree2"); });

    // The second value watcher's resolution created /current/x: the tree watchers saw it.
    order.clear();
    watchers.refreshAll();
    // Tree watchers run first in registration order, then each value watcher once with its current
    // value. value2's property is void, so it prints as empty text.
    EXPECT_EQ (order, juce::StringArray ({ "tree1", "tree2", "value1:addr", "value2:" }));
}

TEST (ValueWatchers, WatchersFollowAReplacedState)
{
    auto store = makeStore();
    store.appendChild (makeCurrent (true, 0.25), nullptr);
    ValueTreeFixation current ("/current", store);

    wmk::ValueWatchers watchers;
    juce::Array<juce::var> seen;
    watchers.watchValue (ValueTreePath ("/current/params/0/value[value]", store), [&] (const juce::var& v) { seen.add (v); });

    ASSERT_TRUE (current.replaceNode (makeCurrent (true, 0.75), [] {}));
    // The watcher is not called during the replacement. The deferred rebind delivers the new
    // value, 0.75, once, and later edits are reported as usual.
    EXPECT_TRUE (seen.isEmpty());
    ASSERT_TRUE (kelvotest::pumpUntil ([&] { return seen.size() == 1; }, 2000));
    EXPECT_EQ (seen[0], juce::var (0.75));

    ValueTreePath ("/current/params/0/value", store).resolveExisting().setProperty ("value", 0.5, nullptr);
    EXPECT_EQ (seen, juce::Array<juce::var> ({ 0.75, 0.5 }));
}

//==============================================================================
namespace
{
    juce::ValueTree makeDefinition()
    {
        juce::ValueTree component ("component");
        juce::ValueTree attributes ("attributes");
        component.appendChild (attributes, nullptr);

        // Each attribute becomes a child of "attributes" with an optional "binding" property. A
        // null binding leaves the property absent.
        auto bind = [&] (const char* attribute, const char* binding)
        {
            juce::ValueTree a (attribute);
            if (binding != nullptr)
                a.setProperty ("binding", binding, nullptr);
            attributes.appendChild (a, nullptr);
        };

        bind ("url", "/current/other/url[value]");
        bind ("relative", "current/other/url[value]");
        bind ("noproperty", "/current/other/url");
        bind ("unbound", nullptr);
        return component;
    }
}

TEST (ValueBinding, BindingTable)
{
    auto store = makeStore();
    wmk::ValueWatchers watchers;
    wmk::ValueBinding binding (makeDefinition(), store, watchers);

    struct Case { const char* attribute; const char* text; bool bound; };
    // Only an absolute path that names a property counts as bound. Relative or property-less texts
    // are still returned by getBinding, and absent bindings give empty text.
    const Case cases[] = {
        { "url",        "/current/other/url[value]", true },
        { "relative",   "current/other/url[value]",  false },
        { "noproperty", "/current/other/url",        false },
        { "unbound",    "",                          false },
        { "missing",    "",                          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.attribute);
        EXPECT_EQ (binding.getBinding (c.attribute), c.text);
        EXPECT_EQ (binding.isBound (c.attribute), c.bound);

        juce::Value value;
        EXPECT_EQ (binding.resolve (value, c.attribute), c.bound);
    }
}

TEST (ValueBinding, ReadsCreateTheNodeAndWritesGoThrough)
{
    auto store = makeStore();
    wmk::ValueWatchers watchers;
    wmk::ValueBinding binding (makeDefinition(), store, watchers);

    // Reading a bound attribute resolves by creating, so the node path and an empty "value"
    // property exist afterwards.
    EXPECT_TRUE (binding.getValue ("url").isVoid());
    const auto url = ValueTreePath ("/current/other/url", store).resolveExisting();
    ASSERT_TRUE (url.isValid());               // the read created it
    EXPECT_TRUE (url.hasProperty ("value"));

    binding.setValue ("url", "http://127.0.0.1:8000/stream");
    EXPECT_EQ (url["value"], juce::var ("http://127.0.0.1:8000/stream"));
    EXPECT_EQ (binding.getValue ("url"), juce::var ("http://127.0.0.1:8000/stream"));

    // resolve ties the juce::Value to the store property, so assigning to the Value writes through
    // to the node.
    juce::Value value;
    ASSERT_TRUE (binding.resolve (value, "url"));
    EXPECT_EQ (value.getValue(), juce::var ("http://127.0.0.1:8000/stream"));
    value = "changed";
    EXPECT_EQ (url["value"], juce::var ("changed"));

    // Writing to an attribute with no binding is dropped. The count of 4 (store, current, other,
    // url) shows that nothing new was created.
    binding.setValue ("unbound", 5);
    EXPECT_TRUE (binding.getValue ("unbound").isVoid());
    EXPECT_EQ (countNodes (store), 4);
}

TEST (ValueBinding, SubscribeWatchesTheBoundProperty)
{
    auto store = makeStore();
    wmk::ValueWatchers watchers;
    wmk::ValueBinding binding (makeDefinition(), store, watchers);
    juce::Array<juce::var> seen;

    // Only the bound attribute subscribes. The refused subscription adds no watcher, so exactly
    // one is registered.
    EXPECT_TRUE (binding.subscribe ("url", [&] (const juce::var& v) { seen.add (v); }));
    EXPECT_FALSE (binding.subscribe ("unbound", [&] (const juce::var& v) { seen.add (v); }));

    binding.setValue ("url", "a");
    EXPECT_EQ (seen, juce::Array<juce::var> ({ "a" }));
    EXPECT_EQ (watchers.getNumValueWatchers(), 1);
}
