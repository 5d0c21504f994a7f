#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** A framed floating panel with a title strip and a close button, hosting a content
    component that its owner keeps. It fades in (150 ms) and out (200 ms); closing only
    hides it. Message thread only.
*/
class BasicWindowHolder : public juce::Component,
                          public juce::Button::Listener
{
public:
    class CloseButton : public juce::Button
    {
    public:
        CloseButton();
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    };

    BasicWindowHolder();
    ~BasicWindowHolder() override;

    /** The content is not owned; it becomes a child of the holder. */
    void setContent (juce::Component* newContent);
    juce::Component* getContent() const noexcept     { return content; }

    void setTitle (const juce::String& newTitle);
    const juce::String& getTitle() const noexcept    { return title; }

    /** A content size below 1 in either direction means "fill the frame". */
    void setContentSize (int width, int height);

    /** The holder's height less its content's: borders, title strip and margins. */
    int getChromeHeight() const noexcept                  { return 2 * border + titleHeight + 2 * margin; }

    juce::Rectangle<int> getFrameArea() const noexcept   { return frameArea; }
    juce::Rectangle<int> getTitleArea() const noexcept   { return titleArea; }
    juce::Rectangle<int> getContentArea() const noexcept { return contentArea; }
    CloseButton& getCloseButton() noexcept                { return closeButton; }

    void setVisible (bool shouldBeVisible) override;
    void resized() override;
    void paint (juce::Graphics&) override;
    void buttonClicked (juce::Button*) override;

    juce::Colour colour;

private:
    bool inVisibilityChange = false;
    juce::Rectangle<int> contentArea, titleArea, frameArea;
    int border = 15;
    float outlineWidth = 1.0f;
    int margin = 10;
    int titleHeight = 20;
    juce::String title { "Window" };
    juce::Component* content = nullptr;
    CloseButton closeButton;
    juce::ComponentAnimator animator;
    int contentWidth = -1, contentHeight = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BasicWindowHolder)
};

} // namespace wmk
