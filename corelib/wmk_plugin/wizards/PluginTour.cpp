/*
 * Plays a guided tour over the editor, read as a list of steps from the configuration store and
 * started by "notify/play_tour". A step outlines a component found by its ID and puts a text box
 * beside it, shows text over the whole editor, or reveals or hides a component and moves on.
 * showNextStep() is the single walker: start(), clicks and the arrow keys only set index and
 * direction before calling it, and it ends the tour when the steps run out. A 50 ms timer fades
 * each step in; ending sends "notify/tour_ended" and counts up RunTourOnOpen.
 */
#include "wmk_plugin/wizards/PluginTour.h"

#include "wmk_core/utils/error_reporter.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/ui_definition.h"
#include "wmk_plugin/xci/LookAndFeelWM.h"

namespace wmk
{

namespace
{
    const juce::String tourSource ("corelib/wmk_plugin/wizards/tour");
    constexpr int boxWidth = 240, boxHeight = 170;

    int actionFor (const juce::String& name)
    {
        if (name == "describe")          return TourItem::describe;
        if (name == "reveal")            return TourItem::reveal;
        if (name == "hide")              return TourItem::hide;
        if (name == "full_screen_text")  return TourItem::fullScreenText;
        return TourItem::unknown;
    }

    /** Direct children first, then depth first in each child, in child order. */
    juce::Component* findById (juce::Component& parent, const juce::String& id, const juce::Component* skip)
    {
        for (auto* child : parent.getChildren())
            if (child != skip && child->getComponentID() == id)
                return child;

        for (auto* child : parent.getChildren())
            if (child != skip)
                if (auto* found = findById (*child, id, skip))
                    return found;

        return nullptr;
    }

    juce::String withLineBreaks (const juce::String& text)
    {
        // Tour texts mark line breaks with "/".
        return text.replaceCharacter ('/', '\n');
    }
}

bool TourItem::isShowable() const
{
    // Unknown actions are never showable, so the walk skips them.
    switch (action)
    {
        case describe:
        case reveal:
        case hide:            return target != nullptr;
        case fullScreenText:  return true;
        default:              return false;
    }
}

//==============================================================================
PluginTour::PluginTour (const ObjConfig& c, juce::Component& editor)
    : config (c), handlers (*c.router)
{
    setWantsKeyboardFocus (true);
    setVisible (false);
    addChildComponent (endButton);

    // Targets not found now are looked up again by findLostTarget() when their step comes up.
    loadItems (editor);

    handlers.addHandler ("notify/play_tour", "Play the tour now", [this] (const Msg&) { start(); });
}

PluginTour::~PluginTour()
{
    stopTimer();
    endButton.removeListener (this);
}

void PluginTour::addDescribeItem (juce::ValueTree tour, const juce::String& componentId,
                                  const juce::String& heading, const juce::String& text)
{
    // Uses the property names loadItems() reads, without undo; the tree passed in is a shared
    // handle, so the item lands in the caller's tree.
    juce::ValueTree item ("item");
    item.setProperty ("action", "describe", nullptr);
    item.setProperty ("component_id", componentId, nullptr);
    item.setProperty ("heading", heading, nullptr);
    item.setProperty ("text", text, nullptr);
    tour.appendChild (item, nullptr);
}

void PluginTour::addFullScreenItem (juce::ValueTree tour, const juce::String& heading, const juce::String& text)
{
    juce::ValueTree item ("item");
    item.setProperty ("action", "full_screen_text", nullptr);
    item.setProperty ("heading", heading, nullptr);
    item.setProperty ("text", text, nullptr);
    tour.appendChild (item, nullptr);
}

void PluginTour::loadItems (juce::Component& editor)
{
    // Cleared first, so a failed load leaves no steps and a started tour ends at once.
    items.clear();

    if (config.store == nullptr)
    {
        reportError (0, "25", tourSource, "No tour.", {});
        return;
    }

    auto tour = UiDefinition::getTourDefinition (*config.store);

    for (int i = 0; i < tour.getNumChildren(); ++i)
    {
        auto node = tour.getChild (i);
        const auto actionName = node["action"].toString();

        TourItem item;
        item.action = actionFor (actionName);
        item.heading = node["heading"].toString();
        item.text = node["text"].toString();

        // An unknown action is reported but still takes its place in the list.
        if (item.action == TourItem::unknown)
            reportError (2, "68", tourSource, "Tour configuration error: unknown action: %s", actionName);
        else if (item.action != TourItem::fullScreenText)
        {
            item.componentId = node["component_id"].toString();
            // An ID that is not found leaves target null, and the step is skipped unless a later
            // search finds it.
            item.target = findById (editor, item.componentId, this);
        }

        items.push_back (std::move (item));
    }
}

//==============================================================================
void PluginTour::start()
{
    config.router->getRouter().sendMessage ("notify/tour_started");

    // Covers the whole parent, so a click anywhere on it reaches mouseUp().
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());

    endButton.setButtonText ("END TOUR");
    endButton.setBounds (0, getHeight() - 15, 60, 18);
    // Removing before adding keeps a single registration when the tour is started again.
    endButton.removeListener (this);
    endButton.addListener (this);
    endButton.setVisible (true);
    setVisible (true);
    toFront (false);
    // -1 because showNextStep() increments before use, so the first step tried is 0.
    index = -1;
    goingBack = false;

    // Focus is taken only when on screen, so the arrow keys reach keyPressed().
    if (isShowing())
        grabKeyboardFocus();

    showNextStep();
}

bool PluginTour::showNextStep()
{
    ++index;

    // Which way to skip unshowable steps; after a reveal or hide it is always forward.
    bool backwards = goingBack;

    for (;;)
    {
        if (index < 0)
            index = 0;

        if (index >= (int) items.size())
        {
            endTour();
            return false;
        }

        auto& item = items[(size_t) index];
        findLostTarget (item);

        if (! item.isShowable())
        {
            // Example going back from step 3 with steps 0 to 2 unshowable: 2, 1 and 0 are tried,
            // then at 0 the walk turns forward and stops at 3 again.
            if (backwards && index > 0)
            {
                --index;
            }
            else
            {
                backwards = false;
                ++index;
            }
            continue;
        }

        switch (item.action)
        {
            case TourItem::describe:
            {
                placeCallout();
                message.clear();
                message.append (item.heading, getLookFont (7.0f), juce::Colours::white);
                message.append ("\n\n", getLookFont (7.0f), juce::Colours::white);
                message.append (withLineBreaks (item.text), getLookFont (5.0f), juce::Colour (0xffd3d3d3));
                // Coming back starts at 0.5, so box and text, drawn from 0.7, show after two 50 ms
                // ticks instead of six.
                opacity = goingBack ? 0.5f : 0.0f;
                calloutMode = true;
                startTimer (50);
                repaint();
                return true;
            }

            case TourItem::reveal:
            case TourItem::hide:
            {
                // Going back never stops on this step: the walk comes straight forward
                // over it again, so the target ends in the step's own state.
                const bool show = item.action == TourItem::reveal;
                // Example, steps 0 describe, 1 reveal, 2 describe: left at step 2 lands on 1,
                // shows the component and returns to step 2.
                item.target->setVisible (show);
                backwards = false;
                ++index;
                continue;
            }

            case TourItem::fullScreenText:
            default:
            {
                box = fullScreenBox();
                // 0.95 already shows the text; the next tick sets 1 and stops the timer.
                opacity = 0.95f;
                message.clear();
                message.append ("\n\n" + item.heading, getLookFont (12.0f).boldened(), juce::Colours::white);
                message.append ("\n\n", getLookFont (12.0f), juce::Colours::white);
                message.append (withLineBreaks (item.text), getLookFont (6.0f), juce::Colour (0xffd3d3d3));
                calloutMode = false;
                startTimer (50);
                repaint();
                return true;
            }
        }
    }
}

void PluginTour::findLostTarget (TourItem& item)
{
    // A step is searched each time it comes up until found; unknown items carry no ID and are
    // skipped.
    if (item.target != nullptr || item.componentId.isEmpty() || item.action == TourItem::fullScreenText)
        return;

    if (auto* editor = getParentComponent())
        item.target = findById (*editor, item.componentId, this);
}

void PluginTour::endTour()
{
    setVisible (false);
    stopTimer();
    // -1 makes resized() leave the box alone while hidden.
    index = -1;
    finish();
}

void PluginTour::finish()
{
    auto& router = config.router->getRouter();
    const int endedId = router.getIdFor ("notify/tour_ended");

    // Sent only when some handler is registered for it.
    if (router.hasHandlers (endedId))
        router.send ({ endedId, {} });

    if (config.store != nullptr)
    {
        auto settings = config.store->getConfig().getConfigNode();
        // A missing value reads as 0, so the first ended tour stores 1; both the last step and END
        // TOUR count.
        settings.setProperty ("RunTourOnOpen", (int) settings["RunTourOnOpen"] + 1, nullptr);
    }
}

//==============================================================================
void PluginTour::buttonClicked (juce::Button*)
{
    goingBack = false;
    endTour();
}

void PluginTour::mouseUp (const juce::MouseEvent&)
{
    showNextStep();
}

bool PluginTour::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::leftKey)
    {
        // Two back because showNextStep() adds one: from step 3 index becomes 1 and step 2 is
        // tried; from step 0 the floor of -1 keeps step 0.
        index = juce::jmax (index - 2, -1);
        goingBack = true;
        showNextStep();
        return true;
    }

    if (key == juce::KeyPress::rightKey)
    {
        goingBack = false;
        showNextStep();
        return true;
    }

    // Other keys are left for other components.
    return false;
}

void PluginTour::resized()
{
    endButton.setBounds (0, getHeight() - 15, 60, 18);

    // Nothing to place before the first step or after the end.
    if (index < 0 || index >= (int) items.size())
        return;

    const auto& item = items[(size_t) index];

    if (item.action == TourItem::fullScreenText)
        box = fullScreenBox();
    else if (item.action == TourItem::describe && item.isShowable())
        placeCallout();
}

void PluginTour::timerCallback()
{
    // From 0 in steps of 0.12 the value reaches 0.96 on the eighth tick and is set to 1 on the
    // ninth, about 450 ms.
    if (opacity < 0.9f)
    {
        opacity += 0.12f;
    }
    else
    {
        // Faded in: nothing changes until the next step starts the timer again.
        opacity = 1.0f;
        stopTimer();
    }

    repaint();
}

juce::Rectangle<float> PluginTour::fullScreenBox() const
{
    // 10 pixels of margin on each side; below 20 pixels the size is 0.
    return juce::Rectangle<int> (10, 10, juce::jmax (getWidth() - 20, 0), juce::jmax (getHeight() - 20, 0)).toFloat();
}

//==============================================================================
PluginTour::Callout PluginTour::placeCallout (int W, int H, juce::Rectangle<int> target)
{
    // Example, 800 by 600 tour, target (100, 50, 80, 20): highlight (98, 48, 84, 24), centre in
    // the upper left, 528 pixels free below, so the box goes below at (98, 82), 240 by 170.
    Callout result;
    const auto hl = target.expanded (2);
    result.highlight = hl;

    const auto centre = target.getCentre();
    const bool upperHalf = centre.y < H / 2;
    const bool leftHalf = centre.x < W / 2;
    // Room between the highlight and the far edge: below for a target in the upper half, above
    // otherwise.
    const int freeSpace = upperHalf ? H - hl.getBottom() : hl.getY();

    int x, y;

    // 190 covers the box height, the 10-pixel gap and 10 more; with less room the box goes beside
    // the target, 10 pixels right or 260 left (box width plus 20), and moves up to end inside the
    // height.
    if (freeSpace <= 190)
    {
        x = leftHalf ? hl.getRight() + 10 : hl.getX() - 260;
        y = hl.getY();
        y -= juce::jmax (0, y + boxHeight - H);
    }
    else
    {
        // Above or below, aligned with the highlight's left edge and moved left to end inside the
        // width.
        y = upperHalf ? hl.getBottom() + 10 : hl.getY() - 190;
        x = hl.getX();
        x -= juce::jmax (0, x + boxWidth - W);
    }

    // Keep a 2-pixel margin inside the tour.
    const bool tooSmall = W < 5 || H < 5;
    const int innerW = tooSmall ? 0 : W - 4;
    const int innerH = tooSmall ? 0 : H - 4;

    // x ends within 2 to innerW - 240 + 2; on a tour narrower than the box it is pinned to 2 and
    // the box shrinks to innerW.
    x = x < 2 ? 2 : juce::jmin (x, juce::jmax (innerW - boxWidth, 0) + 2);
    y = y < 2 ? 2 : juce::jmin (y, juce::jmax (innerH - boxHeight, 0) + 2);

    result.box = juce::Rectangle<int> (x, y, juce::jmin (innerW, boxWidth), juce::jmin (innerH, boxHeight)).toFloat();
    return result;
}

void PluginTour::placeCallout()
{
    const auto& item = items[(size_t) index];

    if (item.target == nullptr)
        return;

    // The target's bounds are converted from its parent's space into the tour's.
    const auto targetBounds = getLocalArea (item.target->getParentComponent(), item.target->getBounds());
    const auto callout = placeCallout (getWidth(), getHeight(), targetBounds);
    highlight = callout.highlight;
    box = callout.box;
}

void PluginTour::paint (juce::Graphics& g)
{
    // The outline strengthens with the fade and shows from the first tick, while the box waits for
    // 0.7.
    const auto colour = juce::Colour (0xffffff00).withAlpha (opacity).withSaturation (opacity);

    if (calloutMode)
    {
        g.setColour (colour);
        g.drawRect (highlight, 3);
    }

    if (opacity < 0.7f)
        return;

    // As opaque as the step has faded in: the editor under the text would run into it.
    g.setColour (juce::Colours::black.withAlpha (opacity));
    g.fillRect (box);

    // 8 pixels of padding; a box under 16 pixels in either direction gets no text.
    const auto textArea = box.reduced (8.0f);

    if (! textArea.isEmpty())
        message.draw (g, textArea);
}

} // namespace wmk
