#pragma once

#include "wmk_core/messages/AutoMessageHandler.h"
#include "wmk_plugin/xci/XciImage.h"

#include <functional>

namespace wmk
{
namespace wmk
{

/** An image (type "splash_screen") shown at most once a day of the month.

    Built on a day of the month other than the stored "SPLASH_SCREEN_DATE" (a value
    that is no number counts as another day), it stays visible for 126 ticks of 40 ms
    and stores today; built on the stored day it hides itself as soon as it is shown.
    A click or "notify/tour_started" hides it at once. Message thread only.
*/
class XciSplashScreen : public XciImage,
                        public juce::Timer
{
public:
    explicit XciSplashScreen (const ::wmk::ObjConfig& config);
    ~XciSplashScreen() override;

    /** Replaces the clock that gives today's day of the month (tests); null restores
        the local clock. Read by splash screens built afterwards.
    */
    static void setDayOfMonthSource (std::function<int()> source);

    void timerCallback() override;
    void visibilityChanged() override;
    void mouseUp (const juce::MouseEvent&) override;

    int getDismissed() const noexcept   { return dismissed; }
    int getTicksLeft() const noexcept   { return ticksLeft; }

private:
    static int today();

    ::wmk::AutoMessageHandler<::wmk::MessageRouterProxy> handlers;
    int dismissed = 0;
    int ticksLeft = 125;

    JUCE_DECLARE_NON_COPYABLE (XciSplashScreen)
};

} // namespace wmk
} // namespace wmk
