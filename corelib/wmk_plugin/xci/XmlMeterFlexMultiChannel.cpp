/*
 * Builds one meter per stream channel above a shared peak strip. update() registers with the named
 * stream, and each block that arrives resizes the row when the channel count changes, then sets
 * every meter to that channel's peak magnitude.
 */
#include "XmlMeterFlexMultiChannel.h"

#include "wmk_plugin/store/ui_definition.h"

namespace wmk
{
namespace wmk
{

XmlMeterFlexMultiChannel::XmlMeterFlexMultiChannel (const ObjConfig& c)
    : XmlComponentInterface (c)
{
    addAndMakeVisible (sharedPeak);
}

XmlMeterFlexMultiChannel::~XmlMeterFlexMultiChannel()
{
    meters.clear();
}

void XmlMeterFlexMultiChannel::update()
{
    auto& d = getDefinition();

    if (config.streams != nullptr)
        config.streams->addListener (d.getProperty ("stream").toString(), this);

    border = (bool) d.getGui().getProperty ("border", true);
}

void XmlMeterFlexMultiChannel::streamDataArrived (const juce::String&, const juce::AudioBuffer<float>& block, double)
{
    const auto channels = block.getNumChannels();

    // A block with no channels clears the row.
    if (channels != (int) meters.size())
    {
        meters.clear();

        for (int i = 0; i < channels; ++i)
        {
            auto meter = std::make_unique<FlexibleMeter>();
            meter->setBackground (border);
            meter->setPeakDisplay (&sharedPeak);
            addAndMakeVisible (*meter);
            meters.push_back (std::move (meter));
        }

        resized();
    }

    for (int i = 0; i < channels; ++i)
        meters[(size_t) i]->setLevel (block.getMagnitude (i, 0, block.getNumSamples()));
}

void XmlMeterFlexMultiChannel::resized()
{
    if (meters.empty())
        return;

    const auto w = getWidth(), h = getHeight();
    // Columns divide the width evenly, and meters start 1 px in with a 1 px gap. For example, 100
    // px with 3 meters gives x 1, 34 and 67, each 32 px wide. The peak strip takes the bottom 14
    // px.
    const auto column = w / (int) meters.size();

    for (size_t k = 0; k < meters.size(); ++k)
        meters[k]->setBounds (1 + (int) k * column, 0, column - 1, h - 14);

    sharedPeak.setBounds (0, h - 14, w, 14);
}

} // namespace wmk
} // namespace wmk
