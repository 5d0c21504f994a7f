#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/ObjConfig.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace wmk
{

/** One step of the guided tour, parsed from an "item" node of the tour list. */
struct TourItem
{
    enum Action { unknown = -1, describe = 0, reveal = 1, hide = 2, fullScreenText = 3 };

    int action = unknown;
    juce::String heading;
    juce::String text;
    juce::String componentId;
    juce::Component::SafePointer<juce::Component> target;   // null for full-screen text

    /** Whether the step can be shown now: a known action, and a live target if it needs one. */
    bool isShowable() const;
};

//==============================================================================
/** Walks a new user through the editor: it covers the editor, outlines one component
    at a time with a text box beside it or shows a full-screen text, and reveals or
    hides components as steps. The steps come from the store's "tour" list.

    A step whose target has gone since the tour was loaded looks for its component id
    again when it is reached, so a view that was replaced is still shown. Steps whose
    target cannot be found, and steps with an unknown action, are skipped in the
    direction of travel. The editor subscribes to "notify/tour_ended"
    before calling start(): an empty tour ends inside it. Message thread only.
*/
class PluginTour : public juce::Component,
                   public juce::Button::Listener,
                   public juce::Timer
{
public:
    PluginTour (const ObjConfig& config, juce::Component& editor);
    ~PluginTour() override;

    //==============================================================================
    /** Appends a "describe" step to a tour list. */
    static void addDescribeItem (juce::ValueTree tour, const juce::String& componentId,
                                 const juce::String& heading, const juce::String& text);

    /** Appends a "full_screen_text" step to a tour list. */
    static void addFullScreenItem (juce::ValueTree tour, const juce::String& heading, const juce::String& text);

    struct Callout
    {
        juce::Rectangle<int> highlight;
        juce::Rectangle<float> box;
    };

    /** Where the outline and the text box go for a target, in a tour of W x H. */
    static Callout placeCallout (int width, int height, juce::Rectangle<int> targetBounds);

    //==============================================================================
    void loadItems (juce::Component& editor);
    void start();
    bool showNextStep();
    void finish();

    void buttonClicked (juce::Button*) override;
    void mouseUp (const juce::MouseEvent&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;

    //==============================================================================
    const std::vector<TourItem>& getItems() const noexcept     { return items; }
    int getIndex() const noexcept                              { return index; }
    bool isCalloutMode() const noexcept                        { return calloutMode; }
    float getOpacity() const noexcept                          { return opacity; }
    juce::Rectangle<int> getHighlight() const noexcept         { return highlight; }
    juce::Rectangle<float> getBox() const noexcept             { return box; }
    const juce::AttributedString& getMessage() const noexcept  { return message; }
    juce::TextButton& getEndButton() noexcept                  { return endButton; }

private:
    void endTour();
    void findLostTarget (TourItem&);
    void placeCallout();
    juce::Rectangle<float> fullScreenBox() const;

    ObjConfig config;
    std::vector<TourItem> items;
    int index = -1;
    bool calloutMode = false;
    juce::Rectangle<int> highlight;
    juce::Rectangle<float> box;
    juce::AttributedString message;
    float opacity = 0.0f;
    juce::TextButton endButton { "End Tour" };
    AutoMessageHandler<MessageRouterProxy> handlers;
    bool goingBack = false;

    JUCE_DECLARE_NON_COPYABLE (PluginTour)
};

} // namespace wmk
