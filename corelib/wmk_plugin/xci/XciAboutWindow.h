#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/common/XmlComponentInterface.h"
#include "wmk_plugin/xci/BasicWindowHolder.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{
namespace wmk
{

/** The about window (type "about_window"): a floating holder titled "About" whose
    400 x 200 content shows the two logos, the version, the definition's "text" and
    the build information. "notify/show_about" shows it. The item's component is the
    holder; this object is its content. Message thread only.
*/
class XciAboutWindow : public ::wmk::XmlComponentInterface,
                       public juce::Component
{
public:
    explicit XciAboutWindow (const ::wmk::ObjConfig& config);
    ~XciAboutWindow() override;

    juce::Component* getComponent() override   { return &window; }
    void update() override;

    /** The whole about text for the given "text" attribute. */
    static juce::String buildText (const juce::String& text);

    void resized() override;
    void paint (juce::Graphics&) override;

    juce::TextEditor& getTextEditor() noexcept             { return text; }
    ::wmk::BasicWindowHolder& getWindow() noexcept         { return window; }

private:
    juce::TextEditor text;
    ::wmk::BasicWindowHolder window;
    ::wmk::AutoMessageHandler<::wmk::MessageRouterProxy> handlers;
    std::unique_ptr<juce::Drawable> logo, wordmark;

    JUCE_DECLARE_NON_COPYABLE (XciAboutWindow)
};

} // namespace wmk
} // namespace wmk
