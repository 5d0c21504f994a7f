/*
 * Builds a drop-down from the definition's options and keeps the button text in step with the
 * bound "value". update() fills parallel lists of texts and values, buildMenu() turns entries 1..
 * into menu items with matching ids, a menu result writes the value, and value changes are matched
 * back to an index with valuesMatch().
 */
#include "XmlLowkeyMenu.h"

#include "LookColours.h"

#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/store/value_watchers.h"

#include <cmath>
#include <cstdlib>

namespace wmk
{
namespace wmk
{

namespace
{
    /** A number, or text that is one number from start to end. */
    bool readsAsNumber (const juce::var& v, double& number)
    {
        // Booleans count as numbers, so true matches 1.
        if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
        {
            number = (double) v;
            return std::isfinite (number);
        }

        if (! v.isString())
            return false;

        const auto text = v.toString().trim();

        if (text.isEmpty())
            return false;

        const auto utf8 = text.toStdString();
        char* end = nullptr;
        number = std::strtod (utf8.c_str(), &end);
        // All of the trimmed text must parse, so "1.0" reads as 1 but "1abc" does not. Infinite or
        // NaN results are refused.
        return end == utf8.c_str() + utf8.size() && std::isfinite (number);
    }

    juce::String asText (const juce::var& v)   { return v.isVoid() ? juce::String() : v.toString(); }
}

bool XmlLowkeyMenu::valuesMatch (const juce::var& a, const juce::var& b)
{
    double x = 0, y = 0;

    if (readsAsNumber (a, x) && readsAsNumber (b, y))
        return x == y;

    return asText (a) == asText (b);
}

XmlLowkeyMenu::XmlLowkeyMenu (const ObjConfig& c)
    : XmlComponentInterface (c)
{
    button.setTriggeredOnMouseDown (true);
    button.setClickingTogglesState (false);
    button.addListener (this);

    getDefinition().subscribe ("value", [this] (const juce::var& v) { onValue (v); });
    // values stays empty until update() fills it, so a value delivered before then selects
    // nothing.
    getDefinition().getWatchers().refreshAll();

    addAndMakeVisible (nameLabel);
    addAndMakeVisible (button);
}

XmlLowkeyMenu::~XmlLowkeyMenu()
{
    button.removeListener (this);
}

void XmlLowkeyMenu::update()
{
    auto& d = getDefinition();
    texts.clear();
    values.clear();
    texts.add ("None");
    // Entry 0 has an empty value, which matches both "" and void, but not "0".
    values.add (juce::String());

    const auto options = d.getNode().getChildWithName ("options");

    for (const auto& option : options)
    {
        texts.add (option["option"].toString());
        values.add (option["value"]);
    }

    buildMenu();

    nameLabel.setText (d.getProperty ("name").toString(), juce::dontSendNotification);
    nameLabel.setTooltip (button.getTooltip());
    nameLabel.setFont (juce::Font (12.0f, juce::Font::plain));
    nameLabel.setColour (juce::Label::textColourId, LookColours::label);
    nameLabel.setJustificationType (juce::Justification::centred);
}

void XmlLowkeyMenu::buildMenu()
{
    menu.clear();

    // Starting at 1 keeps "None" out of the menu, and each item id equals its list index.
    for (int i = 1; i < texts.size(); ++i)
        menu.addItem (i, texts[i], true, false);
}

void XmlLowkeyMenu::resized()
{
    const auto w = getWidth(), h = getHeight();
    // The caption takes the bottom 16 px. For example, at height 40 the button gets 0..24, and
    // below 16 it gets no height.
    button.setBounds (0, 0, w, juce::jmax (0, h - 16));
    nameLabel.setBounds (0, h - 16, w, 16);
}

void XmlLowkeyMenu::buttonClicked (juce::Button*)
{
    buildMenu();
    // The menu stays open after this call returns, so the callback checks that the component still
    // exists.
    juce::Component::SafePointer<XmlLowkeyMenu> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleMenuResult (result);
                        });
}

void XmlLowkeyMenu::handleMenuResult (int result)
{
    // 0 is a dismissed menu, and ids outside the lists are ignored.
    if (result <= 0 || result >= values.size())
        return;

    getDefinition().setValue ("value", values[result]);
    button.setButtonText (texts[result]);
    button.repaint();
}

void XmlLowkeyMenu::onValue (const juce::var& value)
{
    const auto show = (bool) getDefinition().getProperty ("display_value");

    // Every match is visited, so with duplicate values the last one wins. With no match, nothing
    // changes.
    for (int i = 0; i < values.size(); ++i)
    {
        if (! valuesMatch (values[i], value))
            continue;

        selectedIndex = i;

        if (show)
            button.setButtonText (texts[i]);

        button.repaint();
    }
}

} // namespace wmk
} // namespace wmk
