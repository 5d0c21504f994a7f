#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace wmk
{

/** A stateless drawing style for plain buttons. One process-wide default exists. */
class Look
{
public:
    virtual ~Look() = default;

    /** Fills the area with 0xff1a1a1a and outlines it faintly in LookColours::label. */
    virtual void drawButtonBackground (juce::Graphics& g, juce::Rectangle<int> area);

    /** The default look, created on first use and never replaced. */
    static Look& getDefault();
};

/** A component that draws with a Look; null means the default one. */
class LookClient
{
public:
    virtual ~LookClient() = default;

    void setLook (Look* newLook) noexcept   { look = newLook; }
    Look& getLook() const                   { return look != nullptr ? *look : Look::getDefault(); }

protected:
    Look* look = nullptr;
};

} // namespace wmk
