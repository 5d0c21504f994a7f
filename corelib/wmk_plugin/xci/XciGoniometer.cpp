/*
 * Draws a goniometer from an audio stream. streamDataArrived writes stereo blocks into a sample
 * buffer and requests repaints, and paint() calls plot() to turn the buffered samples into either
 * a histogram of stereo angles or a scatter image. resized() precomputes the plot area, the origin
 * (centreX, bottomY), the background gradient and a cleared scatter image the size of the
 * component. plot() and paint() use these values, so plotting is skipped while the component has
 * no size. A mouse click switches between the two views.
 */
#include "XciGoniometer.h"

#include "LookAndFeelWM.h"
#include "LookColours.h"

#include "wmk_plugin/store/ui_definition.h"

#include <cmath>

namespace wmk
{
namespace wmk
{

XciGoniometer::XciGoniometer (const ObjConfig& c)
    : XmlComponentInterface (c)
{
}

XciGoniometer::~XciGoniometer() = default;

void XciGoniometer::update()
{
    auto& d = getDefinition();
    const auto source = d.getProperty ("source");

    // A stream listener is registered only when "source" is set and a stream manager was supplied.
    if (! source.isVoid() && config.streams != nullptr)
        config.streams->addListener (source.toString(), this);

    borders = (bool) d.getProperty ("borders");
}

void XciGoniometer::streamDataArrived (const juce::String&, const juce::AudioBuffer<float>& block, double sampleRate)
{
    const auto n = block.getNumSamples();

    // A block with no channels or no samples leaves the gain, the buffer and the repaint count
    // untouched.
    if (block.getNumChannels() == 0 || n == 0)
        return;

    // A 2-second release at the stream's own rate.
    if (sampleRate > 0.0 && std::isfinite (sampleRate))
        gainDecay = std::exp (-1.0f / (2.0f * (float) sampleRate));

    if (block.getNumChannels() == 1)
    {
        // A mono block is copied into both channels of a reused two-channel buffer. setSize keeps
        // the existing memory when it is large enough, so a steady block size does not reallocate.
        stereo.setSize (2, n, false, false, true);
        stereo.copyFrom (0, 0, block, 0, 0, n);
        stereo.copyFrom (1, 0, block, 0, 0, n);
        samples.write (stereo, n);
    }
    else
    {
        samples.write (block, n);
    }

    // Kept below one repaint's worth, however large the blocks.
    samplesSinceRepaint += n % samplesPerRepaint;
    // Example: 512-sample blocks add 512 each, and the second one reaches 1,024, so every other
    // block asks for a repaint. A 3,000-sample block is due on its own and adds 3000 % 1024 = 952
    // to the count.
    const auto due = n >= samplesPerRepaint || samplesSinceRepaint >= samplesPerRepaint;
    samplesSinceRepaint %= samplesPerRepaint;

    if (due)
    {
        ++repaintRequests;
        repaint();
    }
}

void XciGoniometer::resized()
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // There is a 4-pixel margin on each side. centreX works out to half the component width and
    // bottomY to 4 pixels above its bottom; that point is the origin of both views.
    plotArea = { 4.0f, 4.0f, juce::jmax (0.0f, w - 8.0f), juce::jmax (0.0f, h - 8.0f) };
    centreX = plotArea.getWidth() * 0.5f + 4.0f;
    bottomY = plotArea.getHeight() + 4.0f;
    backgroundGradient = juce::ColourGradient (LookColours::shade.withMultipliedBrightness (1.3f).withMultipliedSaturation (0.8f),
                                               w, h, LookColours::shade, w * 0.5f, 0.0f, false);
    // The image is recreated empty on every resize, so earlier dots are lost. A zero-sized
    // component gets a null image, which plot() checks.
    scatterImage = getWidth() > 0 && getHeight() > 0 ? juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true)
                                                     : juce::Image();
}

void XciGoniometer::mouseUp (const juce::MouseEvent&)
{
    scatterMode = ! scatterMode;
    repaint();
}

void XciGoniometer::plot()
{
    // The bins are zeroed first, so the histogram holds only the current buffer, and they are also
    // empty after the early return.
    bins.fill (0.0f);

    // An empty display has nothing to plot into.
    if (! scatterImage.isValid())
        return;

    // Only the scatter view clears and draws into the image; histogram mode leaves it alone.
    if (scatterMode)
        scatterImage.clear (scatterImage.getBounds(), LookColours::none);

    const auto recent = samples.read();
    const auto* left = recent.getReadPointer (0);
    const auto* right = recent.getReadPointer (1);
    const auto n = recent.getNumSamples();

    juce::Image::BitmapData pixels (scatterImage, juce::Image::BitmapData::readWrite);
    const auto dot = LookColours::amber;
    const auto w = scatterImage.getWidth(), h = scatterImage.getHeight();
    constexpr int dotAlpha = 76, keep = 256 - dotAlpha;
    constexpr float pi = juce::MathConstants<float>::pi;

    for (int i = 0; i < n; ++i)
    {
        auto l = left[i], r = right[i];

        if (! std::isfinite (l) || ! std::isfinite (r))
            continue;

        if (scatterMode)
        {
            // The peak jumps to the loudest sample at once and falls by gainDecay per sample. Its
            // floor of 0.02 caps the gain at 50, so near-silence is not scaled up without limit.
            gainPeak = juce::jmax (gainPeak * gainDecay, std::abs (l), std::abs (r));
            const auto gain = 1.0f / juce::jmax (0.02f, gainPeak);
            l *= gain;
            r *= gain;
        }

        // Adding a quarter pi puts equal left and right on the vertical axis. After the wrap the
        // angle lies in (-pi, pi], and a sample pair and its negation land pi apart.
        auto angle = std::atan2 (r, l) + pi * 0.25f;

        if (angle > pi)
            angle -= 2.0f * pi;

        // Only angles in (-pi, 0], the upper half, are kept, so exactly one of a pair and its
        // negation is used. Example: l = r = -0.5 gives -3pi/4 + pi/4 = -pi/2, straight up; l = r
        // = 0.5 gives pi/2 and is skipped.
        if (angle > 0.0f)
            continue;

        if (scatterMode)
        {
            const auto length = std::sqrt (l * l + r * r);
            // The radius is logarithmic. d is 1 at length 1 and 0 at the threshold 4.8 decades
            // lower, since 0.20833333 is 1/4.8; length 0.1 gives about 0.79. Lengths above 1 reach
            // past centreX and may be dropped by the bounds check.
            const auto d = length < 1.5848931e-5f ? 0.0f : 1.0f + std::log10 (length) * 0.20833333f;
            const auto x = (int) (centreX + std::cos (angle) * d * centreX);
            const auto y = (int) (bottomY + std::sin (angle) * d * centreX);

            if (x < 0 || y < 0 || x >= w || y >= h)
                continue;

            auto* p = reinterpret_cast<juce::PixelARGB*> (pixels.getPixelPointer (x, y));
            // Each hit mixes about 30% of the dot colour with about 70% of the old pixel, so
            // repeated hits build up towards full dot colour and alpha. Blue is held at 150 or
            // below.
            const auto blend = [&] (int source, int old) { return juce::jmin (255, source * dotAlpha / 255 + old * keep / 256); };
            const auto a = blend (255, p->getAlpha());
            const auto red = blend (dot.getRed(), p->getRed());
            const auto green = blend (dot.getGreen(), p->getGreen());
            const auto blue = juce::jmin (150, blend (dot.getBlue(), p->getBlue()));
            p->setARGB ((juce::uint8) a, (juce::uint8) red, (juce::uint8) green, (juce::uint8) blue);
        }
        else
        {
            // angle/pi + 2 maps the kept range into (1, 2]; fmod folds it into [0, 1), and
            // multiplying by 15 gives the bin. Example: straight up, -pi/2, gives 0.5 and bin 7,
            // the middle one.
            auto bin = (int) std::floor (std::fmod (angle / pi + 2.0f, 1.0f) * (float) numBins);
            bins[(size_t) juce::jlimit (0, numBins - 1, bin)] += 0.1f;
        }
    }
}

void XciGoniometer::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();

    if (borders)
    {
        g.setGradientFill (backgroundGradient);
        g.fillRect (plotArea);
    }

    plot();

    if (scatterMode)
    {
        if (scatterImage.isValid())
            g.drawImageAt (scatterImage, 0, 0);
    }
    else
    {
        // The fullest bin gets the plot width as its diameter. The 0.01 floor avoids dividing by
        // zero when every bin is empty.
        const auto m = juce::jmax (0.01f, *std::max_element (bins.begin(), bins.end()));
        const auto scale = 1.0f / m;
        const auto centre = juce::Point<float> (plotArea.getCentreX(), plotArea.getBottom());
        constexpr float pi = juce::MathConstants<float>::pi;
        juce::Path pie;

        for (int j = 0; j < numBins; ++j)
        {
            const auto diameter = bins[(size_t) j] * scale * plotArea.getWidth();

            if (diameter <= 0.0f)
                continue;

            // Segment j spans pi/15 of the upper half circle, starting at the left from -pi/2 in
            // JUCE's clockwise-from-top angles. Bin 7 therefore points straight up, as in the
            // scatter view.
            pie.addPieSegment (juce::Rectangle<float> (diameter, diameter).withCentre (centre),
                               -pi * 0.5f + (float) j * pi / (float) numBins,
                               -pi * 0.5f + (float) (j + 1) * pi / (float) numBins, 0.2f);
        }

        g.setColour (juce::Colour (0xffffff00).withMultipliedBrightness (0.7f));
        g.fillPath (pie);
    }

    // Scale: frame, centre line, the two 45-degree lines and the upper half circle.
    g.setColour (juce::Colour (0xffa08020).withMultipliedBrightness (0.5f).withSaturation (0.2f));
    g.drawRect (juce::Rectangle<float> (0.0f, 0.0f, w, bottomY), 1.0f);
    g.drawLine (centreX, 0.0f, centreX, bottomY, 1.0f);
    // These lines mark where one channel alone carries signal: left alone plots up-left and right
    // alone up-right in the scatter. At length w they reach past the component and are clipped.
    g.drawLine (centreX, bottomY, centreX - w, bottomY - w, 1.0f);
    g.drawLine (centreX, bottomY, centreX + w, bottomY - w, 1.0f);

    juce::Path arc;
    // centreX is half the width, so the arc's radius is a quarter of the width, centred on the
    // origin.
    const auto radius = centreX * 0.5f;
    arc.addCentredArc (centreX, bottomY, radius, radius, 0.0f,
                       -juce::MathConstants<float>::halfPi, juce::MathConstants<float>::halfPi, true);
    g.strokePath (arc, juce::PathStrokeType (1.0f));

    if (borders)
        drawSunkenEdges (g, getLocalBounds().toFloat(), 1.0f);
}

} // namespace wmk
} // namespace wmk
