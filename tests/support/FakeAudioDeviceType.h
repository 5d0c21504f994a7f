#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace kelvotest
{

/** An audio device type with one output device, "Fake Output": two output channels,
    no inputs, 44,100 or 48,000 Hz, 256 or 512 samples. While it plays, its own thread
    calls the callback at real-time pace with silent input.

    Added to a juce::AudioDeviceManager before anything scans, it keeps JUCE's own types
    out, so tests give the same result on machines with and without sound cards. A type
    made with offersDevice false lists no device at all.
*/
class FakeAudioDeviceType : public juce::AudioIODeviceType
{
public:
    static constexpr const char* typeName = "Fake";
    static constexpr const char* deviceName = "Fake Output";

    explicit FakeAudioDeviceType (bool offersDevice = true);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames = false) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override   { return true; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    bool offersDevice;
};

} // namespace kelvotest
