/*
 * Tests for the stream sampler view and its saved-clips list: ring sizing, pixel selections,
 * saving clips to WAV files, freezing on hover, station information in clip headers and error
 * reports. A SamplerRig builds a list and a view on one store and router, and SamplerFixture adds
 * one rig to the clips fixture. Most tests fill the ring with a ramp, tick the refresh timer so
 * pixels map to positions, and select. A save request is served only by the next pushed block.
 * Each clip is then checked against the ramp values for its range.
 */
#include "RecordingTestSupport.h"

#include <cstdlib>
#include <ctime>

using namespace rectest;

namespace
{
    constexpr int viewWidth = 512;
    constexpr int viewHeight = 100;

    // Builds an event on c from the main mouse source at (x, 10) with the press at (downX, 10),
    // for driving the view's hover handlers directly.
    juce::MouseEvent mouseAt (juce::Component& c, float x, float downX = 0.0f)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, 10.0f }, {},
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time::getCurrentTime(),
                                 { downX, 10.0f }, juce::Time::getCurrentTime(), 1, false);
    }

    // Every written clip must hold exactly the ramp of its [start, end) (1 LSB allowed).
    void expectClipHolds (const juce::File& file, juce::int64 start, juce::int64 end)
    {
        // Frames come back as left/right pairs; the right channel carries the negated ramp, so
        // swapped or duplicated channels fail the check.
        const auto frames = RiffFile (file).frames();
        ASSERT_EQ ((juce::int64) frames.size(), end - start) << file.getFileName();
        for (size_t i = 0; i < frames.size(); ++i)
        {
            const auto v = rampValue (start + (juce::int64) i);
            ASSERT_NEAR (frames[i].first, v, 1) << file.getFileName() << " frame " << i;
            ASSERT_NEAR (frames[i].second, -v, 1) << file.getFileName() << " frame " << i;
        }
    }
}

/** A list and a view on one store, the view sized and ready. */
struct SamplerRig
{
    // The view needs the list already built; members are initialised in declaration order, so list
    // must stay declared before view. The size lets selectPixels turn pixels into positions.
    SamplerRig (juce::ValueTree store, wmk::MessageRouter& r) : router (r), list (store, r), view (1200000, 44100.0, list, store, r)
    {
        view.setSize (viewWidth, viewHeight);
    }

    /** Fills the ring once and refreshes, so the display shows the whole window. */
    void fillAndRefresh()
    {
        pushRamp (view, view.getRingSize());
        // Until a refresh tick has run, selections are ignored, as
        // SelectingBeforeTheFirstRefreshIsHarmless shows.
        view.timerCallback (StreamSamplerComponent::refreshTimer);
    }

    // Markers come in start/end pairs, so four markers give two ranges; a trailing unpaired marker
    // is skipped by the i + 1 bound.
    std::vector<std::pair<juce::int64, juce::int64>> selections() const
    {
        std::vector<std::pair<juce::int64, juce::int64>> result;
        const auto& m = view.getMarkers();
        for (size_t i = 0; i + 1 < m.size(); i += 2)
            result.push_back ({ m[i].position, m[i + 1].position });
        return result;
    }

    void sendMessage (const juce::String& name)   { router.sendMessage (name); }

    // Held by reference, so the router must outlive the rig.
    wmk::MessageRouter& router;
    SavedSamplesComponent list;
    StreamSamplerComponent view;
};

// Forwards to one rig built on the base fixture's store and router, which are constructed before
// this member.
struct SamplerFixture : ClipsFixture
{
    void fillAndRefresh()                          { rig.fillAndRefresh(); }
    std::vector<std::pair<juce::int64, juce::int64>> selections() const   { return rig.selections(); }
    void sendMessage (const juce::String& name)   { rig.sendMessage (name); }

    SamplerRig rig { store, router };
    // Aliases of the rig's members, so tests can use list and view directly.
    SavedSamplesComponent& list = rig.list;
    StreamSamplerComponent& view = rig.view;
};

//==============================================================================
struct StreamSampler : SamplerFixture {};

TEST_F (StreamSampler, RingIsTheNextPowerOfTwoAndStartsEmpty)
{
    // 1,200,000 exceeds 2^20 (1,048,576), so the ring rounds up to 2^21 = 2,097,152.
    EXPECT_EQ (view.getRingSize(), 2097152);
    EXPECT_EQ (StreamSamplerComponent::ringSizeFor (1306122), 2097152);
    // A new view's write position starts at one full ring, with every ring sample still zero.
    EXPECT_EQ (view.getWritePosition(), view.getRingSize());
    EXPECT_EQ (view.getComponentID(), "stream_sampler");
    EXPECT_EQ (view.getRing().getMagnitude (0, view.getRingSize()), 0.0f);
}

TEST_F (StreamSampler, SaveWritesEverySelectionInPositionOrder)
{
    MessageLog log (router, { "notify/selection", "notify/no_selection" });
    fillAndRefresh();

    // Made out of position order; the markers come back sorted, so file n must hold the n-th range
    // from the left.
    view.selectPixels (300, 340);
    view.selectPixels (40, 90);
    view.selectPixels (150, 200);
    const auto marked = selections();
    ASSERT_EQ (marked.size(), 3u);

    // The selection notice goes out on a refresh tick, not at selection time.
    view.timerCallback (StreamSamplerComponent::refreshTimer);
    EXPECT_EQ (log.last(), "notify/selection");

    sendMessage ("notify/save_selection");
    // Saving happens while a block is pushed, so nothing is on disk until pushRamp runs.
    EXPECT_TRUE (wavFiles().isEmpty()) << "the request waits for the next block";
    pushRamp (view, 1024);

    const auto files = wavFiles();
    ASSERT_EQ (files.size(), 3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (files[i].getFileName(), "Kelvo 00" + juce::String (i + 1) + ".wav");
        expectClipHolds (files[i], marked[(size_t) i].first, marked[(size_t) i].second);
    }

    // A completed save clears every marker, and the next tick reports that no selection is left.
    EXPECT_EQ (view.markerCount(), 0);
    view.timerCallback (StreamSamplerComponent::refreshTimer);
    EXPECT_EQ (log.last(), "notify/no_selection");
    EXPECT_TRUE (drainReports().empty());
}

TEST_F (StreamSampler, ASelectionReachingTheOldestEndIsSavedByItselfAndShowsWait)
{
    fillAndRefresh();
    // Near the left edge, so the pushes below scroll the selection toward the oldest samples until
    // it must be saved.
    view.selectPixels (6, 30);
    const auto marked = selections();
    ASSERT_EQ (marked.size(), 1u);

    bool sawWait = false;
    // The loop ends only when the clip has been written and its markers removed.
    while (view.markerCount() > 0)
    {
        view.timerCallback (StreamSamplerComponent::refreshTimer);
        const auto& rects = view.getSelectionRectangles();
        // Once the selection's rectangle touches x = 0, the snapshot is scanned for a strongly
        // red, opaque pixel in the box x 5..54, y 80..94.
        if (! rects.empty() && rects[0].getX() == 0 && ! sawWait)
        {
            const auto image = view.createComponentSnapshot (view.getLocalBounds());
            const juce::Rectangle<int> waitArea (5, viewHeight - 20, 50, 15);
            for (int y = waitArea.getY(); y < waitArea.getBottom() && ! sawWait; ++y)
                for (int x = waitArea.getX(); x < waitArea.getRight() && ! sawWait; ++x)
                {
                    const auto p = image.getPixelAt (x, y);
                    sawWait = p.getAlpha() > 200 && p.getRed() > 200 && p.getGreen() < 60 && p.getBlue() < 60;
                }
        }

        // A file may exist only once the markers are gone, so no clip appears half-finished while
        // still marked.
        EXPECT_TRUE (wavFiles().isEmpty() || view.markerCount() == 0);
        pushRamp (view, 4096, 4096);
    }

    EXPECT_TRUE (sawWait);
    const auto files = wavFiles();
    ASSERT_EQ (files.size(), 1);
    // Complete as soon as the push returned: the header already holds the full length.
    EXPECT_EQ (RiffFile (files[0]).find ("data")->size, (juce::uint32) (marked[0].second - marked[0].first) * 4);
    expectClipHolds (files[0], marked[0].first, marked[0].second);
}

TEST_F (StreamSampler, SelectionTable)
{
    struct Case
    {
        const char* action;
        std::function<void (SamplerRig&)> run;
        int expectedSelections;
        int expectedFiles;
    };

    // Drags under 4 px are dropped; an overlapping, touching, inner or outer drag leaves one
    // selection; a click inside one removes it. Save then clear before any block writes nothing,
    // because the save waits for a block.
    const std::vector<Case> cases {
        { "drag of 3 px",  [] (auto& f) { f.view.selectPixels (100, 103); }, 0, 0 },
        { "drag of 4 px",  [] (auto& f) { f.view.selectPixels (100, 104); }, 1, 0 },
        { "overlapping",   [] (auto& f) { f.view.selectPixels (100, 200); f.view.selectPixels (150, 250); }, 1, 0 },
        { "touching",      [] (auto& f) { f.view.selectPixels (100, 200); f.view.selectPixels (200, 300); }, 1, 0 },
        { "inside",        [] (auto& f) { f.view.selectPixels (100, 200); f.view.selectPixels (120, 180); }, 1, 0 },
        { "containing",    [] (auto& f) { f.view.selectPixels (120, 180); f.view.selectPixels (100, 200); }, 1, 0 },
        { "separate",      [] (auto& f) { f.view.selectPixels (100, 200); f.view.selectPixels (300, 400); }, 2, 0 },
        { "click inside",  [] (auto& f) { f.view.selectPixels (100, 200); f.view.selectPixels (150, 150); }, 0, 0 },
        { "CLEAR",         [] (auto& f) { f.view.selectPixels (100, 200); f.sendMessage ("notify/clear_selection"); pushRamp (f.view, 512); }, 0, 0 },
        { "SAVE and CLEAR", [] (auto& f) { f.view.selectPixels (100, 200); f.sendMessage ("notify/save_selection");
                                           f.sendMessage ("notify/clear_selection"); pushRamp (f.view, 512); }, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.action);
        // Each case starts from an empty folder and its own router, so messages and files do not
        // carry over between cases.
        folder.deleteRecursively();
        wmk::MessageRouter freshRouter;
        SamplerRig f (store, freshRouter);
        f.fillAndRefresh();
        c.run (f);
        EXPECT_EQ ((int) f.selections().size(), c.expectedSelections);
        // Two markers per selection.
        EXPECT_EQ (f.view.markerCount(), 2 * c.expectedSelections);
        EXPECT_EQ (wavFiles().size(), c.expectedFiles);
    }
}

TEST_F (StreamSampler, ReplacingASelectionKeepsTheNewRange)
{
    fillAndRefresh();
    view.selectPixels (100, 200);
    const auto old = selections();
    // An overlapping drag replaces the earlier range rather than merging with it, so both ends
    // move right.
    view.selectPixels (150, 250);
    const auto now = selections();
    ASSERT_EQ (now.size(), 1u);
    EXPECT_GT (now[0].first, old[0].first);
    EXPECT_GT (now[0].second, old[0].second);
}

TEST_F (StreamSampler, ADragFromBeyondTheLeftEdgeIsSavedInFull)
{
    MessageLog log (router, { "notify/selection", "notify/no_selection" });
    fillAndRefresh();
    pushRamp (view, 1000);   // the display now ends before the write position

    view.selectPixels (-50, 200);
    const auto marked = selections();
    ASSERT_EQ (marked.size(), 1u);
    // The start is clamped to the oldest sample still in the ring, write position minus ring size.
    EXPECT_EQ (marked[0].first, view.getWritePosition() - view.getRingSize());

    sendMessage ("notify/save_selection");
    pushRamp (view, 256);

    const auto files = wavFiles();
    ASSERT_EQ (files.size(), 1);
    expectClipHolds (files[0], marked[0].first, marked[0].second);
    EXPECT_EQ (view.markerCount(), 0);
    view.timerCallback (StreamSamplerComponent::refreshTimer);
    EXPECT_EQ (log.last(), "notify/no_selection");
}

TEST_F (StreamSampler, SelectingBeforeTheFirstRefreshIsHarmless)
{
    pushRamp (view, 50000);
    view.selectPixels (10, 300);
    // Neither selection registers, so the later save request finds nothing to write.
    view.selectPixels (-100, 900);
    sendMessage ("notify/save_selection");
    pushRamp (view, 256);
    view.timerCallback (StreamSamplerComponent::refreshTimer);
    EXPECT_EQ (view.markerCount(), 0);
    EXPECT_TRUE (wavFiles().isEmpty());

    // A view that was never sized also ignores selections.
    StreamSamplerComponent unsized (1000, 44100.0, list, store, router);
    unsized.selectPixels (0, 100);
    unsized.timerCallback (StreamSamplerComponent::refreshTimer);
    EXPECT_EQ (unsized.markerCount(), 0);
}

//==============================================================================
TEST_F (StreamSampler, FreezingHoldsBlocksAndWritesThemInOrderAfterwards)
{
    fillAndRefresh();
    const auto before = view.getWritePosition();

    // Hover freezes the view: pushed blocks are held and the write position stays put.
    view.mouseEnter (mouseAt (view, 100));
    ASSERT_TRUE (view.isFrozen());

    // The held blocks continue the ramp from where the ring stopped.
    auto p = before;
    for (int i = 0; i < 3; ++i, p += 1000)
        view.pushSamples (rampBlock (p, 1000), 1000);
    EXPECT_EQ (view.getWritePosition(), before);
    EXPECT_EQ (view.getHeldSamples(), 3000);

    view.mouseExit (mouseAt (view, 100));
    EXPECT_FALSE (view.isFrozen());
    // The first push after thawing writes the 3000 held samples before its own 500.
    view.pushSamples (rampBlock (p, 500), 500);
    EXPECT_EQ (view.getWritePosition(), before + 3500);

    const auto& ring = view.getRing();
    const auto mask = view.getRingSize() - 1;
    // Starting 10 samples before the freeze checks that the earlier ring contents were not
    // disturbed; samples are scaled by 32768 to match the ramp's units.
    for (auto q = before - 10; q < before + 3500; ++q)
        ASSERT_NEAR (ring.getSample (0, (int) (q & mask)) * 32768.0f, (float) rampValue (q), 0.01f) << q;
}

TEST_F (StreamSampler, HeldSamplesBeyondTheRingAreDroppedAndTimer2Thaws)
{
    fillAndRefresh();
    const auto before = view.getWritePosition();
    view.mouseMove (mouseAt (view, 10));

    // Five quarter-ring blocks are 1.25 rings; the hold stops at one full ring and the rest is
    // dropped.
    const auto n = view.getRingSize() / 4;
    for (int i = 0; i < 5; ++i)
        view.pushSamples (rampBlock (before + (juce::int64) i * n, n), n);
    EXPECT_EQ (view.getHeldSamples(), view.getRingSize());

    // A freeze-timer tick also thaws, without a mouse exit.
    view.timerCallback (StreamSamplerComponent::freezeTimer);
    EXPECT_FALSE (view.isFrozen());
    view.pushSamples (rampBlock (0, 16), 16);
    // Only the position is checked: one held ring plus the 16 new samples.
    EXPECT_EQ (view.getWritePosition(), before + view.getRingSize() + 16);
}

//==============================================================================
TEST_F (StreamSampler, StationInformationNamesTheStreamWithoutCredentials)
{
    // Fixes the zone so the timestamp in the description ends in " UTC".
    setenv ("TZ", "UTC", 1);
    tzset();

    auto status = store.getChildWithName ("status");
    status.setProperty ("description", "D", nullptr);
    status.setProperty ("name", "N", nullptr);
    status.setProperty ("stream_data", "S", nullptr);
    status.setProperty ("meta_data", "M", nullptr);
    status.setProperty ("url", "http://u:p@h/s", nullptr);

    fillAndRefresh();
    view.selectPixels (200, 300);
    for (int i = 0; i < 10; ++i)
        view.timerCallback (StreamSamplerComponent::stationInfoTimer);
    // Ticks with no blocks in between collapse into one station-information entry.
    ASSERT_EQ (view.getStationInfo().size(), 1u) << "no blocks arrived between the ticks";

    sendMessage ("notify/save_selection");
    pushRamp (view, 256);

    const auto files = wavFiles();
    ASSERT_EQ (files.size(), 1);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (files[0]), true));
    ASSERT_NE (reader, nullptr);
    const auto description = reader->metadataValues[juce::WavAudioFormat::bwavDescription];
    // The description is the base name and the station fields, followed by the URL with its user
    // info removed.
    EXPECT_TRUE (description.startsWith ("KelvoD N S M http://h/s ")) << description;
    EXPECT_TRUE (description.endsWith (" UTC")) << description;
    EXPECT_FALSE (description.contains ("u:p"));
}

TEST_F (StreamSampler, AClipWithoutStationInformationHasTheBaseNameOnly)
{
    fillAndRefresh();
    view.selectPixels (200, 300);
    sendMessage ("notify/save_selection");
    pushRamp (view, 256);

    const auto files = wavFiles();
    ASSERT_EQ (files.size(), 1);
    // Without station information, the bext description (a 256-byte field) holds only the base
    // name.
    EXPECT_EQ (RiffFile (files[0]).field (RiffFile (files[0]).find ("bext")->offset, 256), "Kelvo");
}

TEST_F (StreamSampler, AnUnwritableFolderIsReportedOncePerClip)
{
    ASSERT_TRUE (root.createDirectory().wasOk());
    // A regular file stands where the save folder's parent should be, so the folder cannot be
    // created.
    ASSERT_TRUE (root.getChildFile ("blocker").replaceWithText ("x"));
    store.getChildWithName ("config").setProperty ("save_folder", root.getChildFile ("blocker/Kelvo Clips").getFullPathName(), nullptr);
    // Clears reports left from setup, so only the save's own report is counted.
    drainReports();

    fillAndRefresh();
    view.selectPixels (100, 200);
    sendMessage ("notify/save_selection");
    pushRamp (view, 256);

    const auto reports = drainReports();
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0].level, 2);
    EXPECT_TRUE (reports[0].text.startsWith ("Could not save the clip to " + root.getChildFile ("blocker/Kelvo Clips").getFullPathName()));
    // Markers are cleared even though the write failed, so the report is not repeated.
    EXPECT_EQ (view.markerCount(), 0);
}
