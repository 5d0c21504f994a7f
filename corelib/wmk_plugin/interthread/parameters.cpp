/*
 * Keeps the host's parameters and the value tree in step. ParameterRepresentation maps a plain
 * value to the host's normalised scale and back through a skew, and clamps it to its range.
 * PluginParameterDatabase holds each index's plain value in atomics. A host write lands in values
 * and hostValues, and a 50 ms tick copies hostValues into current/params/<index>/value. A tree
 * change going the other way is clamped, stored and sent through sendToHost. HostParameterNotifier
 * counts nested edit gestures and tells the host one began only once a value changes inside it.
 */
#include "wmk_plugin/interthread/parameters.h"
#include "wmk_core/utils/error_reporter.h"

#include <cmath>
#include <limits>

namespace wmk
{

namespace
{
    const juce::Identifier parameterInfoId ("parameter_info");
    const juce::Identifier infoId ("info");
    const juce::Identifier currentId ("current");
    const juce::Identifier paramsId ("params");
    const juce::Identifier metadataId ("metadata");
    const juce::Identifier valueId ("value");
    const juce::Identifier maxId ("max"), minId ("min"), skewId ("skew"), parameterNameId ("name");

    const char* const parametersSource = "corelib/wmk_plugin/interthread/parameters";

    /** "0", "1" or "2" as an index; anything else (from preset files) is -1. */
    int indexFromNodeName (const juce::String& name) noexcept
    {
        // Example: "1" gives 1; "", "10" or "a" give -1.
        if (name.length() == 1 && name[0] >= '0' && name[0] < '0' + PluginParameterDatabase::numParameters)
            return name[0] - '0';

        return -1;
    }

    /** A stored value as a float: NaN (and a text, which reads as 0) gives 0, an
        infinity or a value beyond float's range the largest float of its sign, which
        the range then clamps. */
    float floatFromVar (const juce::var& v) noexcept
    {
        const auto d = (double) v;

        // Checked first because jlimit would pass a NaN through unchanged.
        if (std::isnan (d))
            return 0.0f;

        // Example: 1e40 becomes the largest float, about 3.4e38, instead of turning into an
        // infinity in the cast.
        return (float) juce::jlimit ((double) -std::numeric_limits<float>::max(), (double) std::numeric_limits<float>::max(), d);
    }
}

// Example: 0, -2, NaN or an infinity all give 1, the linear mapping.
float usableSkew (float skew) noexcept
{
    // A skew that is not positive would turn every mapping into NaN or infinity.
    return std::isfinite (skew) && skew > 0.0f ? skew : 1.0f;
}

//==============================================================================
ParameterRepresentation::ParameterRepresentation (int i, const juce::String& n, const juce::String& u,
                                                  float s, float e, float d, float k)
    : index (i), name (n), units (u), start (s), end (e), defaultValue (d), skew (usableSkew (k)), range (e - s)
{
    // start and end may come in either order. range is negative when end is below start, and
    // normalise and clamp both allow for that.
    jassert (start != end);
}

juce::String ParameterRepresentation::getText (float value) const
{
    // Not rounded: the float's text with the units appended directly, so 0.5 with "dB" gives
    // "0.5dB".
    return juce::String (value) + units;
}

float ParameterRepresentation::normalise (float v) const noexcept
{
    // A zero range would divide by zero, and a non-finite value has no place on the scale, so both
    // map to 0.
    if (range == 0.0f || ! std::isfinite (v))
        return 0.0f;

    const auto proportion = (v - start) / range;

    // The negated test also sends NaN and any value at or before start to 0.
    if (! (proportion > 0.0f))
        return 0.0f;

    // Example: start 20, end 20000, skew 0.5. v 10010 gives a proportion of 0.5, then 0.5^0.5 ≈
    // 0.707.
    return skew == 1.0f ? proportion : std::pow (proportion, skew);
}

float ParameterRepresentation::denormalise (float n) const noexcept
{
    // Inverts normalise as n^(1/skew), written exp(log n / skew) and skipped at n ≤ 0, where log
    // is undefined. Example: n 0.707 with skew 0.5 gives 0.5, then 20 + 19980 × 0.5 = 10010.
    const auto m = (skew != 1.0f && n > 0.0f) ? std::exp (std::log (n) / skew) : n;
    return start + range * m;
}

float ParameterRepresentation::clamp (float v) const noexcept
{
    // Bounds are ordered with jmin/jmax, so a range declared high to low still clamps. A NaN or an
    // infinity becomes start rather than an end.
    if (! std::isfinite (v))
        return start;

    return juce::jlimit (juce::jmin (start, end), juce::jmax (start, end), v);
}

//==============================================================================
ParameterRepresentation::Ptr getRepresentation (juce::ValueTree root, int index)
{
    // Creates parameter_info/<index> when it is missing, so even a lookup that finds nothing
    // leaves those nodes in root.
    auto info = root.getOrCreateChildWithName (parameterInfoId, nullptr)
                    .getOrCreateChildWithName (juce::String (index), nullptr);

    // Null when the info property holds no object, or one of another type.
    return dynamic_cast<ParameterRepresentation*> (info[infoId].getObject());
}

void writeParameterState (juce::ValueTree root, const ParameterRepresentation& r)
{
    auto node = root.getOrCreateChildWithName (currentId, nullptr)
                    .getOrCreateChildWithName (paramsId, nullptr)
                    .getOrCreateChildWithName (juce::String (r.index), nullptr);
    auto metadata = node.getOrCreateChildWithName (metadataId, nullptr);
    auto value = node.getOrCreateChildWithName (valueId, nullptr);

    // Only missing properties are set, so values a preset or the user already stored survive a
    // rewrite.
    auto setIfMissing = [] (juce::ValueTree t, const juce::Identifier& id, const juce::var& v)
    {
        if (! t.hasProperty (id))
            t.setProperty (id, v, nullptr);
    };

    setIfMissing (metadata, maxId, (double) r.end);
    setIfMissing (metadata, minId, (double) r.start);
    setIfMissing (metadata, skewId, (double) r.skew);
    setIfMissing (metadata, parameterNameId, r.name);
    setIfMissing (value, valueId, (double) r.defaultValue);
}

//==============================================================================
void HostParameterNotifier::beginGesture (int index)
{
    // Nested begins only count. The host hears nothing until changeStarting sees the first actual
    // change.
    if (isValidIndex (index))
        ++touches[(size_t) index];
}

void HostParameterNotifier::endGesture (int index)
{
    // An end without a matching begin is ignored, so the count never goes below 0.
    if (! isValidIndex (index) || touches[(size_t) index] == 0)
        return;

    // Only the outermost end closes, and only if changeStarting opened a host gesture. A gesture
    // in which nothing changed sends the host neither begin nor end.
    if (--touches[(size_t) index] > 0 || ! hostGestures.test ((size_t) index))
        return;

    hostGestures.reset ((size_t) index);
    legacy::endGesture (processor, index);
}

bool HostParameterNotifier::isGestureActive (int index) const noexcept
{
    return isValidIndex (index) && touches[(size_t) index] > 0;
}

void HostParameterNotifier::changeStarting (int index)
{
    // Runs for each change inside a gesture; the bit lets only the first one send the host a
    // begin.
    if (! isGestureActive (index) || hostGestures.test ((size_t) index))
        return;

    hostGestures.set ((size_t) index);
    legacy::beginGesture (processor, index);
}

//==============================================================================
PluginParameterDatabase::PluginParameterDatabase (HostParameterNotifier& n, juce::ValueTree root, juce::AudioProcessor& p)
    : notifier (n), storeRoot (root), processor (p)
{
    for (int i = 0; i < numParameters; ++i)
    {
        // A missing definition is reported and replaced by a 0..1 placeholder, so every index has
        // a representation. defined records which indices have a real one.
        auto r = wmk::getRepresentation (storeRoot, i);

        defined[(size_t) i] = r != nullptr;

        if (r == nullptr)
        {
            reportError (0, "61", parametersSource, "Parameter %s has no definition", juce::String (i));
            r = new ParameterRepresentation (i, "Unused Parameter", {}, 0.0f, 1.0f, 0.0f, 1.0f);
        }

        representations[(size_t) i] = r;

        // Taken from the tree unclamped. Both atomics start equal to it, so the first tick finds
        // nothing to write back.
        const auto v = readTreeValue (i);
        values[(size_t) i].store (v, std::memory_order_relaxed);
        hostValues[(size_t) i].store (v, std::memory_order_relaxed);

        auto& e = entries[(size_t) i];
        e.representation = r;
        e.target = &values[(size_t) i];
        e.smoothed = v;
        e.current = v;
    }

    // The listener and the timer start only after every index is filled in, so no callback sees a
    // half-built entry.
    storeRoot.addListener (this);
    startTimer (50);
}

PluginParameterDatabase::~PluginParameterDatabase()
{
    // Both stop first, so no tick or tree callback reaches members being destroyed.
    stopTimer();
    storeRoot.removeListener (this);
}

const ParameterRepresentation& PluginParameterDatabase::getRepresentation (int index) const noexcept
{
    jassert (isValidIndex (index));
    // An out-of-range index asserts in debug builds and otherwise clamps to the nearest index, so
    // a reference is always returned.
    return *representations[(size_t) juce::jlimit (0, numParameters - 1, index)];
}

juce::String PluginParameterDatabase::getParameterName (int index) const
{
    // Invalid indices give empty text or 0 here and in the getters below, rather than indexing
    // past the arrays.
    return isValidIndex (index) ? representations[(size_t) index]->name : juce::String();
}

float PluginParameterDatabase::getPlainValue (int index) const noexcept
{
    return isValidIndex (index) ? values[(size_t) index].load (std::memory_order_relaxed) : 0.0f;
}

float PluginParameterDatabase::getParameter (int index) const noexcept
{
    return isValidIndex (index) ? representations[(size_t) index]->normalise (getPlainValue (index)) : 0.0f;
}

void PluginParameterDatabase::setParameter (int index, float normalisedValue) noexcept
{
    if (! isValidIndex (index) || ! std::isfinite (normalisedValue))
        return;

    // JUCE's setParameterNotifyingHost calls back in here with the value sendToHost has
    // already stored; storing it again after a restore made meanwhile would undo that.
    if (threadTellingHost.load (std::memory_order_acquire) == juce::Thread::getCurrentThreadId())
        return;

    // Goes into values at once for readers, and into hostValues for the next tick to write to the
    // tree. The tree is not touched on the host's thread.
    const auto v = representations[(size_t) index]->denormalise (normalisedValue);
    values[(size_t) index].store (v, std::memory_order_relaxed);
    hostValues[(size_t) index].store (v, std::memory_order_relaxed);
}

float PluginParameterDatabase::getParameterDefaultValue (int index) const noexcept
{
    if (! isValidIndex (index))
        return 0.0f;

    auto& r = *representations[(size_t) index];
    return r.normalise (r.defaultValue);
}

juce::String PluginParameterDatabase::getParameterText (int index, int maximumStringLength) const
{
    if (! isValidIndex (index))
        return {};

    // Cut to maximumStringLength characters; a negative length gives empty text.
    return representations[(size_t) index]->getText (getPlainValue (index)).substring (0, juce::jmax (0, maximumStringLength));
}

//==============================================================================
juce::ValueTree PluginParameterDatabase::getParamsNode() const
{
    return storeRoot.getChildWithName (currentId).getChildWithName (paramsId);
}

juce::ValueTree PluginParameterDatabase::getValueNode (int index) const
{
    return getParamsNode().getChildWithName (juce::String (index)).getChildWithName (valueId);
}

float PluginParameterDatabase::readTreeValue (int index) const
{
    return floatFromVar (getValueNode (index)[valueId]);
}

void PluginParameterDatabase::timerCallback()
{
    const juce::ScopedLock sl (lock);
    // Off while the tick writes, so treeValueChanged, which setProperty calls synchronously, does
    // not echo to the host the value the host just sent.
    hostSyncEnabled = false;

    for (int i = 0; i < numParameters; ++i)
    {
        auto node = getValueNode (i);
        const auto hostValue = hostValues[(size_t) i].load (std::memory_order_relaxed);

        // Written only where the float differs, so unchanged parameters raise no notifications. A
        // missing node is not created here.
        if (node.isValid() && floatFromVar (node[valueId]) != hostValue)
            node.setProperty (valueId, (double) hostValue, nullptr);
    }

    hostSyncEnabled = true;
}

void PluginParameterDatabase::treeValueChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Reacts only to the "value" property of a node of type "value", and not during the tick or a
    // restore.
    if (property != valueId || ! hostSyncEnabled || applyingRestore || ! tree.hasType (valueId))
        return;

    // The node must sit at params/<digit>/value under this database's current node; a tree of the
    // same shape elsewhere is ignored.
    const auto index = indexFromNodeName (tree.getParent().getType().toString());

    if (index < 0 || tree.getParent().getParent() != getParamsNode())
        return;

    // Inside a user gesture the host gets that gesture's single begin through changeStarting, then
    // the value alone. Outside one, sendToHost wraps the value in its own begin and end.
    const auto touched = notifier.isGestureActive (index);

    if (touched)
        notifier.changeStarting (index);

    sendToHost (index, readTreeValue (index), ! touched);
}

void PluginParameterDatabase::valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&)
{
    // A parameter node added later (a preset adding one) reaches the host at once.
    if (parent == getParamsNode())
        syncFromTree();
}

void PluginParameterDatabase::syncFromTree()
{
    if (applyingRestore)
        return;

    // Every index is sent, each without a gesture.
    for (int i = 0; i < numParameters; ++i)
        sendToHost (i, readTreeValue (i), false);
}

void PluginParameterDatabase::setApplyingRestore (bool isApplying) noexcept
{
    applyingRestore = isApplying;
}

void PluginParameterDatabase::currentStateReplaced()
{
    // After the current state is replaced, fills in missing metadata and values for each defined
    // parameter, keeping those the new state has, then sends all of them to the host.
    for (int i = 0; i < numParameters; ++i)
        if (auto r = wmk::getRepresentation (storeRoot, i))
            writeParameterState (storeRoot, *r);

    syncFromTree();
}

void PluginParameterDatabase::setValuesFromRestoredState (const juce::ValueTree& current)
{
    const auto params = current.getChildWithName (paramsId);

    for (int i = 0; i < numParameters; ++i)
    {
        auto& r = *representations[(size_t) i];
        // Example: on a 0..10 range a missing value node gives the default, and a stored 12 gives
        // 10.
        const auto node = params.getChildWithName (juce::String (i)).getChildWithName (valueId);

        // As the apply will do it: a missing value gets the default, then the tree's
        // value goes to the host clamped.
        const auto v = r.clamp (node.hasProperty (valueId) ? floatFromVar (node[valueId]) : r.defaultValue);
        values[(size_t) i].store (v, std::memory_order_relaxed);
        hostValues[(size_t) i].store (v, std::memory_order_relaxed);
    }
}

void PluginParameterDatabase::writeCurrentValuesInto (juce::ValueTree& restoredCurrent) const
{
    for (int i = 0; i < numParameters; ++i)
    {
        const auto name = juce::String (i);
        // Looked up through possibly invalid trees without creating anything; only the branch
        // below creates nodes.
        auto node = restoredCurrent.getChildWithName (paramsId).getChildWithName (name).getChildWithName (valueId);

        // As the apply's completion does: a declared parameter gets its node where the
        // tree lacks one; an undeclared one is written only where the tree has it.
        if (! node.isValid() && defined[(size_t) i])
            node = restoredCurrent.getOrCreateChildWithName (paramsId, nullptr)
                                  .getOrCreateChildWithName (name, nullptr)
                                  .getOrCreateChildWithName (valueId, nullptr);

        if (node.isValid())
            node.setProperty (valueId, (double) getPlainValue (i), nullptr);
    }
}

void PluginParameterDatabase::writeCurrentValuesInto (juce::XmlElement& savedCurrent) const
{
    // No element is ever created: a state without params is left alone, and only existing value
    // elements get their attribute overwritten.
    auto* params = savedCurrent.getChildByName (paramsId);

    if (params == nullptr)
        return;

    for (int i = 0; i < numParameters; ++i)
        if (auto* node = params->getChildByName (juce::String (i)))
            if (auto* value = node->getChildByName (valueId))
                // The text the tree would give for the same double.
                value->setAttribute (valueId, juce::var ((double) getPlainValue (i)).toString());
}

void PluginParameterDatabase::sendToHost (int index, float treeValue, bool asGesture)
{
    auto& r = *representations[(size_t) index];
    // Example: range 0..10 with skew 1 and a tree value of 12 gives v = 10, and the host is told
    // 1.0.
    const auto v = r.clamp (treeValue);

    // Stored before the host hears it: a host that restores a state while it is told
    // (from its callback or another thread) then keeps what it restored. The tree's value
    // itself, not its round trip through the normalised range, so the next tick does
    // not write a rounded value back.
    values[(size_t) index].store (v, std::memory_order_relaxed);
    hostValues[(size_t) index].store (v, std::memory_order_relaxed);

    if (asGesture)
        legacy::beginGesture (processor, index);

    // Marks this thread for the span of the call, so setParameter ignores the host's call back
    // into it from this thread only.
    threadTellingHost.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
    legacy::setNotifyingHost (processor, index, r.normalise (v));
    threadTellingHost.store (nullptr, std::memory_order_release);

    if (asGesture)
        legacy::endGesture (processor, index);
}

} // namespace wmk
