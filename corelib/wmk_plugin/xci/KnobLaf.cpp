/*
 * Draws the framework's knob in layers. updateGeometry keeps a cached Geometry (square, ring and
 * body rectangles, cast-shadow, highlight and grip paths, glow image) and rebuilds it only when
 * the size or a shaping style field changes. drawRotarySlider refreshes that cache, then paints
 * ticks and dots, cast shadow, body, rim highlight, shading, then either a cached drop-shadow
 * image or the glow image with its pointer, and finally the value ring. getShadow renders from the
 * current geometry's cast-shadow path, so it must run after updateGeometry. Sliders that are not a
 * Knob draw nothing.
 */
#include "KnobLaf.h"

#include "Knob.h"

#include <cmath>

namespace wmk
{

namespace
{
    // Angles follow JUCE's convention, clockwise from twelve o'clock: 45 degrees is up-right, 225
    // down-left and 315 up-left.
    juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle) noexcept
    {
        return centre.getPointOnCircumference (radius, angle);
    }

    constexpr float degrees (float d) noexcept   { return juce::degreesToRadians (d); }
}

KnobLaf::KnobLaf() = default;
KnobLaf::~KnobLaf() = default;

// Virtual, so a subclass can widen or narrow when the knob is drawn in its hot (brighter) state.
bool KnobLaf::isHot (const juce::Slider& slider)
{
    return slider.isEnabled() && slider.isMouseOverOrDragging();
}

// The early return compares every field stored in Geometry as a key, so repeated paints at the
// same size and style reuse the paths and glow image.
void KnobLaf::updateGeometry (int width, int height, const KnobStyle& style)
{
    if (geometry.width == width && geometry.height == height && geometry.inset == style.inset
        && geometry.ringWidth == style.ringWidth && geometry.ringScale == style.ringScale
        && geometry.showRing == style.showRing && geometry.bodyColour == style.bodyColour)
        return;

    Geometry g;
    g.width = width;
    g.height = height;
    g.inset = style.inset;
    g.ringWidth = style.ringWidth;
    g.ringScale = style.ringScale;
    g.showRing = style.showRing;
    g.bodyColour = style.bodyColour;

    // The side s of the largest square that fits, less a 2-pixel margin, centred with integer
    // division. Example: 60 x 40 gives s = 38 and a square at (12, 2); k = 38 / 30, about 1.27, is
    // the scale unit for every later measure.
    const auto s = (float) juce::jmax (0, juce::jmin (width, height) - 2);
    g.square = { 1.0f + (float) ((width - (int) s) / 2), 1.0f + (float) ((height - (int) s) / 2), s, s };
    g.k = s / 30.0f;
    g.outline = juce::jmin (3.0f, g.k);

    // Both reductions are clamped to half the available width so the rectangles never turn inside
    // out. For s = 38 with default style: inset 3.04 gives a ring 31.92 wide; reserved = 1.2 *
    // 0.12 * 19 = 2.74, so the body is 26.45 wide and the radius 13.2.
    const auto ringInset = juce::jmin (2.4f * g.k + style.inset, s * 0.5f);
    g.ring = g.square.reduced (ringInset);
    const auto reserved = style.showRing ? style.ringScale * style.ringWidth * s * 0.5f : 0.0f;
    g.body = g.ring.reduced (juce::jmin (reserved, g.ring.getWidth() * 0.5f));
    g.radius = g.body.getWidth() * 0.5f;

    const auto c = g.square.getCentre();
    const auto r = g.radius;

    // The body joined to a smaller circle down and right along their common tangents.
    const auto far = c + juce::Point<float> (0.75f * r, 0.75f * r);
    const auto farRadius = style.shadowSize * r;
    // The joints sit at 45 and 225 degrees, square to the down-right offset of the far circle, so
    // the two straight edges are the common tangents.
    g.castShadow.startNewSubPath (onCircle (c, r, degrees (45)));
    g.castShadow.lineTo (onCircle (far, farRadius, degrees (45)));
    g.castShadow.addCentredArc (far.x, far.y, farRadius, farRadius, 0, degrees (45), degrees (225));
    g.castShadow.lineTo (onCircle (c, r, degrees (225)));
    g.castShadow.addCentredArc (c.x, c.y, r, r, 0, degrees (225), degrees (405));
    g.castShadow.closeSubPath();

    const auto rim = juce::jmax (0.0f, r - g.outline);
    // A crescent: the outer arc from 225 through 315 to 45 degrees, closed by a curve bowed toward
    // 45 percent of the rim radius.
    g.highlight.addCentredArc (c.x, c.y, rim, rim, 0, degrees (225), degrees (405), true);
    g.highlight.quadraticTo (onCircle (c, rim * 0.45f, degrees (315)), onCircle (c, rim, degrees (225)));
    g.highlight.closeSubPath();

    // A grip needs at least two teeth; small bodies go without.
    const auto teeth = (int) (g.body.getWidth() / 4.0f);

    // For the 26.45-wide body above this makes 6 teeth; the star's inner radius equals the body
    // radius, so once the body is filled over it only the teeth show.
    if (teeth >= 2)
    {
        juce::Path star;
        star.addStar (c, teeth, r, r + 2.0f * g.k, 0.0f);
        g.grip = star.createPathWithRoundedCorners (g.k);
    }


    const auto bw = juce::roundToInt (g.body.getWidth());

    if (bw > 0)
    {
        // A transparent bw x bw image with three stacked ellipses: a dark translucent fill, a
        // radial darkening toward the edge, and a brighter smaller disc, then softened by a 3 x 3
        // Gaussian blur.
        juce::Image glow (juce::Image::ARGB, bw, bw, true);
        {
            juce::Graphics ig (glow);
            const auto area = juce::Rectangle<float> (0, 0, (float) bw, (float) bw);
            const auto e = (float) bw / 8.0f;
            const auto inner = area.reduced (e);

            ig.setColour (style.bodyColour.withMultipliedBrightness (0.9f).withAlpha ((juce::uint8) 0xcc));
            ig.fillEllipse (inner);

            ig.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, inner.getCentre(),
                                                      style.bodyColour.withMultipliedBrightness (0.2f).withAlpha ((juce::uint8) 0x80),
                                                      { inner.getRight(), inner.getCentreY() }, true));
            ig.fillEllipse (inner);

            ig.setColour (style.bodyColour.withMultipliedBrightness (2.5f).withAlpha ((juce::uint8) 0x4c));
            ig.fillEllipse (area.reduced (e * 1.25f));
        }

        juce::ImageConvolutionKernel blur (3);
        blur.createGaussianBlur (0.5f);
        blur.applyToImage (glow, glow, glow.getBounds());
        g.glow = glow;
    }

    // Moved in only once complete, so the cache key and the paths always describe the same
    // geometry.
    geometry = std::move (g);
}

// Looks up by exact width, height and scale; on a miss with the deque full, the five front
// (oldest) entries go first, so 40 entries become 35 before the new one is appended.
const juce::Image& KnobLaf::getShadow (int width, int height, float scale)
{
    for (auto& s : shadows)
        if (s.width == width && s.height == height && s.scale == scale)
            return s.image;

    if ((int) shadows.size() >= maxShadows)
        shadows.erase (shadows.begin(), shadows.begin() + 5);

    // The image is rendered at physical scale (at least 1 x 1 pixel) with the drawing scaled up,
    // so the logical-unit path stays sharp on high-density screens.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, juce::roundToInt ((float) width * scale)),
                       juce::jmax (1, juce::roundToInt ((float) height * scale)), true);
    {
        juce::Graphics ig (image);
        ig.addTransform (juce::AffineTransform::scale (scale));
        ig.beginTransparencyLayer (0.5f);
        juce::DropShadow (juce::Colours::black, 36, {}).drawForPath (ig, geometry.castShadow);
        ig.endTransparencyLayer();
    }

    shadows.push_back ({ width, height, scale, image });
    return shadows.back().image;
}

void KnobLaf::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                float start, float end, juce::Slider& slider)
{
    auto* knob = dynamic_cast<Knob*> (&slider);

    // At 2 pixels or less the square side s would be 0 and there is nothing to draw.
    if (knob == nullptr || width <= 2 || height <= 2)
        return;

    const auto& style = knob->style;
    updateGeometry (width, height, style);

    juce::Graphics::ScopedSaveState save (g);
    // Translating once lets every cached path and rectangle stay in local coordinates from the
    // knob's top-left.
    g.addTransform (juce::AffineTransform::translation ((float) x, (float) y));

    const auto& geo = geometry;
    const auto s = geo.square.getWidth();
    const auto c = geo.square.getCentre();
    const auto r = geo.radius;
    const auto hot = isHot (slider);
    const auto enabled = slider.isEnabled();
    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId).withAlpha (hot ? 1.0f : 0.8f);
    // Pointer angle: with start -2.4, end 2.4 and proportion 0.25, a = -1.2.
    const auto a = start + proportion * (end - start);
    // A non-zero midpoint makes the ring fill from the middle of the sweep: in the example
    // arcStart is 0 and the filled span runs from -1.2 to 0.
    const auto arcStart = knob->midpoint != 0 ? (start + end) * 0.5f : start;
    const auto dimTick = style.tickColour.withAlpha ((juce::uint8) 0x80);

    // Ticks and end dots.
    for (int i = 0; i <= 20; ++i)
    {
        const auto angle = start + (float) i * (end - start) / 20.0f;
        // 21 positions at twentieths of the sweep; both ends, plus the middle when a midpoint is
        // set, are dots, the rest thin wedges.
        const bool dot = i == 0 || i == 20 || (i == 10 && knob->midpoint != 0);

        if (! dot)
        {
            juce::Path tick;
            // The wedge is 0.02 radians wide and keeps only the outer 9 percent of the square's
            // radius; even positions use the full tick colour, odd ones the half-alpha one.
            tick.addPieSegment (geo.square, angle - 0.01f, angle + 0.01f, 0.91f);
            g.setColour (i % 2 == 0 ? style.tickColour : dimTick);
            g.fillPath (tick);
            continue;
        }

        bool lit = false;

        // With a midpoint the start dot lights only when the value sits at the start (within 0.001
        // radians), the end dot only at the end, and the middle dot always.
        if (i == 0)
            lit = knob->midpoint == 0 || std::abs (a - start) < 0.001f;
        else if (i == 20)
            lit = std::abs (a - end) < 0.001f;
        else
            lit = true;

        // The middle dot sits on the square's edge, the end dots slightly outside it, each one
        // tenth of the body's width across.
        const auto radius = i == 10 ? s / 2.0f : s / 1.95f;
        const auto diameter = geo.body.getWidth() / 10.0f;
        const auto centre = onCircle (c, radius, angle);
        g.setColour (lit && style.glow ? fill : dimTick);
        g.fillEllipse (juce::Rectangle<float> (diameter, diameter).withCentre (centre));
    }

    // Cast shadow.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x73000000), c, juce::Colour (0x20000000),
                                             geo.square.getPosition() + juce::Point<float> (s, s), false));
    g.fillPath (geo.castShadow);

    // Body.
    const auto bodyEdge = style.bodyColour.withMultipliedBrightness (0.2f);

    // The grip goes down before the body so the body covers all but its teeth; without a grip the
    // body gets an edge outline instead.
    if (style.grip && ! geo.grip.isEmpty())
    {
        g.setColour (bodyEdge);
        g.fillPath (geo.grip);
    }

    g.setColour (style.bodyColour);
    g.fillEllipse (geo.body);

    if (! style.grip)
    {
        g.setColour (bodyEdge);
        g.drawEllipse (geo.body, geo.outline);
    }

    // Pointer thickness in pixels; with k about 1.27 and the default 1.2 it is roughly 1.5.
    const auto pw = geo.k * style.pointerWidth;

    // Without glow the pointer is two-toned: light grey from centre to 2 pixels short of the rim,
    // half as bright across the rim.
    if (! style.glow && r > 0.0f)
    {
        const auto tip = onCircle (c, r, a);
        const auto inner = onCircle (c, juce::jmax (0.0f, r - 2.0f), a);
        g.setColour (juce::Colour (0xffd3d3d3));
        g.drawLine ({ c, inner }, pw);
        g.setColour (juce::Colour (0xffd3d3d3).withMultipliedBrightness (0.5f));
        g.drawLine ({ inner, tip }, pw);
    }

    // Highlight along the upper-left rim.
    g.beginTransparencyLayer (0.75f);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x99ffffff), onCircle (c, r - geo.outline, degrees (315)),
                                             juce::Colours::white.withAlpha (0.0f), onCircle (c, r - geo.outline, degrees (225)), false));
    g.fillPath (geo.highlight);
    g.endTransparencyLayer();

    // Shading.
    const auto shaded = geo.body.reduced (geo.outline);

    if (! shaded.isEmpty())
    {
        // The diagonal white-to-black gradient between 30 and 70 percent of the box gives the body
        // its shading, softened by shadingOpacity.
        g.beginTransparencyLayer (style.shadingOpacity);
        const auto from = shaded.getTopLeft(), to = shaded.getBottomRight();
        g.setGradientFill (juce::ColourGradient (juce::Colours::white, from + (to - from) * 0.3f,
                                                 juce::Colours::black, from + (to - from) * 0.7f, false));
        g.fillEllipse (shaded);
        g.endTransparencyLayer();
    }

    if (! style.glow)
    {
        // Rendering at the context's physical scale and drawing into the logical width x height
        // maps one shadow pixel to one device pixel.
        const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        const auto& shadow = getShadow (width, height, scale);
        g.drawImage (shadow, juce::Rectangle<float> (0, 0, (float) width, (float) height));
    }
    else if (geo.glow.isValid())
    {
        // The glow image is drawn at the body's rounded top-left, then a half-alpha pointer runs
        // from 0.4 of the radius to 1.5 pixels short of the rim.
        g.drawImageAt (geo.glow, juce::roundToInt (geo.body.getX()), juce::roundToInt (geo.body.getY()));
        g.setColour (juce::Colour (0xffd3d3d3).withAlpha ((juce::uint8) 0x80));
        g.drawLine ({ onCircle (c, 0.4f * r, a), onCircle (c, juce::jmax (0.0f, r - 1.5f), a) }, pw);
    }

    if (style.showRing && ! geo.ring.isEmpty())
    {
        // The ring keeps the outer ringWidth fraction of its radius: 0.12 leaves an inner
        // proportion of 0.88.
        const auto inner = 1.0f - style.ringWidth;
        juce::Path full, amount;
        full.addPieSegment (geo.ring, start, end, inner);
        g.setColour (juce::Colour (0xff555555));
        g.fillPath (full);

        // Skipped when the value sits at arcStart, where the segment would be empty.
        if (a != arcStart)
        {
            amount.addPieSegment (geo.ring, juce::jmin (arcStart, a), juce::jmax (arcStart, a), inner);
            g.setColour (enabled ? fill : juce::Colour (0xff202020));
            g.fillPath (amount);
        }

        g.setColour (enabled ? slider.findColour (juce::Slider::rotarySliderOutlineColourId) : juce::Colour (0xff808080));
        // Outline thickness: 0.3 when disabled, 1.7 when hot, 1.2 otherwise.
        g.strokePath (full, juce::PathStrokeType (! enabled ? 0.3f : (hot ? 1.7f : 1.2f)));
    }
}

} // namespace wmk
