#pragma once

#include "SavedSamplesComponent.h"

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_core/messages/MessageRouter.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

/** The scrolling view of the recorded stream.

    Keeps the last N samples of the "recording" stream in a ring (N: the next power of
    two at or above the requested count), draws them scrolling right to left and lets
    the user mark selections with the mouse. A selection is written as a clip through
    the saved-clips list on "notify/save_selection", or by itself when its start
    reaches the oldest end of the ring; "notify/clear_selection" drops them all. Every
    100 ms it sends "notify/selection" or "notify/no_selection".

    All positions are absolute 64-bit sample counts: the ring holds the positions
    [write position - N, write position). Hovering freezes the view; blocks that arrive
    meanwhile are held (up to N samples) and written when it thaws.

    Message thread only.
*/
class StreamSamplerComponent : public juce::Component,
                               public juce::MultiTimer
{
public:
    struct Marker
    {
        enum Kind { selectionStart = 0, selectionEnd = 1, stationInfo = 2 };

        juce::int64 position = 0;
        int kind = selectionStart;
        juce::String text;
    };

    StreamSamplerComponent (int requestedSamples, double sampleRate, SavedSamplesComponent& savedSamples,
                            juce::ValueTree store, wmk::MessageRouter& router);
    ~StreamSamplerComponent() override;

    /** Makes the view as a new one for another rate: the ring is sized anew, and what
        was recorded, the selections and the station info are discarded (a half-written
        clip completes first). The component itself stays, so whatever holds it (the
        tour, the focus, the pointer, a drag in progress) keeps it. */
    void prepare (int requestedSamples, double sampleRate);

    /** Adds a stereo block (the ring takes channels 0 and 1; a mono block fills both). */
    void pushSamples (const juce::AudioBuffer<float>& block, int numSamples);

    /** The selection step of a mouse-up between the two x positions (pixels). */
    void selectPixels (int x0, int x1);

    //==============================================================================
    juce::int64 getWritePosition() const noexcept            { return writePosition; }
    juce::int64 getDisplayEnd() const noexcept               { return displayEnd; }
    int getRingSize() const noexcept                         { return ringSize; }
    double getSampleRate() const noexcept                    { return sampleRate; }
    const juce::AudioBuffer<float>& getRing() const noexcept { return ring; }
    int markerCount() const noexcept                         { return (int) markers.size(); }
    const std::vector<Marker>& getMarkers() const noexcept   { return markers; }
    const std::vector<Marker>& getStationInfo() const noexcept { return stationInfo; }
    const std::vector<juce::Rectangle<int>>& getSelectionRectangles() const noexcept { return selectionRects; }
    bool isFrozen() const noexcept                           { return frozen; }
    int getHeldSamples() const noexcept                      { return heldCount; }

    /** Markers after the write position, then those before it, each in list order. */
    std::vector<Marker> getMarkersInPlayOrder() const;

    static int ringSizeFor (int requestedSamples) noexcept;

    //==============================================================================
    void timerCallback (int timerId) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    static constexpr int refreshTimer = 0;
    static constexpr int stationInfoTimer = 1;
    static constexpr int freezeTimer = 2;
    static constexpr int firstPaintTimer = 3;

private:
    void writeBlock (const juce::AudioBuffer<float>& block, int offset, int n);
    void consumeRange (juce::int64 start, juce::int64 count);
    void handleStretch (juce::int64 a, juce::int64 b);
    void closeClip();
    void refresh();
    void addStationInfo();
    void freeze();
    void thaw();
    void removeOverlappingSelections (juce::int64 start, juce::int64 end);
    void insertMarker (const Marker& m);

    int ringSize;
    double sampleRate;
    juce::AudioBuffer<float> ring;
    juce::int64 writePosition;
    juce::int64 displayEnd = 0;
    juce::int64 lastRefreshPosition;
    double samplesPerPixel = 1.0;
    double scrollRemainder = 0.0;

    struct Column { float lower = 0.0f, upper = 0.0f; };
    std::vector<Column> columns;
    std::vector<juce::Rectangle<int>> selectionRects;

    juce::AudioBuffer<float> hold;
    int heldCount = 0;

    bool frozen = false, dragging = false;
    int dragStartX = 0, dragEndX = 0;
    bool saveRequested = false, clearRequested = false;
    bool nowInSelection = false, previousInSelection = false;

    std::unique_ptr<SavedSamplesComponent::ClipWriter> clip;
    std::vector<Marker> markers;
    std::vector<Marker> stationInfo;

    juce::Rectangle<float> drawingArea;
    static constexpr float cornerSize = 6.0f;

    SavedSamplesComponent& savedSamples;
    juce::ValueTree store;
    wmk::MessageRouter& router;
    wmk::AutoMessageHandler<wmk::MessageRouter> handler { router };

    JUCE_DECLARE_NON_COPYABLE (StreamSamplerComponent)
};
