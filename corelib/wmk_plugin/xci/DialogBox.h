#pragma once

#include "SmallButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** A message strip over the middle third of its parent with one "OK" button.
    Messages that arrive while one shows wait (at most 8; later ones are dropped)
    and follow one per click. Message thread only.
*/
class DialogBox : public juce::Component,
                  public juce::Button::Listener
{
public:
    DialogBox();
    ~DialogBox() override;

    void showMessage (const juce::String& text);

    const juce::String& getMessage() const noexcept  { return message; }
    bool isShowingMessage() const noexcept           { return showing; }
    int getNumWaiting() const noexcept               { return waiting.size(); }
    juce::Button& getOkButton() noexcept             { return okButton; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

private:
    juce::String message;
    BasicTextButton okButton { "OK" };
    bool showing = false;
    juce::StringArray waiting;
    juce::Point<int> rowOrigin;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DialogBox)
};

} // namespace wmk
