#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <vector>

namespace wmk
{

/** A path naming a node, and optionally one property, of a value tree, such as
    "/current/other/url[value]".

    Steps are separated by "/" (empty steps are ignored). A step is a type name
    ("other"), a type with a bound property ("url[value]"), a type with a key and a
    value, bare or quoted ("item[id=5]", "item[id='a b']"), or a child index ("{3").
    The bracket part is read from its end, so a quoted value may hold blanks, "="
    and brackets.

    A path is valid when it has a root and its text begins with "/". Fixations and
    watchers resolve from the root either way; resolveExisting() and the component
    bindings need a valid path. Message thread only.
*/
class ValueTreePath
{
public:
    struct Step
    {
        juce::Identifier type;       // empty when the step has none
        int index = -1;              // -1: not an index step; invalidIndex: an unreadable one
        juce::Identifier matchKey;
        juce::Identifier property;
        juce::var matchValue;

        static constexpr int invalidIndex = -2;

        bool isIndexStep() const noexcept   { return index != -1; }
        bool isKeyStep() const noexcept     { return ! matchKey.isNull(); }
    };

    ValueTreePath() = default;
    ValueTreePath (const juce::String& text, const juce::ValueTree& root);

    /** Splits a path text into steps; malformed parts yield no step or an invalid one,
        never an error. */
    static std::vector<Step> parse (const juce::String& text);

    /** The last step's property, or an empty identifier. */
    juce::Identifier getPropertyName() const;

    /** A copy with the relative text's steps appended; a step without type and index
        (e.g. "[value]") is folded into the step before it. */
    ValueTreePath join (const juce::String& relativeText) const;

    /** A copy whose last step binds the given property. */
    ValueTreePath withProperty (const juce::Identifier& property) const;

    /** Walks from the root creating missing nodes, and adds the bound property with a
        void value when the final node lacks it.

        Returns an invalid tree, having created nothing, when a step can neither be
        found nor created: an index beyond the last child or not a valid int, a key
        step whose value is void or empty, a step without type.
    */
    juce::ValueTree resolveCreating() const;

    /** The same walk without creating anything; invalid for a path that is not valid. */
    juce::ValueTree resolveExisting() const;

    bool valid = false;
    juce::ValueTree root;
    std::vector<Step> steps;

private:
    enum class Found { child, missingCreatable, impossible };
    static Found findChild (const juce::ValueTree& parent, const Step& step, juce::ValueTree& child);
    static juce::ValueTree createChild (juce::ValueTree& parent, const Step& step);
};

} // namespace wmk
