#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The host sees the plug-in's three parameters and its channel names through JUCE's
// index-based interface, which JUCE 7 marks deprecated. Every override and call of it
// is kept in this header.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wdeprecated-declarations")

namespace wmk
{

class PluginParameterDatabase;

namespace legacy
{
    inline void beginGesture (juce::AudioProcessor& p, int index)                  { p.beginParameterChangeGesture (index); }
    inline void endGesture (juce::AudioProcessor& p, int index)                    { p.endParameterChangeGesture (index); }
    inline void setNotifyingHost (juce::AudioProcessor& p, int index, float value) { p.setParameterNotifyingHost (index, value); }

    // What a host calls; tests use these to stand in for one.
    inline int getNumParameters (juce::AudioProcessor& p)                          { return p.getNumParameters(); }
    inline float getParameter (juce::AudioProcessor& p, int index)                 { return p.getParameter (index); }
    inline void setParameter (juce::AudioProcessor& p, int index, float value)     { p.setParameter (index, value); }
    inline juce::String getParameterName (juce::AudioProcessor& p, int index)      { return p.getParameterName (index); }
    inline juce::String getParameterText (juce::AudioProcessor& p, int index)      { return p.getParameterText (index); }
    inline juce::String getParameterText (juce::AudioProcessor& p, int index, int maxLength) { return p.getParameterText (index, maxLength); }
    inline float getParameterDefaultValue (juce::AudioProcessor& p, int index)     { return p.getParameterDefaultValue (index); }
    inline juce::String getChannelName (const juce::AudioProcessor& p, bool input, int index)
    {
        return input ? p.getInputChannelName (index) : p.getOutputChannelName (index);
    }
    inline bool isStereoPair (const juce::AudioProcessor& p, bool input, int index)
    {
        return input ? p.isInputChannelStereoPair (index) : p.isOutputChannelStereoPair (index);
    }
}

//==============================================================================
/** A juce::AudioProcessor whose index-based host parameters are answered by a
    PluginParameterDatabase. Both text calls are overridden because JUCE 7's two
    defaults call each other forever when neither is. Host calls may come on any thread.
*/
class LegacyParameterProcessor : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::AudioProcessor;

    /** The database that answers; it must exist while the host can call. */
    virtual PluginParameterDatabase& getParameterDatabase() = 0;

    int getNumParameters() override;
    using juce::AudioProcessor::getParameterName;   // the override below would hide the other one
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    void setParameter (int index, float newValue) override;
    float getParameterDefaultValue (int index) override;
    const juce::String getParameterText (int index) override;
    juce::String getParameterText (int index, int maximumStringLength) override;

    // Legacy hosts name channels by number and pair every one.
    const juce::String getInputChannelName (int index) const override   { return juce::String (index + 1); }
    const juce::String getOutputChannelName (int index) const override  { return juce::String (index + 1); }
    bool isInputChannelStereoPair (int) const override                  { return true; }
    bool isOutputChannelStereoPair (int) const override                 { return true; }
};

} // namespace wmk

JUCE_END_IGNORE_WARNINGS_GCC_LIKE
