/*
 * Sets up the product's editor. It registers creators for the product's own type names with the
 * XML component factory, sets the shared look colours, fixes the size limits and builds the
 * interface. Its own painting is only a plain background fill.
 */
#include "KelvoAudioProcessorEditor.h"

#include "KelvoAudioProcessor.h"
#include "KelvoPreferencesComponent.h"
#include "KelvoTopBar.h"
#include "UrlEntryBox.h"
#include "XciAuditionPreview.h"
#include "XciKelvoUi.h"

#include "wmk_plugin/common/XmlComponentFactory.h"
#include "wmk_plugin/xci/LookColours.h"

namespace
{
    // Each creator builds the type from its ObjConfig and returns a new object to the factory's
    // caller.
    template <typename ComponentType>
    void registerAs (const juce::String& typeName)
    {
        wmk::XmlComponentFactory::registerType (typeName, [] (const wmk::ObjConfig& c) -> wmk::XmlComponentInterface*
        {
            return new ComponentType (c);
        });
    }
}

void KelvoAudioProcessorEditor::registerComponentTypes()
{
    registerAs<XciKelvoUi> ("kelvo_ui");
    registerAs<UrlEntryBox> ("url_entry_box");
    registerAs<KelvoPreferencesComponent> ("kelvo_preferences");
    registerAs<XciAuditionPreview> ("audition_preview");
    registerAs<KelvoTopBar> ("kelvo_topbar");
}

KelvoAudioProcessorEditor::KelvoAudioProcessorEditor (KelvoAudioProcessor& p)
    : wmk::WembrikPluginEditor (&p, &limits)
{
    // Types and colours are set before createUserInterface runs, so whatever it creates finds them
    // already in place.
    registerComponentTypes();

    wmk::LookColours::label = juce::Colour (0xffd0d0d0);
    wmk::LookColours::labelHighlight = juce::Colour (0xffe7e7e7);
    wmk::LookColours::shade = juce::Colour (0xff000000);

    // The limits are set before setSize, and the opening size equals the minimum.
    limits.setSizeLimits (900, 290, 3000, 480);
    setSize (900, 290);
    createUserInterface();
}

KelvoAudioProcessorEditor::~KelvoAudioProcessorEditor() = default;

void KelvoAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (backgroundColour));
}
