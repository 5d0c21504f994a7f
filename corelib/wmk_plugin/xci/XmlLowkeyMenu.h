#pragma once

#include "LabelWM.h"
#include "SmallButtons.h"

#include "wmk_plugin/common/XmlComponentInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{
namespace wmk
{

/** The definition type "lowkey_menu": a drop-down button over a caption that offers
    the options of the definition's "options" node (each child's "option" text and
    "value") and writes the chosen value. Menu item n + 1 is option n; index 0 stands for
    no choice ("None", empty value).

    The menu is shown asynchronously; a result arriving after the component is gone is
    dropped. update() rebuilds the menu and lists from scratch. Message thread only.
*/
class XmlLowkeyMenu : public juce::Button::Listener,
                      public XmlComponentInterface,
                      public juce::Component
{
public:
    explicit XmlLowkeyMenu (const ObjConfig& config);
    ~XmlLowkeyMenu() override;

    juce::Component* getComponent() override   { return this; }
    void update() override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** Fills the menu from the lists (item n + 1 for option n). */
    void buildMenu();

    /** Applies a menu result: 0 does nothing; r writes values[r] and shows texts[r]. */
    void handleMenuResult (int result);

    /** Lowkey equality: void equals the empty text; two values that both read as finite
        numbers compare as numbers; anything else compares as text. Symmetric.
    */
    static bool valuesMatch (const juce::var& a, const juce::var& b);

    const juce::PopupMenu& getMenu() const noexcept        { return menu; }
    const juce::StringArray& getTexts() const noexcept     { return texts; }
    int getSelectedIndex() const noexcept                  { return selectedIndex; }
    TextButtonWithDropDownArrow& getButton() noexcept      { return button; }
    LabelWM& getLabel() noexcept                           { return nameLabel; }

private:
    void onValue (const juce::var& value);

    LabelWM nameLabel;
    TextButtonWithDropDownArrow button { "LowKeyMenuButton" };
    juce::PopupMenu menu;
    juce::StringArray texts;
    juce::Array<juce::var> values;
    int selectedIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XmlLowkeyMenu)
};

} // namespace wmk
} // namespace wmk
