#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** What the application logic needs of the stream player. Message thread only. */
class KelvoPlayerControl
{
public:
    virtual ~KelvoPlayerControl() = default;

    /** Opens the address, replacing any current stream; clears the paused flag. */
    virtual void connect (const juce::String& url) = 0;
    /** Closes the current stream (status 3). */
    virtual void disconnect() = 0;
    virtual void setPaused (bool shouldBePaused) = 0;
    virtual bool isPaused() const = 0;
    /** Whether the last connect was to this address and is still connecting or playing
        (not failed, ended or stopped since). */
    virtual bool isConnectedTo (const juce::String&) const   { return false; }

    /** Told, on the message thread, of each address whose open ended (playing or failed)
        while it was still the newest choice; choices a newer one replaced are never told. */
    void setOpeningListener (std::function<void (const juce::String&)> listener)   { openingListener = std::move (listener); }

protected:
    void reportOpening (const juce::String& url)   { if (openingListener) openingListener (url); }

private:
    std::function<void (const juce::String&)> openingListener;
};
