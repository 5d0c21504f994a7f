/*
 * Records incoming stereo blocks into a power-of-two ring addressed by absolute sample positions,
 * draws it as a right-to-left scrolling min/max waveform, and turns mouse drags into pairs of
 * sorted selection markers. Before each block overwrites the oldest samples, writeBlock hands that
 * range to consumeRange, which cuts it at markers and lets handleStretch open, fill and close a
 * clip writer for each selection while its samples are still readable. Message handlers and mouse
 * events only set flags or markers, and the next pushed block acts on them. Timers drive the 100
 * ms redraw, the per-second station info and the hover freeze.
 */
#include "StreamSamplerComponent.h"

#include "wmk_core/utils/url_utils.h"
#include "wmk_plugin/xci/LookColours.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
    // Copies n samples of the block's channel (a mono block feeds both ring channels,
    // a block without channels is silence), keeping JUCE's cleared-buffer shortcut.
    void copyChannel (juce::AudioBuffer<float>& dest, int destChannel, int destStart,
                      const juce::AudioBuffer<float>& source, int sourceStart, int n)
    {
        // Clearing instead of skipping keeps the ring in step: the write position still advances
        // by n, so a block without channels becomes n samples of silence.
        if (source.getNumChannels() == 0)
        {
            dest.clear (destChannel, destStart, n);
            return;
        }

        // The source channel index is clamped to the last one, so channel 1 of a mono block reads
        // channel 0.
        dest.copyFrom (destChannel, destStart, source, juce::jmin (destChannel, source.getNumChannels() - 1), sourceStart, n);
    }
}

// The write position starts at ringSize so the empty ring spans positions [0, ringSize) and no
// position is negative; lastRefreshPosition 0 then makes the first refresh rebuild every column.
StreamSamplerComponent::StreamSamplerComponent (int requestedSamples, double rate, SavedSamplesComponent& saved,
                                                juce::ValueTree storeRoot, wmk::MessageRouter& r)
    : ringSize (ringSizeFor (requestedSamples)),
      sampleRate (rate),
      ring (2, ringSize),
      writePosition (ringSize),
      lastRefreshPosition (0),
      hold (2, ringSize),
      savedSamples (saved),
      store (storeRoot),
      router (r)
{
    ring.clear();
    hold.clear();

    setComponentID ("stream_sampler");

    // The refresh and station-info timers run for the component's life; firstPaintTimer fires once
    // and stops itself in timerCallback.
    startTimer (refreshTimer, 100);
    startTimer (stationInfoTimer, 1000);
    startTimer (firstPaintTimer, 5000);

    // The handlers only raise flags; writeBlock acts on them when the next block arrives, so
    // nothing is saved or cleared while no audio comes in.
    handler.addHandler ("notify/save_selection", [this] (const wmk::Msg&) { saveRequested = true; });
    handler.addHandler ("notify/clear_selection", [this] (const wmk::Msg&) { clearRequested = true; });
}

StreamSamplerComponent::~StreamSamplerComponent()
{
    for (auto id : { refreshTimer, stationInfoTimer, freezeTimer, firstPaintTimer })
        stopTimer (id);

    clip.reset();   // finishes a half-written clip
}

void StreamSamplerComponent::prepare (int requestedSamples, double rate)
{
    clip.reset();   // finishes a half-written clip at the rate it was recorded at

    ringSize = ringSizeFor (requestedSamples);
    sampleRate = rate;
    ring.setSize (2, ringSize);
    hold.setSize (2, ringSize);
    ring.clear();
    hold.clear();

    // Same starting point as the constructor: the emptied ring spans [0, ringSize).
    writePosition = ringSize;
    displayEnd = 0;
    lastRefreshPosition = 0;
    samplesPerPixel = 1.0;
    scrollRemainder = 0.0;
    heldCount = 0;
    saveRequested = clearRequested = false;
    nowInSelection = previousInSelection = false;

    markers.clear();
    stationInfo.clear();
    selectionRects.clear();
    // Keeps one column per pixel, so refresh's size check still passes, but blanks them all; the
    // next refresh then rebuilds every column.
    columns.assign (columns.size(), {});

    resized();
    repaint();
}

int StreamSamplerComponent::ringSizeFor (int requestedSamples) noexcept
{
    // A power of two lets positions map to slots with a mask: 48000 gives 65536, and 0 or a
    // negative count gives 1.
    return juce::nextPowerOfTwo (juce::jmax (1, requestedSamples));
}

//==============================================================================
void StreamSamplerComponent::pushSamples (const juce::AudioBuffer<float>& block, int numSamples)
{
    // A count larger than the block is cut to the block's length.
    const auto n = juce::jmin (numSamples, block.getNumSamples());
    if (n <= 0)
        return;

    // While frozen nothing reaches the ring, so positions and markers stand still under the
    // pointer; blocks are appended to hold in arrival order.
    if (frozen)
    {
        // Whatever does not fit is dropped; the ring then misses it.
        if ((juce::int64) heldCount + n <= ringSize)
        {
            for (int ch = 0; ch < 2; ++ch)
                copyChannel (hold, ch, heldCount, block, 0, n);
            heldCount += n;
        }
        return;
    }

    if (heldCount > 0)
    {
        // Held samples are written before the new block so the ring keeps arrival order.
        const auto held = heldCount;
        heldCount = 0;
        writeBlock (hold, 0, held);
    }

    // Chunks of at most ringSize make writeBlock wrap at most once: 100000 samples into a 65536
    // ring go as 65536, then 34464.
    for (int offset = 0; offset < n; offset += ringSize)
        writeBlock (block, offset, juce::jmin (ringSize, n - offset));
}

void StreamSamplerComponent::writeBlock (const juce::AudioBuffer<float>& block, int offset, int n)
{
    // The n samples about to be written replace positions [oldest, oldest + n), which must be
    // consumed while still readable.
    const auto oldest = writePosition - ringSize;

    // A save or clear consumes the whole ring at once; the flags are reset only afterwards because
    // handleStretch reads clearRequested during the walk.
    if (saveRequested || clearRequested)
    {
        consumeRange (oldest, ringSize);
        saveRequested = clearRequested = false;
    }
    else
    {
        consumeRange (oldest, n);
    }

    // Station info for overwritten positions is dropped, so handleStretch only finds text for
    // audio still in the ring.
    stationInfo.erase (std::remove_if (stationInfo.begin(), stationInfo.end(),
                                       [&] (const Marker& m) { return m.position < oldest + n; }),
                       stationInfo.end());

    // The mask works because ringSize is a power of two: with ringSize 8 and writePosition 14,
    // start is 6 and a 5-sample block fills slots 6 and 7, then 0 to 2.
    const auto start = (int) (writePosition & (ringSize - 1));
    const auto first = juce::jmin (n, ringSize - start);

    for (int ch = 0; ch < 2; ++ch)
    {
        copyChannel (ring, ch, start, block, offset, first);
        if (n > first)
            copyChannel (ring, ch, 0, block, offset + first, n - first);
    }

    writePosition += n;
}

// Walks [a, a + count) from the oldest position, cutting it at each marker into stretches for
// handleStretch; c is how far the walk has got and can pass the range's end once a selection is
// written whole.
void StreamSamplerComponent::consumeRange (juce::int64 a, juce::int64 count)
{
    const auto end = a + count;
    auto c = a;

    // Nothing older than the ring can be written any more.
    markers.erase (markers.begin(), std::lower_bound (markers.begin(), markers.end(), a,
                                                      [] (const Marker& m, juce::int64 v) { return m.position < v; }));

    // Markers before a are gone and consumed ones are erased as the walk goes, so this finds the
    // first unconsumed marker.
    auto firstAtOrAfter = [this] (juce::int64 p)
    {
        return std::lower_bound (markers.begin(), markers.end(), p,
                                 [] (const Marker& m, juce::int64 v) { return m.position < v; });
    };

    for (;;)
    {
        auto it = firstAtOrAfter (a);
        // No marker left inside the range: the rest up to end is one stretch, skipped when a
        // written selection already carried c past end.
        if (it == markers.end() || it->position >= end)
        {
            if (c < end)
                handleStretch (c, end);
            return;
        }

        const auto position = juce::jmax (c, it->position);
        const auto kind = it->kind;
        handleStretch (c, position);
        c = position;
        // The stretch before the marker was handled with the old state; the next handleStretch
        // call compares this new state with the old one to open or close the clip.
        nowInSelection = (kind == Marker::selectionStart);
        markers.erase (it);

        if (kind != Marker::selectionStart)
            continue;

        // The whole selection is written at once, even past the consumed range, and
        // its clip is closed right away: the stream may stop before the next block.
        auto next = firstAtOrAfter (a);
        if (next != markers.end() && next->kind == Marker::selectionEnd)
        {
            // selectPixels keeps each end below writePosition, so these samples are still in the
            // ring even past the consumed range.
            const auto selectionEnd = juce::jmax (c, next->position);
            markers.erase (next);
            handleStretch (c, selectionEnd);
            c = selectionEnd;
            // Both flags are cleared together with the clip, so the next handleStretch neither
            // closes nor opens anything.
            nowInSelection = false;
            previousInSelection = false;
            closeClip();
        }
    }
}

// Compares nowInSelection with the previous stretch's state: leaving a selection closes the clip,
// entering one opens a writer labelled with station info, and while inside, samples [a, b) are
// copied from the ring to the clip.
void StreamSamplerComponent::handleStretch (juce::int64 a, juce::int64 b)
{
    if (! nowInSelection && previousInSelection)
        closeClip();

    if (nowInSelection && ! previousInSelection)
    {
        juce::String text;
        // Takes the first entry in arrival order whose position lies in [a, a + ringSize), the
        // earliest info recorded at or after the stretch's start.
        for (const auto& info : stationInfo)
        {
            if (info.position >= a && info.position < a + ringSize)
            {
                text = info.text;
                break;
            }
        }

        // During a clear no writer is made, so no samples are written below and the selection is
        // dropped.
        if (! clearRequested)
            clip = savedSamples.createWriter ("Kelvo", text, sampleRate);
    }

    if (nowInSelection && clip != nullptr && a < b)
    {
        const auto mask = (juce::int64) ringSize - 1;
        const auto start = (int) (a & mask);
        // Capped at one ring length; with ringSize 8, a 14 and b 19 this gives start 6, length 5,
        // first 2: slots 6 and 7, then 0 to 2.
        const auto length = (int) juce::jmin<juce::int64> (b - a, ringSize);
        const auto first = juce::jmin (length, ringSize - start);

        // The wrapped part is written only if the first write reports success.
        if (clip->write (ring.getReadPointer (0, start), ring.getReadPointer (1, start), first) && length > first)
            clip->write (ring.getReadPointer (0, 0), ring.getReadPointer (1, 0), length - first);
    }

    previousInSelection = nowInSelection;
}

void StreamSamplerComponent::closeClip()
{
    clip.reset();
}

//==============================================================================
void StreamSamplerComponent::insertMarker (const Marker& m)
{
    // upper_bound keeps markers sorted by position and puts a new marker after any with an equal
    // position.
    auto at = std::upper_bound (markers.begin(), markers.end(), m.position,
                                [] (juce::int64 v, const Marker& other) { return v < other.position; });
    markers.insert (at, m);
}

void StreamSamplerComponent::removeOverlappingSelections (juce::int64 start, juce::int64 end)
{
    // Only adjacent start/end pairs are checked; a marker without its partner next to it is
    // stepped over singly.
    for (size_t i = 0; i < markers.size();)
    {
        if (markers[i].kind == Marker::selectionStart && i + 1 < markers.size()
            && markers[i + 1].kind == Marker::selectionEnd)
        {
            const auto s = markers[i].position, e = markers[i + 1].position;
            // A pair with either end inside [start, end], or enclosing it, overlaps: an existing
            // 100..200 is removed by a new 150..300 and by 120..180.
            const bool overlaps = (s >= start && s <= end) || (e >= start && e <= end) || (s <= start && e >= end);
            if (overlaps)
            {
                markers.erase (markers.begin() + (std::ptrdiff_t) i, markers.begin() + (std::ptrdiff_t) i + 2);
                continue;
            }
            i += 2;
            continue;
        }
        ++i;
    }
}

void StreamSamplerComponent::selectPixels (int x0, int x1)
{
    const auto w = getWidth();
    if (w <= 0)
        return;

    const auto left = juce::jlimit (0, w, juce::jmin (x0, x1));
    const auto right = juce::jlimit (0, w - 1, juce::jmax (x0, x1));

    const auto toPosition = [&] (int x)
    {
        // Maps x across one ring length ending at displayEnd: with w 1000, ringSize 65536 and
        // displayEnd 100000, x 500 gives 67232 and x 0 gives 34464.
        return (juce::int64) ((double) displayEnd - (1.0 - (double) x / (double) w) * (double) ringSize);
    };

    // The left edge can map up to half a pixel of samples before the oldest one in the
    // ring, where the selection would never be consumed: keep it inside the ring.
    const auto start = juce::jmax (toPosition (left), writePosition - ringSize);
    // Keeping the end before writePosition means every selected sample is in the ring when
    // consumeRange writes it.
    const auto end = juce::jmin (toPosition (right), writePosition - 1);

    // A click or short drag still removes the selections under it, even when no new one is added.
    if (start <= end)
        removeOverlappingSelections (start, end);

    // Only a drag of more than 3 pixels covering at least two positions makes a selection.
    if (std::abs (left - right) > 3 && start < end)
    {
        insertMarker ({ start, Marker::selectionStart, {} });
        insertMarker ({ end, Marker::selectionEnd, {} });
    }
}

std::vector<StreamSamplerComponent::Marker> StreamSamplerComponent::getMarkersInPlayOrder() const
{
    std::vector<Marker> result;
    // Markers exactly at writePosition appear in neither pass.
    for (const auto& m : markers)
        if (m.position > writePosition)
            result.push_back (m);
    for (const auto& m : markers)
        if (m.position < writePosition)
            result.push_back (m);
    return result;
}

//==============================================================================
void StreamSamplerComponent::timerCallback (int timerId)
{
    switch (timerId)
    {
        case refreshTimer:      refresh(); break;
        case stationInfoTimer:  addStationInfo(); break;
        case freezeTimer:       thaw(); break;
        case firstPaintTimer:   repaint(); stopTimer (firstPaintTimer); break;
        default: break;
    }
}

void StreamSamplerComponent::refresh()
{
    const auto w = getWidth();

    // Below one sample per pixel, a view wider than the ring, the waveform is neither scrolled nor
    // rebuilt; only the selection rectangles are.
    if (samplesPerPixel >= 1.0)
    {
        // The unscrolled fraction of a pixel is carried forward: at 65.536 samples per pixel, 4800
        // new samples give 73.24 pixels, a shift of 73 and a carry of 0.24.
        const auto pixels = (double) (writePosition - lastRefreshPosition) / samplesPerPixel + scrollRemainder;
        const auto d = std::nearbyint (pixels);
        scrollRemainder = pixels - d;
        if (! std::isfinite (scrollRemainder))
            scrollRemainder = 0.0;

        // displayEnd is the position actually drawn at the right edge, lagging by the carry: 0.24
        // × 65.536 ≈ 15.7, so 16 samples behind writePosition.
        displayEnd = (juce::int64) std::floor ((double) writePosition - scrollRemainder * samplesPerPixel + 0.5);

        const auto shift = (juce::int64) d;
        if (shift > 0 && w != 0 && (int) columns.size() == w)
        {
            const auto half = (float) getHeight() / 2.0f;
            const auto oldest = writePosition - ringSize;
            const auto mask = (juce::int64) ringSize - 1;

            for (int i = 0; i < w; ++i)
            {
                // Columns still on screen move left by the shift; only the newest ones on the
                // right are computed from the ring.
                if ((juce::int64) i + shift < w)
                {
                    columns[(size_t) i] = columns[(size_t) (i + shift)];
                    continue;
                }

                const auto from = oldest + (juce::int64) std::llround (i * samplesPerPixel);
                const auto to = juce::jmin (oldest + (juce::int64) std::llround ((i + 1) * samplesPerPixel), writePosition - 1);

                auto lo = FLT_MAX, hi = -FLT_MAX;
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto* data = ring.getReadPointer (ch);
                    for (auto p = from; p < to; ++p)
                    {
                        const auto v = data[p & mask];
                        lo = juce::jmin (lo, v);
                        hi = juce::jmax (hi, v);
                    }
                }

                // +1 maps to the top and −1 to the bottom, lower holding the minimum's y and upper
                // the maximum's; an empty column gets upper = height and lower = 0, which paint's
                // y0 < y1 + 1 test skips.
                if (from < to)
                    columns[(size_t) i] = { half - lo * half, half - hi * half };
                else
                    columns[(size_t) i] = { 0.0f, (float) getHeight() };   // nothing to draw
            }
        }

        lastRefreshPosition = writePosition;
    }

    selectionRects.clear();
    if (w > 0)
    {
        // startPixel starts at 0, so an end met before any start makes a rectangle from the left
        // edge.
        int startPixel = 0;
        bool open = false;
        for (const auto& m : getMarkersInPlayOrder())
        {
            // Rounds a position to a pixel: displayEnd - ringSize gives 0 and displayEnd gives w.
            const auto pixel = (int) std::floor ((double) w * (double) (m.position + ringSize - displayEnd) / (double) ringSize + 0.5);
            if (m.kind == Marker::selectionStart)
            {
                startPixel = pixel;
                open = true;
            }
            else if (m.kind == Marker::selectionEnd)
            {
                selectionRects.push_back ({ startPixel, (int) drawingArea.getY(), pixel - startPixel, (int) drawingArea.getHeight() });
                open = false;
            }
        }

        // A start with no end after it extends to the right edge.
        if (open)
            selectionRects.push_back ({ startPixel, (int) drawingArea.getY(), w - startPixel, (int) drawingArea.getHeight() });
    }

    // Sent on every refresh, not only on change; two markers are the fewest a selection takes.
    router.sendMessage (markers.size() >= 2 ? "notify/selection" : "notify/no_selection");
    repaint();
}

void StreamSamplerComponent::addStationInfo()
{
    // A missing status child yields empty values, leaving only spaces and the time in the text.
    const auto status = store.getChildWithName ("status");

    juce::String text;
    for (auto* key : { "description", "name", "stream_data", "meta_data", "url" })
    {
        auto value = status.getProperty (key).toString();
        if (juce::String (key) == "url")
            value = wmk::urlWithoutUserInfo (value);   // clips are shared; passwords are not
        text << value << " ";
    }

    const auto now = juce::Time::getCurrentTime();
    text << now.toString (true, true, true, true) << " " << now.getTimeZone();

    // While no blocks arrive the position stands still: one entry per position.
    if (! stationInfo.empty() && stationInfo.back().position == writePosition)
        stationInfo.back().text = text;
    else
        stationInfo.push_back ({ writePosition, Marker::stationInfo, text });
}

//==============================================================================
void StreamSamplerComponent::freeze()
{
    // Each mouse move restarts the 4 s timer, so the view stays frozen while the pointer moves and
    // thaws 4 s after it stops, on exit, or on mouse-up.
    frozen = true;
    startTimer (freezeTimer, 4000);
}

void StreamSamplerComponent::thaw()
{
    // Held samples are not written here; pushSamples writes them ahead of the next block.
    frozen = false;
    stopTimer (freezeTimer);
}

void StreamSamplerComponent::mouseMove (const juce::MouseEvent&)   { freeze(); }
void StreamSamplerComponent::mouseEnter (const juce::MouseEvent&)  { freeze(); }
void StreamSamplerComponent::mouseDown (const juce::MouseEvent&)   { freeze(); }
void StreamSamplerComponent::mouseExit (const juce::MouseEvent&)   { thaw(); }

void StreamSamplerComponent::mouseDrag (const juce::MouseEvent& e)
{
    dragging = true;
    dragStartX = juce::roundToInt (e.mouseDownPosition.x);
    dragEndX = e.x;
    repaint();
}

void StreamSamplerComponent::mouseUp (const juce::MouseEvent& e)
{
    // The mouse-down point is the other edge; order does not matter since selectPixels sorts the
    // two.
    selectPixels (e.x, juce::roundToInt (e.mouseDownPosition.x));
    dragging = false;
    repaint();
    thaw();
}

//==============================================================================
void StreamSamplerComponent::paint (juce::Graphics& g)
{
    const auto top = drawingArea.getY();
    const auto bottomLimit = drawingArea.getBottom();

    g.setColour (wmk::LookColours::amber);
    for (size_t i = 0; i < columns.size(); ++i)
    {
        // Each column is a 1-pixel-wide bar clamped into the drawing area; the +1 keeps silence
        // visible as a 1-pixel bar at mid height.
        const auto y0 = juce::jlimit (top, bottomLimit, top + columns[i].upper);
        const auto y1 = juce::jlimit (top, bottomLimit, top + columns[i].lower);
        if (y0 < y1 + 1.0f)
            g.fillRect (juce::Rectangle<float> ((float) i, y0, 1.0f, y1 + 1.0f - y0));
    }

    if (dragging)
    {
        g.setColour (wmk::LookColours::amber.withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle ((float) juce::jmin (dragStartX, dragEndX), top,
                                (float) std::abs (dragEndX - dragStartX), drawingArea.getHeight(), cornerSize);
    }

    const juce::Colour red (0xffff0000);
    for (const auto& rect : selectionRects)
    {
        // Inset by 2 pixels on each side; a rectangle narrower than 4 pixels becomes 0 wide.
        const auto r = juce::Rectangle<float> ((float) rect.getX() + 2.0f, (float) rect.getY() + 2.0f,
                                               juce::jmax (0.0f, (float) rect.getWidth() - 4.0f),
                                               juce::jmax (0.0f, (float) rect.getHeight() - 4.0f));

        g.setGradientFill (juce::ColourGradient (red.withAlpha ((juce::uint8) 0x1a), 0.0f, top,
                                                 red.withAlpha ((juce::uint8) 0x4c), 0.0f, drawingArea.getHeight(), false));
        g.fillRoundedRectangle (r, cornerSize);

        // Only a rectangle starting at the left edge gets the WAIT label.
        if (rect.getX() == 0)
        {
            g.setColour (red);
            g.drawText ("WAIT", juce::Rectangle<float> (5.0f, top + drawingArea.getHeight() - 20.0f, 50.0f, 15.0f),
                        juce::Justification::centredLeft, true);
        }

        g.setColour (red);
        g.drawRoundedRectangle (r, cornerSize, 2.0f);
    }
}

void StreamSamplerComponent::paintOverChildren (juce::Graphics& g)
{
    if (! frozen)
        return;

    const auto w = getWidth(), h = getHeight();
    // The 200×40 box is centred across and within the top half: a height of 300 puts it at y 55.
    const juce::Rectangle<int> box ((w - 200) / 2, (juce::jmax (0, h - h / 2) - 40) / 2, 200, 40);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x4c));
    g.fillRect (box);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (18.0f, juce::Font::bold));
    g.drawText ("PAUSED", box.withHeight (20), juce::Justification::centred, false);
    g.setFont (juce::Font (14.0f, juce::Font::bold));
    g.drawText ("SELECT AREA TO SAVE", box.withTrimmedTop (20), juce::Justification::centred, false);
}

void StreamSamplerComponent::resized()
{
    const auto w = getWidth();
    // A zero width keeps the previous columns and scale, and avoids dividing by zero below.
    if (w == 0)
        return;

    columns.resize ((size_t) w);
    // Putting lastRefreshPosition one ring length back makes the next shift equal the width, so
    // every column is rebuilt at the new scale.
    lastRefreshPosition = writePosition - ringSize;
    // For example 65536 / 1000 gives 65.536; a width above ringSize gives less than 1, and refresh
    // then leaves the waveform alone.
    samplesPerPixel = (double) ringSize / (double) w;
    drawingArea = { 0.0f, 0.0f, (float) w, (float) getHeight() };
}
