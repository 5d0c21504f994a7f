/*
 * Shows the image on a 40 ms timer and hides it for good after the countdown, a click or a tour
 * notice. The stored day of the month decides in the constructor whether this build was already
 * seen today. A test clock can replace the local one through a single slot that all instances
 * share.
 */
#include "wmk_plugin/xci/XciSplashScreen.h"

#include "wmk_plugin/store/configuration_store.h"

#include <ctime>

namespace wmk
{
namespace wmk
{

namespace
{
    const juce::Identifier splashDateKey ("SPLASH_SCREEN_DATE");

    std::function<int()>& dayOfMonthSource()
    {
        static std::function<int()> source;
        return source;
    }

    bool isWholeNumber (const juce::var& v)
    {
        if (v.isInt() || v.isInt64() || v.isDouble())
            return true;

        const auto text = v.toString().trim();
        return text.isNotEmpty() && text.containsOnly ("0123456789");
    }
}

XciSplashScreen::XciSplashScreen (const ::wmk::ObjConfig& c)
    : XciImage (c),
      handlers (*c.router)
{
    handlers.addHandler ("notify/tour_started", "Hide the splash screen", [this] (const ::wmk::Msg&) { setVisible (false); });
    // 125 ticks are counted down, and the 126th hides the screen, which is about 5 s.
    startTimer (40);

    // Without a store, no day is read or written, so the screen always shows its full time.
    if (c.store == nullptr)
        return;

    auto settings = c.store->getConfig().getConfigNode();
    const auto stored = settings[splashDateKey];
    const auto day = today();

    // A stored number that differs is overwritten, so a second build on the same day hides at once
    // through visibilityChanged(). The timer still runs in that case.
    if (isWholeNumber (stored) && (int) stored == day)
        dismissed = 1;
    else
        settings.setProperty (splashDateKey, day, nullptr);
}

XciSplashScreen::~XciSplashScreen()
{
    stopTimer();
}

void XciSplashScreen::setDayOfMonthSource (std::function<int()> source)
{
    dayOfMonthSource() = std::move (source);
}

int XciSplashScreen::today()
{
    if (auto& source = dayOfMonthSource())
        return source();

    const auto now = std::time (nullptr);
    std::tm local {};

    // If the local time can't be broken down, the day is 0, which never equals a real stored day.
    if (localtime_r (&now, &local) == nullptr)
        return 0;

    return local.tm_mday;
}

void XciSplashScreen::timerCallback()
{
    if (ticksLeft >= 1)
    {
        --ticksLeft;
        return;
    }

    ++dismissed;
    setVisible (false);
    stopTimer();
    repaint();
}

void XciSplashScreen::visibilityChanged()
{
    if (isVisible() && dismissed > 0)
        setVisible (false);
}

void XciSplashScreen::mouseUp (const juce::MouseEvent&)
{
    setVisible (false);
    ++dismissed;
    stopTimer();
}

} // namespace wmk
} // namespace wmk
