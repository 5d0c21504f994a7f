/*
 * Checks the audition preview, built through the component factory and driven only by router
 * messages. An attached clip sets the name, the length text and the waveform. Position messages
 * move a play-head, and a stop of the shown clip arms a hide timer. A release on the waveform
 * sends a jump position. The fixture owns the preview, writes silent WAV clips into a folder under
 * the user home, and records every jump the preview posts. Tests act by sending messages and read
 * the results back through the preview's getters.
 */
#include "ProductUiTestSupport.h"

#include "ui/XciAuditionPreview.h"
#include "support/WavFile.h"

#include "wmk_core/messages/AutoMessageHandler.h"

using namespace uitest;

namespace
{
    struct PreviewTest : ProductUiTest
    {
        PreviewTest()
        {
            // Registered directly, so that the fixture builds the preview alone, without the
            // editor.
            wmk::XmlComponentFactory::registerType ("audition_preview", [] (const wmk::ObjConfig& c) -> wmk::XmlComponentInterface*
                                                    { return new XciAuditionPreview (c); });
            item.reset (wmk::XmlComponentFactory::create ("audition_preview", recordFor ("Audition Preview", "audition_preview")));
            preview = dynamic_cast<XciAuditionPreview*> (item.get());
            preview->setBounds (0, 0, 400, 120);
            // Starts hidden; the first test expects an attach to make it visible.
            preview->setVisible (false);

            // Jumps the preview sends travel on the same router; each payload is kept as a sample
            // position for the click test.
            jumps.addHandler ("notify/audition_jump_to", [this] (const wmk::Msg& m) { sentJumps.push_back ((juce::int64) m.payload); });
        }

        ~PreviewTest() override
        {
            // The preview is destroyed first; then the folder is removed, so each test starts with
            // no clips.
            item.reset();
            folder.deleteRecursively();
        }

        /** A silent clip of n samples written and loaded as the clips list does. */
        wmk::AudioSampleFile::Ptr clip (const juce::String& name, int n, double rate = 44100.0)
        {
            folder.createDirectory();
            juce::AudioBuffer<float> audio (2, n);
            audio.clear();
            const auto file = folder.getChildFile (name);
            wmk::AudioSampleFile::Ptr sample (new wmk::AudioSampleFile());
            // Null when either writing or reading back fails, so callers assert before using the
            // clip; at 44100 Hz, 44100 samples make one second and 110250 make 2.5 seconds.
            if (! kelvotest::writeWav (file, audio, rate, 16) || ! sample->loadFromFile (file))
                return nullptr;
            return sample;
        }

        void send (const char* name, const juce::var& payload)
        {
            auto& router = processor->getRouter();
            router.send ({ router.getIdFor (name), payload });
        }

        /** A release over the waveform at x. */
        void releaseAt (int x)
        {
            auto& w = preview->getWaveform();
            const juce::Point<float> p ((float) x, 10.0f);
            // Both the event's component and its originator are the waveform, at y 10, with a
            // click count of one.
            const juce::MouseEvent e (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                      &w, &w, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
            // Called directly with no mouseDown before it, so only the release's handling is
            // exercised.
            w.mouseUp (e);
        }

        const juce::File folder { wmk::getUserHomeFolder().getChildFile ("preview clips") };
        std::unique_ptr<wmk::XmlComponentInterface> item;
        XciAuditionPreview* preview = nullptr;
        // Initialised from the processor the base fixture has already made, since members are
        // built after the base class.
        wmk::AutoMessageHandler<wmk::MessageRouter> jumps { processor->getRouter() };
        std::vector<juce::int64> sentJumps;
    };
}

TEST_F (PreviewTest, AttachingShowsTheClipsNameAndLength)
{
    auto sample = clip ("Kelvo 001.wav", 44100);
    ASSERT_NE (sample, nullptr);

    send ("notify/audition_attached", juce::var (sample.get()));
    EXPECT_TRUE (preview->isVisible());
    EXPECT_EQ (preview->getClipName(), "Kelvo 001.wav");
    EXPECT_EQ (preview->getSecondsText(), "1.0 seconds");
    EXPECT_EQ (preview->getClipId(), sample->getId());
    // Below the 20-pixel title, inset one pixel on each side and at the bottom: 400 - 2 = 398 wide
    // and 120 - 22 - 1 = 97 high.
    EXPECT_EQ (preview->getWaveform().getBounds(), juce::Rectangle<int> (1, 22, 398, 97));
    EXPECT_EQ (preview->getTitleArea(), juce::Rectangle<int> (0, 0, 400, 20));

    auto longer = clip ("Kelvo 002.wav", 110250);
    send ("notify/audition_attached", juce::var (longer.get()));
    EXPECT_EQ (preview->getClipName(), "Kelvo 002.wav");
    EXPECT_EQ (preview->getSecondsText(), "2.5 seconds");

    // Something that is no clip leaves the texts and drops the waveform.
    send ("notify/audition_attached", juce::var());
    EXPECT_EQ (preview->getClipName(), "Kelvo 002.wav");
    EXPECT_EQ (preview->getWaveform().getBuffer(), nullptr);

    // With no buffer, the waveform area at (200, 60) paints plain panelDark, while the title row
    // at (0, 0) keeps the panel colour.
    const auto image = kelvotest::renderComponent (*preview);
    EXPECT_EQ (image.getPixelAt (200, 60), wmk::LookColours::panelDark);
    EXPECT_EQ (image.getPixelAt (0, 0), wmk::LookColours::panel);

    // At 5 pixels high the waveform's top lies past the bottom edge, and its height stays zero
    // rather than going negative.
    preview->setBounds (0, 0, 10, 5);
    EXPECT_EQ (preview->getWaveform().getBounds(), juce::Rectangle<int> (1, 6, 8, 0));
}

TEST_F (PreviewTest, PlayHeadFollowsThePositionAndIsNotDrawnAtTheEnd)
{
    auto sample = clip ("Kelvo 001.wav", 44100);
    send ("notify/audition_attached", juce::var (sample.get()));
    auto& waveform = preview->getWaveform();
    const auto w = waveform.getWidth();

    struct Case { juce::int64 position; double fraction; bool drawn; };
    // The fraction is the position over 44100 and is not clamped, so 50000 gives about 1.134; from
    // 1.0 on, no play-head is drawn.
    for (auto c : { Case { 0, 0.0, true }, Case { 22050, 0.5, true }, Case { 44100, 1.0, false }, Case { 50000, 50000.0 / 44100.0, false } })
    {
        SCOPED_TRACE (c.position);
        send ("notify/audition_status_position", c.position);
        EXPECT_DOUBLE_EQ (waveform.getPosition(), c.fraction);

        // The clip is silent, so its waveform leaves the top row empty; only the
        // play-head reaches it.
        const auto image = kelvotest::renderComponent (waveform);
        const auto top = kelvotest::inkBox (image.getClippedImage ({ 0, 0, w, 1 }));
        EXPECT_EQ (! top.isEmpty(), c.drawn);
        if (c.drawn)
        {
            // With the 398-pixel width, the halfway case expects the ink centred within two pixels
            // of x 199.
            EXPECT_LE (std::abs (top.getCentreX() - juce::roundToInt (w * c.fraction)), 2);
        }
    }
}

TEST_F (PreviewTest, HidesTwoSecondsAfterItsOwnClipStopped)
{
    auto sample = clip ("Kelvo 001.wav", 44100);
    send ("notify/audition_attached", juce::var (sample.get()));

    // An id one past the attached clip's stands for some other clip.
    send ("notify/audition_status_stopped", sample->getId() + 1);
    EXPECT_FALSE (preview->isTimerRunning()) << "another clip's stop";

    send ("notify/audition_status_stopped", sample->getId());
    EXPECT_TRUE (preview->isTimerRunning());
    EXPECT_EQ (preview->getTimerInterval(), 2000);

    // Any position message counts as playing again and stops the pending hide.
    send ("notify/audition_status_position", (juce::int64) 100);
    EXPECT_FALSE (preview->isTimerRunning()) << "playing again";

    send ("notify/audition_status_stopped", sample->getId());
    // Invoked directly instead of waiting out the 2000 ms.
    preview->timerCallback();
    EXPECT_FALSE (preview->isVisible());
    EXPECT_EQ (preview->getClipName(), "Kelvo 001.wav") << "the clip stays while hidden";

    // Reattaching the same clip undoes the hide and leaves no timer running.
    send ("notify/audition_attached", juce::var (sample.get()));
    EXPECT_TRUE (preview->isVisible());
    EXPECT_FALSE (preview->isTimerRunning());
}

TEST_F (PreviewTest, ClicksJumpWithinTheClip)
{
    releaseAt (10);
    EXPECT_TRUE (sentJumps.empty()) << "no clip attached";

    // The odd length makes the halfway case test truncation: 199 / 398 × 44101 = 22050.5, which is
    // cut to 22050.
    const int n = 44101;
    auto sample = clip ("Kelvo 001.wav", n);
    send ("notify/audition_attached", juce::var (sample.get()));
    const auto w = preview->getWaveform().getWidth();

    struct Case { int x; juce::int64 position; };
    // Expected positions are x / w × n, truncated, with x below 0 clamped to 0 and x past the
    // width clamped to n.
    const Case cases[] = { { 0, 0 }, { w / 2, (juce::int64) ((double) (w / 2) / w * n) }, { -20, 0 }, { w + 30, n } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        sentJumps.clear();
        // Arms the hide timer before each release, so the check below shows that the jump leaves
        // it stopped.
        send ("notify/audition_status_stopped", sample->getId());
        releaseAt (c.x);
        ASSERT_EQ (sentJumps.size(), 1u);
        EXPECT_EQ (sentJumps[0], c.position);
        EXPECT_FALSE (preview->isTimerRunning()) << "a jump keeps the preview";
    }

    // Holds only for an even width: with w 397, the middle case would give 198 / 397 × 44101,
    // about 21995.
    EXPECT_EQ (cases[1].position, n / 2) << "the width the cases assume is even";
}
