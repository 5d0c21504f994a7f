/*
 * Writes the product's interface into a configuration store: a top bar, and a background whose
 * children are the main view (two host parameters and the impulse-response file binding), a volume
 * slider and three hidden panels. It then adds the built-in windows and a guided tour. Each tour
 * step is an "item" node appended by addStep in call order. describe points a step at a component
 * id, and fullScreen adds one with no target.
 */
#include "KelvoDefinition.h"

#include "wmk_plugin/store/configuration_store.h"

// Its version text is a separate string from the application logic's version constant, so the two
// must be changed together.
const char* const KelvoDefinition::aboutText =
    "Kelvo 1.2.0\n\n"
    "Made by Wembrik Audio, https://wembrik.kelvo.example\n"
    "Published by Quillmart, https://quillmart.kelvo.example";

namespace
{
    // The text is "left, top, right, bottom". Each edge may use the parent's size, and the right
    // and bottom edges may refer to the rectangle's own x and y.
    juce::RelativeRectangle bounds (const char* text)  { return juce::RelativeRectangle (text); }

    // Tour steps use the list format the tour reads: "item" nodes with action,
    // component_id (for steps with a target), heading and text.
    void addStep (juce::ValueTree tour, const juce::String& action, const juce::String& componentId,
                  const juce::String& heading, const juce::String& text)
    {
        juce::ValueTree item ("item");
        item.setProperty ("action", action, nullptr);

        // Full-screen steps leave component_id out rather than storing an empty one.
        if (componentId.isNotEmpty())
            item.setProperty ("component_id", componentId, nullptr);

        item.setProperty ("heading", heading, nullptr);
        item.setProperty ("text", text, nullptr);
        // The tour shows steps in the order buildTour appends them.
        tour.appendChild (item, nullptr);
    }

    void describe (juce::ValueTree tour, const juce::String& componentId, const juce::String& heading, const juce::String& text)
    {
        addStep (tour, "describe", componentId, heading, text);
    }

    void fullScreen (juce::ValueTree tour, const juce::String& heading, const juce::String& text)
    {
        addStep (tour, "full_screen_text", {}, heading, text);
    }
}

void KelvoDefinition::initialise (wmk::ConfigurationStore& store)
{
    auto root = wmk::UiDefinition::getDefinition (store);

    wmk::UiDefinition::addComponent (root, "TOPLINE", "kelvo_topbar", bounds ("5, 3, parent.width - 5, 22"));

    auto background = wmk::UiDefinition::addComponent (root, "plugin", "plugin_background",
                                                       bounds ("0, 23, parent.width, parent.height"));
    // The children added below are placed inside the background, which starts at y 23, just under
    // the top bar that ends at 22.
    auto area = background->getChildren();

    {
        auto view = wmk::UiDefinition::addComponent (area, "plugin", "kelvo_ui", bounds ("0, 0, parent.width, parent.height"));
        view->addParameter (2, "vintage_val", "Vintage", 0.0f, 1.0f, 0.0f, 1.0f);
        view->addParameter (1, "mute_val", "Mute", 0.0f, 1.0f, 0.0f, 1.0f);
        // This is the path the application logic watches, so choosing a file here reloads the
        // impulse response.
        view->setBinding ("convolution_wav", "/current/other/convolution[file_name]");
    }

    {
        // "x + 50, y + 60" makes the slider a fixed 50 by 60, with its left edge 60 in from the
        // parent's right edge.
        auto volume = wmk::UiDefinition::addComponent (area, "VOLUME", "slider", bounds ("parent.width - 60, 3, x + 50, y + 60"));
        auto gui = volume->getGui();
        gui.setProperty ("popup_textbox", true, nullptr);
        gui.setProperty ("nolabel", true, nullptr);
        gui.setProperty ("colour", 0xEECC48, nullptr);
        volume->addParameter (0, "value", "Volume", 0.0f, 2.0f, 1.0f, 0.5f);
    }

    {
        auto entry = wmk::UiDefinition::addComponent (area, "Url Entry", "url_entry_box", bounds ("15, 85, 500 - 15, 130"));
        // The application logic watches this address and connects to it unless connections are
        // held. An empty address means no station, so the logic disconnects.
        entry->bindParameter ("url", "/current/other/url[value]", juce::String());
        entry->hide();
    }

    wmk::UiDefinition::addComponent (area, "Audition Preview", "audition_preview",
                                     bounds ("180, 70, parent.width - 40, parent.height - 70"))->hide();
    wmk::UiDefinition::addComponent (area, "kelvo_preferences", "kelvo_preferences", bounds ("15, 15, 500 - 15, 170"))->hide();

    wmk::UiDefinition::addBuiltInWindows (root, aboutText);

    buildTour (wmk::UiDefinition::getTourDefinition (store));
}

void KelvoDefinition::buildTour (juce::ValueTree tour)
{
    fullScreen (tour, "Welcome to Kelvo",
                "Click or use the arrow keys to see a quick tour. Or click End Tour to get started now.");
    describe (tour, "top_bar_load", "Load", "Select a Kelvo station from the LOAD menu.");
    describe (tour, "random_button", "Random", "Or push RANDOM to get a random station.");
    describe (tour, "stream_sampler", "Recording", "Select portions of the audio you want to save here ...");
    describe (tour, "save_button", "Save", "Then press SAVE to store them ...");
    describe (tour, "saved_samples", "Saved Samples",
              "And finally drag them from your saved samples list into your DAW. "
              "You can also preview, rename and do more using the right click menu.");
    describe (tour, "top_bar_menu", "Menu", "The menu gives access to the manual and to this tour.");
    // This step describes the send_connection_data setting, which the application logic passes on
    // to the directory client.
    fullScreen (tour, "Data Protection",
                "Note that Kelvo sends information to our servers when you connect to a Kelvo station "
                "or when a connection fails. This anonymous information is used to help maintain the list "
                "of available Kelvo stations. If you want to opt out you can disable this feature in preferences.");
}
