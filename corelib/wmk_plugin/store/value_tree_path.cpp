/*
 * Turns path text into a list of steps and walks those steps through a value tree. parse() cuts
 * the text at slashes and reads each segment through parseSegment(), which hands any bracket part
 * to parseBrackets(); join() and withProperty() derive new paths from a copy of the step list.
 * Both resolve functions ask findChild() to sort each step into found, creatable or impossible.
 * resolveCreating() adds missing nodes only after checking that every remaining step can be made,
 * while resolveExisting() stops at the first miss.
 */
#include "wmk_plugin/store/value_tree_path.h"

namespace wmk
{

namespace
{
    using Step = ValueTreePath::Step;

    bool isQuote (juce::juce_wchar c) noexcept   { return c == '\'' || c == '"'; }

    /** "{N": N must be a non-negative int; one closing brace may follow. */
    int parseIndex (juce::String text)
    {
        // Example: "{3" arrives here as "3" and gives 3, and "{3}" also gives 3; a minus sign,
        // letters or a blank left after dropping the brace give invalidIndex.
        text = text.trim();
        if (text.endsWithChar ('}'))
            text = text.dropLastCharacters (1);

        // Ten digits at most keeps getLargeIntValue within int64; a ten-digit value such as
        // 4294967295 still exceeds int and is caught below.
        if (text.isEmpty() || text.length() > 10 || ! text.containsOnly ("0123456789"))
            return Step::invalidIndex;

        const auto value = text.getLargeIntValue();
        return value > std::numeric_limits<int>::max() ? Step::invalidIndex : (int) value;
    }

    juce::Identifier identifierOrNone (const juce::String& name)
    {
        return name.isEmpty() ? juce::Identifier() : juce::Identifier (name);
    }

    /** Reads the bracket part of a segment from its end. Leaves the step untouched when
        the bracket part is malformed. */
    void parseBrackets (const juce::String& segment, Step& step)
    {
        // Copied into an array so the bracket part can be walked backwards by index; pos always
        // points at the next character still to read.
        juce::Array<juce::juce_wchar> chars;
        for (auto p = segment.getCharPointer(); ! p.isEmpty(); ++p)
            chars.add (*p);

        int pos = chars.size() - 1;
        if (pos < 0 || chars[pos] != ']')
            return;
        --pos;

        // Reads leftwards until a stop character or the start, leaving pos on the stop character
        // (not consumed) or at -1, and returns the collected text in reading order.
        auto collectBackwardsUntil = [&] (auto isStop) -> juce::String
        {
            juce::String reversed;
            while (pos >= 0 && ! isStop (chars[pos]))
                reversed += juce::String::charToString (chars[pos--]);

            juce::String forwards;
            for (int i = reversed.length(); --i >= 0;)
                forwards += juce::String::charToString (reversed[i]);
            return forwards;
        };

        juce::String value, key, property;
        bool hasValue = false;

        // Quoted value: the quotes are dropped, any text between "=" and the opening quote is
        // thrown away, and pos ends on the "=". Either quote character ends the value.
        if (pos >= 0 && isQuote (chars[pos]))
        {
            --pos;
            value = collectBackwardsUntil (isQuote);
            if (pos < 0)
                return;   // unterminated quote

            --pos;
            collectBackwardsUntil ([] (juce::juce_wchar c) { return c == '='; });
            if (pos < 0)
                return;

            hasValue = true;
        }
        else
        {
            // Unquoted: stopping at "[" means the bracket holds a property name ("url[value]");
            // stopping at "=" means a key and a value ("item[id=5]" gives the value "5").
            auto text = collectBackwardsUntil ([] (juce::juce_wchar c) { return c == '=' || c == '['; });
            if (pos < 0)
                return;

            if (chars[pos] == '[')
            {
                property = text;
            }
            else
            {
                value = text;
                hasValue = true;
            }
        }

        if (hasValue)
        {
            --pos;   // the "="
            // The key runs back to the opening bracket; with no "[" or an empty key, as in "[=5]",
            // the step is left as it was.
            key = collectBackwardsUntil ([] (juce::juce_wchar c) { return c == '['; });
            if (pos < 0 || key.isEmpty())
                return;

            // The value is kept as text, and findChild() compares the child's property with it as
            // a var.
            step.matchKey = juce::Identifier (key);
            step.matchValue = value;
        }
        else
        {
            // An empty bracket "[]" gives an empty name, which stays a null identifier.
            step.property = identifierOrNone (property);
        }
    }

    Step parseSegment (const juce::String& segment, bool& madeStep)
    {
        Step step;
        madeStep = true;

        // An index step has no type; a segment like "{x" still becomes a step, with invalidIndex,
        // and so later resolves to nothing.
        if (segment.startsWithChar ('{'))
        {
            step.index = parseIndex (segment.substring (1));
            return step;
        }

        // Without a bracket the whole segment, blanks included, is the type.
        if (! segment.containsChar ('['))
        {
            step.type = juce::Identifier (segment);
            return step;
        }

        parseBrackets (segment, step);
        // The type is whatever precedes the first "[", trimmed; for "[value]" it is empty.
        step.type = identifierOrNone (segment.upToFirstOccurrenceOf ("[", false, false).trim());

        // Dropped when nothing was read: "[]" or "[=5]" alone give no type, property or key.
        madeStep = ! step.type.isNull() || ! step.property.isNull() || step.isKeyStep();
        return step;
    }

    bool isVoidMatch (const juce::var& v)
    {
        // Empty text counts as no value, so a key step carrying it can be neither found nor
        // created.
        return v.isVoid() || v.toString().isEmpty();
    }
}

//==============================================================================
ValueTreePath::ValueTreePath (const juce::String& text, const juce::ValueTree& r)
    : valid (r.isValid() && text.startsWithChar ('/')),
      root (r),
      steps (parse (text))
{
}

std::vector<ValueTreePath::Step> ValueTreePath::parse (const juce::String& text)
{
    std::vector<Step> result;
    juce::StringArray segments;
    // No quote characters are passed, so every "/" cuts; leading, trailing and doubled slashes
    // give empty tokens, skipped below.
    segments.addTokens (text, "/", {});

    for (const auto& segment : segments)
    {
        if (segment.isEmpty())
            continue;

        bool madeStep = false;
        auto step = parseSegment (segment, madeStep);

        if (madeStep)
            result.push_back (std::move (step));
    }

    return result;
}

juce::Identifier ValueTreePath::getPropertyName() const
{
    return steps.empty() ? juce::Identifier() : steps.back().property;
}

ValueTreePath ValueTreePath::join (const juce::String& relativeText) const
{
    auto result = *this;

    for (auto& step : parse (relativeText))
    {
        // Example: "/current/other" joined with "[value]" binds value on the other step; joined
        // with "url[value]" adds a url step. A typeless step onto an empty path is appended as it
        // is and later resolves to nothing.
        const bool foldable = step.type.isNull() && ! step.isIndexStep();

        if (foldable && ! result.steps.empty())
        {
            auto& previous = result.steps.back();

            if (! step.property.isNull())
                previous.property = step.property;

            if (step.isKeyStep())
            {
                previous.matchKey = step.matchKey;
                previous.matchValue = step.matchValue;
            }
        }
        else
        {
            result.steps.push_back (std::move (step));
        }
    }

    return result;
}

ValueTreePath ValueTreePath::withProperty (const juce::Identifier& property) const
{
    auto result = *this;

    if (! result.steps.empty())
        result.steps.back().property = property;

    return result;
}

//==============================================================================
ValueTreePath::Found ValueTreePath::findChild (const juce::ValueTree& parent, const Step& step, juce::ValueTree& child)
{
    if (step.isIndexStep())
    {
        // invalidIndex (-2) fails the lower bound and so is reported impossible.
        if (step.index >= 0 && step.index < parent.getNumChildren())
        {
            child = parent.getChild (step.index);
            return Found::child;
        }

        return Found::impossible;   // an index cannot be created
    }

    if (step.type.isNull())
        return Found::impossible;

    if (step.isKeyStep())
    {
        if (isVoidMatch (step.matchValue))
            return Found::impossible;

        // When several children match, the first in child order wins; getChildWithName below
        // likewise takes the first of the type.
        for (const auto& c : parent)
        {
            if (c.hasType (step.type) && c.getProperty (step.matchKey) == step.matchValue)
            {
                child = c;
                return Found::child;
            }
        }

        return Found::missingCreatable;
    }

    child = parent.getChildWithName (step.type);
    return child.isValid() ? Found::child : Found::missingCreatable;
}

juce::ValueTree ValueTreePath::createChild (juce::ValueTree& parent, const Step& step)
{
    // A key step's node gets its key property, so the same path finds it again; new nodes go last
    // in the parent, without undo.
    juce::ValueTree child (step.type);

    if (step.isKeyStep())
        child.setProperty (step.matchKey, step.matchValue, nullptr);

    parent.appendChild (child, nullptr);
    return child;
}

juce::ValueTree ValueTreePath::resolveCreating() const
{
    // Unlike resolveExisting(), this ignores the valid flag and needs only a valid root.
    auto node = root;

    if (! node.isValid())
        return {};

    for (size_t i = 0; i < steps.size(); ++i)
    {
        juce::ValueTree child;
        const auto found = findChild (node, steps[i], child);

        if (found == Found::impossible)
            return {};

        if (found == Found::missingCreatable)
        {
            // Everything from here on is new; make sure all of it can be made before
            // making any, so a failing path leaves no half-built branch behind.
            for (size_t j = i; j < steps.size(); ++j)
            {
                // Example: for "/a/{0" with no "a", the index step fails here, because a new node
                // has no children, so "a" is never made.
                const auto& s = steps[j];
                if (s.isIndexStep() || s.type.isNull() || (s.isKeyStep() && isVoidMatch (s.matchValue)))
                    return {};
            }

            // Each new node is the parent of the next, so node ends as the deepest one.
            for (size_t j = i; j < steps.size(); ++j)
                node = createChild (node, steps[j]);

            break;
        }

        node = child;
    }

    const auto property = getPropertyName();

    // The property is added to a found node as well as to a new one; an empty step list binds the
    // root itself.
    if (! property.isNull() && ! node.hasProperty (property))
        node.setProperty (property, juce::var(), nullptr);

    return node;
}

juce::ValueTree ValueTreePath::resolveExisting() const
{
    if (! valid || ! root.isValid())
        return {};

    auto node = root;

    for (const auto& step : steps)
    {
        juce::ValueTree child;

        // A creatable miss counts as a failure here too.
        if (findChild (node, step, child) != Found::child)
            return {};

        node = child;
    }

    return node;
}

} // namespace wmk
