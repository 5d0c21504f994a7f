/*
 * Tests the XML dialog box item, which queues texts sent on system/error and shows them one at a
 * time. pressOk calls buttonClicked directly, so each press takes effect at once.
 */
#include "WidgetTestSupport.h"

#include "wmk_plugin/xci/XmlDialogBox.h"

using namespace editortest;

namespace
{
    class DialogBoxTest : public WidgetTest
    {
    protected:
        wmk::wmk::XmlDialogBox& makeBox()
        {
            // Keeps the errordialog node so tests can change its gui properties later.
            boxNode = node ("Errors", "errordialog");
            return make<wmk::wmk::XmlDialogBox> (boxNode, parent);
        }

        /** What the OK button's click does (triggerClick would post it). */
        static void pressOk (wmk::DialogBox& box)   { box.buttonClicked (&box.getOkButton()); }

        // A fresh random tooltip guarantees the property really changes on every call.
        void reattach()   { gui (boxNode).setProperty ("tooltip", juce::Uuid().toString(), nullptr); }

        juce::ValueTree boxNode;
    };
}

TEST_F (DialogBoxTest, StaysHiddenUntilATextAndShowsTextsInTurnInTheMiddleThird)
{
    auto& item = makeBox();
    auto& box = item.getDialog();
    EXPECT_FALSE (box.isVisible()) << "an empty box would cover the editor";

    send ("system/error", "First");
    send ("system/error", "Second");
    EXPECT_TRUE (box.isVisible());
    EXPECT_EQ (box.getMessage(), "First");
    // (0, 96, 900, 96) is the full width over the middle third of the parent's height.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 96, 900, 96));

    pressOk (box);
    EXPECT_TRUE (box.isVisible());
    EXPECT_EQ (box.getMessage(), "Second");

    pressOk (box);
    EXPECT_FALSE (box.isVisible());
}

TEST_F (DialogBoxTest, KeepsEightWaitingTextsAndShowsNumbersButNoEmptyPayloads)
{
    auto& box = makeBox().getDialog();

    // A void var and an empty string are both skipped, so the box stays hidden.
    send ("system/error", juce::var());
    send ("system/error", "");
    EXPECT_FALSE (box.isVisible());

    send ("system/error", 42);
    // A number is shown as its text.
    EXPECT_EQ (box.getMessage(), "42");

    for (int i = 0; i < 9; ++i)
        send ("system/error", "More " + juce::String (i));

    // Nine more arrive while 42 is shown, but only eight are kept waiting, so one is dropped and
    // the shown text stays.
    EXPECT_EQ (box.getNumWaiting(), 8);
    EXPECT_EQ (box.getMessage(), "42");
}

TEST_F (DialogBoxTest, ReattachingNeitherSubscribesAgainNorChangesWhatIsShown)
{
    auto& box = makeBox().getDialog();

    // Three reattachments before any text still leave a single subscription: one send shows the
    // text and leaves nothing waiting.
    for (int i = 0; i < 3; ++i)
        reattach();

    EXPECT_FALSE (box.isVisible());
    send ("system/error", "Once");
    EXPECT_EQ (box.getNumWaiting(), 0);

    reattach();
    EXPECT_TRUE (box.isVisible()) << "a shown text stays shown";
    EXPECT_EQ (box.getMessage(), "Once");

    // "visible" false hides no text either: the texts alone decide.
    gui (boxNode).setProperty ("visible", false, nullptr);
    EXPECT_TRUE (box.isVisible());
    pressOk (box);
    EXPECT_FALSE (box.isVisible());
    // With no texts left, setting visible back to true does not show the box.
    gui (boxNode).setProperty ("visible", true, nullptr);
    EXPECT_FALSE (box.isVisible());
}
