/*
 * Builds and drives a slider from its definition. The constructor declares attributes, makes a
 * default knob and subscribes to value, colour and enable; update() replaces the widget with a
 * knob, fader or compact slider, rebuilds the label, label background and range, then adds a
 * modulation ring for each bound source. User moves go out through sliderValueChanged into the
 * definition, bracketed by host gestures on the bound parameter, while stored values come in
 * through onValue without notification. Router notices show ring labels, highlight rings and
 * record a dragged source, which a click on a ring label then applies.
 */
#include "XmlSliderWM.h"

#include "CompactSlider.h"
#include "Fader.h"
#include "Knob.h"
#include "LookAndFeelWM.h"
#include "LookColours.h"
#include "ModulationSources.h"

#include "wmk_core/utils/error_reporter.h"
#include "wmk_core/utils/plugin_logs.h"
#include "wmk_plugin/interthread/parameters.h"
#include "wmk_plugin/processor/WembrikProcessor.h"
#include "wmk_plugin/store/ui_definition.h"

#include <cmath>

namespace wmk
{
namespace wmk
{

namespace
{
    // Source name given to reportError when a slider's range is replaced.
    const char* const sliderSource = "corelib/wmk_plugin/xci/XmlSliderWM";

    juce::Colour namedColour (const juce::String& name, juce::Colour fallback)
    {
        // Surrounding spaces are trimmed before lookup; an unknown name yields the fallback.
        return juce::Colours::findColourForName (name.trim(), fallback);
    }
}

XmlSliderWM::XmlSliderWM (const ObjConfig& c)
    : XmlComponentInterface (c)
{
    auto& d = getDefinition();
    d.declareAttribute ("style", "knob", "Set the style, compact, fader or knob");
    d.declareAttribute ("textboxright", false, {});
    d.declareAttribute ("decimalplaces", 2, {});
    d.declareAttribute ("acceptsnotevalues", false, "Accept D2, E3 etc as text input.");
    d.declareAttribute ("graphic", 0, "Image reference number");
    d.declareAttribute ("units", juce::String(), "Units, e.g.Hz");
    d.declareAttribute ("midpoint", false, "Whether the slider has top as zero");
    d.declareAttribute ("db", false, {});
    d.declareAttribute ("percentage", false, "Display as percentages");
    d.declareAttribute ("popup_textbox", false, "Whether the value should appear only when the knob is being moved.");
    d.declareAttribute ("integer", false, "Only allow integer values");
    d.declareAttribute ("grip", 0.0, "The amount of grip around the knob, if any.");

    // A knob exists from construction, so onValue, setEnabledLook and resized have a widget before
    // the first update().
    widget = std::make_unique<Knob>();

    d.subscribe ("value", [this] (const juce::var& v) { onValue (v); });
    d.subscribe ("colour", [] (const juce::var&) {});   // applied by update
    d.subscribe ("enable", [this] (const juce::var& v) { setEnabledLook ((bool) v); });

    // Without a router no modulation notices arrive, so ring labels are never shown.
    if (config.router != nullptr)
    {
        subscriptions = std::make_unique<AutoMessageHandler<MessageRouterProxy>> (*config.router);
        subscriptions->addHandler ("notify/modchan", "Modulation Channel Handler",
                                   [this] (const Msg& m) { handleModulationNotice (m.payload.toString()); });
    }
}

XmlSliderWM::~XmlSliderWM()
{
    // Subscriptions go first so no notice reaches half-destroyed rings, rings go before the widget
    // they point at, and the widget's label pointer is cleared before the label goes.
    subscriptions.reset();
    removeRings();
    labelBackground.reset();

    if (widget != nullptr)
        widget->nameLabel = nullptr;

    nameLabel.reset();
    widget.reset();
}

SliderModulationRing* XmlSliderWM::getRing (int index) const noexcept
{
    // Any index outside 0 to numRings - 1 gives null, as does a slot with no ring built.
    return juce::isPositiveAndBelow (index, numRings) ? rings[(size_t) index].get() : nullptr;
}

ModRingLabel* XmlSliderWM::getRingLabel (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numRings) ? ringLabels[(size_t) index].get() : nullptr;
}

void XmlSliderWM::removeRings()
{
    // Each ring and its label are created and destroyed together, so they are both present or both
    // absent.
    for (size_t i = 0; i < (size_t) numRings; ++i)
    {
        ringLabels[i].reset();
        rings[i].reset();
    }
}

//==============================================================================
void XmlSliderWM::update()
{
    auto& d = getDefinition();
    const auto style = d.getProperty ("style").toString();

    // The rings point at the widget, so they go first.
    removeRings();

    std::unique_ptr<SliderBase> next;

    // Any style other than compact or fader, including an empty one, gives a knob.
    if (style == "compact")
    {
        next = std::make_unique<CompactSlider>();
    }
    else if (style == "fader")
    {
        next = std::make_unique<Fader>();
    }
    else
    {
        auto knob = std::make_unique<Knob>();

        if ((double) d.getProperty ("grip") > 0.0)
            knob->style.grip = true;

        const auto colour = d.getProperty ("colour");

        // A string colour turns the ring on in that colour, red for an unknown name; otherwise the
        // fill falls back to the knob's own ring colour.
        if (colour.isString())
        {
            const auto c = namedColour (colour.toString(), juce::Colours::red);
            knob->style.ringColour = c;
            knob->style.showRing = true;
            knob->setColour (juce::Slider::rotarySliderFillColourId, c);
        }
        else
        {
            knob->setColour (juce::Slider::rotarySliderFillColourId, knob->style.ringColour);
        }

        next = std::move (knob);
    }

    // Cleared before the assignment below destroys the old widget, whose destructor also takes it
    // out of this component.
    if (widget != nullptr)
        widget->nameLabel = nullptr;

    widget = std::move (next);
    addAndMakeVisible (*widget);
    widget->addListener (this);

    widget->units = d.getProperty ("units").toString();
    widget->midpoint = (bool) d.getProperty ("midpoint") ? 1 : 0;

    const auto invert = (int) d.getProperty ("invertlabel");

    // Below 1 removes the background; otherwise value bit 2 and bit 1 become the second and third
    // constructor arguments, so 3 passes true, true and 1 passes false, true.
    if (invert < 1)
        labelBackground.reset();
    else
        labelBackground = std::make_unique<LabelBackground> (juce::Colour (0xfff4a460).withMultipliedBrightness (0.2f),
                                                             (invert & 2) != 0, (invert & 1) != 0);

    widget->percentage = (bool) d.getProperty ("percentage");
    widget->decibels = (bool) d.getProperty ("db");
    widget->acceptsNoteValues = (bool) d.getProperty ("acceptsnotevalues");
    widget->decimalPlaces = (int) d.getProperty ("decimalplaces");

    // textBoxHeight becomes 14 only in the visible-text-box branch; the other two keep the
    // previous value, 0 before any such update, which resized() subtracts from the ring height.
    if ((bool) d.getProperty ("popup_textbox"))
    {
        widget->setTextBoxStyle (juce::Slider::NoTextBox, false, 50, textBoxHeight);
        widget->setValueBubbleEnabled (true);
    }
    else if (style == "compact")
    {
        widget->setTextBoxStyle (juce::Slider::NoTextBox, false, 50, textBoxHeight);
    }
    else
    {
        textBoxHeight = 14;
        widget->setTextBoxStyle ((bool) d.getProperty ("textboxright") ? juce::Slider::TextBoxLeft
                                                                        : juce::Slider::TextBoxAbove,
                                 false, 50, 14);
        widget->setValueBubbleEnabled (false);
    }

    // An interval of 1 snaps to whole numbers; 0 leaves the slider continuous.
    const auto interval = (bool) d.getProperty ("integer") ? 1.0 : 0.0;

    if (! (bool) d.getProperty ("nolabel"))
    {
        const auto name = d.getProperty ("name").toString();
        nameLabel = std::make_unique<LabelWM> (name, name);
        nameLabel->setTooltip (widget->getTooltip());

        auto font = LookAndFeelWM::getBoldFont();

        // Compact sliders use a bold font one unit shorter.
        if ((bool) d.getProperty ("compact"))
            font.setHeight (font.getHeight() - 1.0f);

        nameLabel->setFont (font);
        nameLabel->setColour (juce::Label::textColourId, LookColours::label);
        nameLabel->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*nameLabel);
    }

    widget->nameLabel = nameLabel.get();

    // Behind the label, so its text stays readable; placed by resized().
    if (labelBackground != nullptr)
    {
        // Inserting at the label's child index puts the background directly behind the label.
        if (nameLabel != nullptr)
            addChildComponent (*labelBackground, getIndexOfChildComponent (nameLabel.get()));
        else
            addChildComponent (*labelBackground);

        labelBackground->setVisible (true);
    }

    // A slider bound to a plain tree value has no range: it gets 0..1 rather than an
    // empty range that would turn every position into NaN.
    const auto valueNode = d.getAttribute ("value");
    auto minimum = (double) valueNode.getProperty ("min", 0.0);
    auto maximum = (double) valueNode.getProperty ("max", 0.0);

    // Example: min 5 and max 5 fail maximum > minimum, as would a missing, infinite or NaN bound,
    // and the slider falls back to 0..1 with an error report.
    if (! valueNode.hasProperty ("min") || ! valueNode.hasProperty ("max") || ! (maximum > minimum)
        || ! std::isfinite (minimum) || ! std::isfinite (maximum))
    {
        reportError (0, "1", sliderSource, "Slider %s has no usable range; using 0 to 1", d.getName());
        minimum = 0.0;
        maximum = 1.0;
    }

    widget->setRange (minimum, maximum, interval);
    // A double-click, or a single click with alt held, returns to defaultvalue, or to the minimum
    // when none is stored.
    widget->setDoubleClickReturnValue (true, (double) valueNode.getProperty ("defaultvalue", minimum),
                                       juce::ModifierKeys::altModifier);
    widget->setSkewFactor (usableSkew ((float) (double) valueNode.getProperty ("skew", 1.0)), false);
    widget->showZeroAsOff = (bool) d.getProperty ("show_zero_as_off");

    // Runs last so the rings wrap the widget just built.
    setupModulationRings();
}

//==============================================================================
void XmlSliderWM::setupModulationRings()
{
    auto& d = getDefinition();

    // Only indexes with a bound modulation source get a ring; the others stay empty after
    // removeRings().
    for (int k = 0; k < numRings; ++k)
    {
        if (! d.isBound (UiDefinition::modSourceName (k)))
            continue;

        addModulationRing (k);

        // Watchers are added once per index and look the ring up when they fire, so they keep
        // working after update() replaces the ring and do nothing while it is absent.
        if (ringWatched[(size_t) k])
            continue;

        ringWatched[(size_t) k] = true;

        d.subscribe (UiDefinition::modAmountName (k), [this, k] (const juce::var& v)
        {
            if (auto* ring = getRing (k))
                ring->setValue ((double) v, juce::dontSendNotification);
        });

        d.subscribe (UiDefinition::modSourceName (k), [this, k] (const juce::var& v)
        {
            setRingSource (k, v.toString());
        });
    }

    // New rings and labels are placed at once rather than on the next size change.
    resized();
}

void XmlSliderWM::addModulationRing (int index)
{
    auto label = std::make_unique<ModRingLabel> (config.router);
    label->addListener (this);

    auto ring = std::make_unique<SliderModulationRing> (widget.get());
    ring->addListener (this);
    // side is 1 for the first ring and 2 for the second; amounts run from -1 to 1 with no step.
    ring->side = index + 1;
    ring->setRange (-1.0, 1.0, 0.0);

    addAndMakeVisible (*ring);
    // The label starts hidden; an 's' notice shows it.
    addChildComponent (*label);

    rings[(size_t) index] = std::move (ring);
    ringLabels[(size_t) index] = std::move (label);
}

void XmlSliderWM::setRingSource (int index, const juce::String& source)
{
    auto* ring = getRing (index);
    auto* label = getRingLabel (index);

    // Nothing happens when the index has no ring, such as a source stored before the ring was
    // built.
    if (ring == nullptr || label == nullptr)
        return;

    // An empty source (the stored form of a cleared ring) looks the same as "CLEAR".
    if (source.isNotEmpty() && source != "CLEAR")
    {
        const auto colour = ModulationSourceColours::get (source);
        ring->sourceName = source;
        ring->ringColour = colour;
        label->colour = colour;
        label->text = source;
    }
    else
    {
        ring->sourceName = {};
        label->text = {};
        label->colour = LookColours::label;
    }

    ring->repaint();
    label->repaint();
}

void XmlSliderWM::handleModulationNotice (const juce::String& text)
{
    // Sliders with no ring ignore every notice, as do empty texts.
    const bool anyRing = getRing (0) != nullptr || getRing (1) != nullptr;

    if (! anyRing || text.isEmpty())
        return;

    // The first character picks the action and the rest is its argument: c hides the ring labels,
    // d clears all highlights, h lights rings whose source equals the argument ("hX" lights rings
    // fed by X), s records the dragged source and shows the labels on top.
    const auto rest = text.substring (1);

    switch (text[0])
    {
        case 'c':
            for (auto& l : ringLabels)
                if (l != nullptr)
                    l->setVisible (false);
            break;

        case 'd':
            for (auto& r : rings)
                if (r != nullptr)
                    r->highlighted = false;
            break;

        case 'h':
            for (auto& r : rings)
                if (r != nullptr && r->sourceName == rest)
                    r->highlighted = true;
            break;

        case 's':
            draggedSource = rest;

            for (auto& l : ringLabels)
            {
                if (l != nullptr)
                {
                    l->setVisible (true);
                    l->toFront (false);
                }
            }
            break;

        default:
            break;
    }

    // Repainting this component also redraws the rings and labels inside it.
    repaint();
}

void XmlSliderWM::buttonClicked (juce::Button* button)
{
    // Clicks from buttons other than ring labels are ignored.
    for (int i = 0; i < numRings; ++i)
    {
        if (button != getRingLabel (i))
            continue;

        auto& d = getDefinition();
        setRingSource (i, draggedSource);
        // CLEAR is stored as an empty string, which setRingSource reads the same way; the
        // destination is notified only after the source is written.
        d.setValue (UiDefinition::modSourceName (i), draggedSource == "CLEAR" ? juce::String() : draggedSource);
        d.notifyListeners (UiDefinition::modDestinationName (i));
        return;
    }
}

//==============================================================================
void XmlSliderWM::resized()
{
    if (widget == nullptr)
        return;

    const auto w = getWidth(), h = getHeight();
    // The bottom 15 pixels are reserved for the label row; small heights clamp the widget area to
    // 0.
    const auto area = juce::Rectangle<int> (0, 0, w, juce::jmax (0, h - 15));
    auto* knob = dynamic_cast<Knob*> (widget.get());

    if (knob != nullptr)
    {
        // Example: w 60 and h 90 give an area 75 tall; the knob is 60 wide at x 0 and 75 tall, and
        // the label row sits at y 78.
        const auto side = juce::jmin (w, area.getHeight());
        widget->setBounds (w / 2 - side / 2, 0, side, area.getHeight());
    }
    else
    {
        widget->setBounds (area);
    }

    const juce::Rectangle<int> labelRow (0, h - 12, w, 12);

    if (nameLabel != nullptr)
        nameLabel->setBounds (labelRow);

    if (labelBackground != nullptr)
        labelBackground->setBounds (labelRow);

    // Rings are placed only around a knob.
    if (knob == nullptr)
        return;

    int n = 0;

    for (auto& r : rings)
        if (r != nullptr)
            ++n;

    if (n == 0)
        return;

    const auto kb = widget->getBounds();
    // Ring labels sit 10 pixels above the knob's centre: a 75-pixel knob at y 0 gives y 27.
    const auto labelY = kb.getY() + kb.getHeight() / 2 - 10;
    int position = 0;

    for (int i = 0; i < numRings; ++i)
    {
        auto* ring = getRing (i);
        auto* label = getRingLabel (i);

        if (ring == nullptr)
            continue;

        // Each ring covers the knob minus the text box: textBoxHeight 14 on a 75-pixel knob gives
        // 61.
        ring->setBounds (kb.withHeight (juce::jmax (0, kb.getHeight() - textBoxHeight)));

        // A single ring's label spans the knob; with two, the first takes the left half and the
        // second the right half of the full width.
        if (n == 1)
            label->setBounds (kb.getX() + 2, labelY, kb.getWidth() - 2, 20);
        else if (position == 0)
            label->setBounds (kb.getX() + 2, labelY, w / 2 - 2, 20);
        else
            label->setBounds (w / 2 + 2, labelY, w / 2 - 4, 20);

        ++position;
    }

    // The knob is inset 3 pixels per ring, 3 for one and 6 for two, leaving room for the rings.
    knob->style.inset = 3.0f * (float) n;
    knob->repaint();
}

//==============================================================================
void XmlSliderWM::onValue (const juce::var& value)
{
    if (widget == nullptr || value.isVoid())
        return;

    // A string with any character outside digits, minus, point and space goes through the widget's
    // text parser, so a note name such as D2 can be set; a numeric string falls through to the
    // cast below.
    if (value.isString() && ! value.toString().containsOnly ("01234567890-. "))
    {
        // Sent without notification so a stored value never reaches sliderValueChanged and is not
        // written back.
        widget->setValue (widget->getValueFromText (value.toString()), juce::dontSendNotification);
        return;
    }

    const auto number = (double) value;

    if (std::isfinite (number))
    {
        widget->setValue (number, juce::dontSendNotification);
        return;
    }

    // An infinite value may clamp on an unlabelled slider; NaN never reaches it.
    if (widget->nameLabel == nullptr && ! std::isnan (number))
    {
        widget->setValue (number, juce::dontSendNotification);
        return;
    }

    // NaN, and infinity on a labelled slider, leave the widget unchanged and are only logged, with
    // the label text when there is a label.
    if (auto* logs = PluginLogs::getInstance())
        logs->write ("void XmlSliderWM::onValue (const juce::var&)",
                     " DEBUG: unusual value for slider "
                         + (widget->nameLabel != nullptr ? widget->nameLabel->getText() : juce::String()));
}

void XmlSliderWM::setEnabledLook (bool shouldLookEnabled)
{
    if (widget == nullptr)
        return;

    // Alpha doubles as the state, so repeated calls with the same flag do nothing.
    if (shouldLookEnabled && widget->getAlpha() != 1.0f)
    {
        widget->setAlpha (1.0f);

        if (nameLabel != nullptr)
            nameLabel->setDimmed (false);
    }
    else if (! shouldLookEnabled && widget->getAlpha() == 1.0f)
    {
        widget->setAlpha (0.5f);

        if (nameLabel != nullptr)
            nameLabel->setDimmed (true);
    }
}

//==============================================================================
void XmlSliderWM::sliderValueChanged (juce::Slider* slider)
{
    // Values pass through float before being stored, so 0.1 is written as 0.100000001490116.
    const auto asNumber = [] (double v) { return juce::var ((double) (float) v); };

    if (slider == widget.get())
    {
        getDefinition().setValue ("value", asNumber (slider->getValue()));
        return;
    }

    // A ring's move writes the modulation amount for that ring's index.
    for (int i = 0; i < numRings; ++i)
        if (slider == getRing (i))
            getDefinition().setValue (UiDefinition::modAmountName (i), asNumber (slider->getValue()));
}

int XmlSliderWM::gestureIndexFor (juce::Slider* slider) const
{
    // A ring moves its amount, not the knob's parameter: it gestures only on the
    // parameter its amount is bound to, if any.
    for (int i = 0; i < numRings; ++i)
        if (slider == getRing (i))
            return definition->getParamIndex (UiDefinition::modAmountName (i));

    // -1 means no gesture, for a slider that is neither the widget nor a ring.
    return slider == widget.get() ? definition->getParamIndex ("value") : -1;
}

void XmlSliderWM::sliderDragStarted (juce::Slider* slider)
{
    const auto index = gestureIndexFor (slider);

    // Start and end use the same lookup, so a gesture begun on a parameter is ended on it unless
    // the binding changes mid-drag.
    if (index != -1 && config.processor != nullptr)
        config.processor->getParameterNotifier().beginGesture (index);
}

void XmlSliderWM::sliderDragEnded (juce::Slider* slider)
{
    const auto index = gestureIndexFor (slider);

    if (index != -1 && config.processor != nullptr)
        config.processor->getParameterNotifier().endGesture (index);
}

} // namespace wmk
} // namespace wmk
