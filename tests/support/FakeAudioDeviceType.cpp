/*
 * Provides an audio device type offering one output-only fake device, or none, so device-manager
 * code can run without hardware. open() snaps settings to the supported values, and start()
 * registers the callback and starts the device thread. The thread calls the callback once per
 * buffer period with two cleared output channels and no inputs. stop() and close() clear the
 * callback, join the thread and tell the old callback it stopped.
 */
#include "FakeAudioDeviceType.h"

#include <atomic>

namespace kelvotest
{

namespace
{
    class FakeOutputDevice : public juce::AudioIODevice,
                             private juce::Thread
    {
    public:
        FakeOutputDevice()
            : juce::AudioIODevice (FakeAudioDeviceType::deviceName, FakeAudioDeviceType::typeName),
              juce::Thread ("Fake audio device")
        {
        }

        ~FakeOutputDevice() override   { close(); }

        juce::StringArray getOutputChannelNames() override   { return { "Left", "Right" }; }
        juce::StringArray getInputChannelNames() override    { return {}; }
        juce::Array<double> getAvailableSampleRates() override   { return { 44100.0, 48000.0 }; }
        juce::Array<int> getAvailableBufferSizes() override       { return { 256, 512 }; }
        int getDefaultBufferSize() override                       { return 512; }

        juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels,
                           double sampleRate, int bufferSizeSamples) override
        {
            close();
            // Any rate but 48000 becomes 44100 and any size but 256 becomes 512. A request for
            // 96000 Hz and 1024 samples therefore opens at 44100 Hz with 512.
            rate = sampleRate == 48000.0 ? 48000.0 : 44100.0;
            bufferSize = bufferSizeSamples == 256 ? 256 : 512;
            activeOutputs = outputChannels;
            // Clears every requested bit from 2 upwards, leaving at most channels 0 and 1;
            // requesting bits 0-3 keeps 0 and 1.
            activeOutputs.setRange (2, activeOutputs.getHighestBit() + 1, false);
            isDeviceOpen = true;
            return {};
        }

        void close() override
        {
            stop();
            isDeviceOpen = false;
        }

        bool isOpen() override                          { return isDeviceOpen; }
        bool isPlaying() override                       { return callback.load() != nullptr; }
        juce::String getLastError() override            { return {}; }
        int getCurrentBufferSizeSamples() override      { return bufferSize; }
        double getCurrentSampleRate() override          { return rate; }
        int getCurrentBitDepth() override               { return 32; }
        juce::BigInteger getActiveOutputChannels() const override   { return activeOutputs; }
        juce::BigInteger getActiveInputChannels() const override    { return {}; }
        int getOutputLatencyInSamples() override        { return 0; }
        int getInputLatencyInSamples() override         { return 0; }

        void start (juce::AudioIODeviceCallback* newCallback) override
        {
            // Ignored when the device is not open or a callback is already playing; switching
            // callbacks needs stop() first.
            if (newCallback == nullptr || ! isDeviceOpen || isPlaying())
                return;

            // Runs on the caller's thread before the callback is published, so the callback is
            // prepared before the first block.
            newCallback->audioDeviceAboutToStart (this);
            callback = newCallback;
            startThread (juce::Thread::Priority::high);
        }

        void stop() override
        {
            // Clearing the callback first stops the thread from calling anything more. A second
            // stop() finds null and skips audioDeviceStopped.
            auto* old = callback.exchange (nullptr);
            // Waits as long as the thread takes: its waits end on the notify, and one
            // killed for being late on a loaded machine would take the process with it.
            stopThread (-1);

            if (old != nullptr)
                old->audioDeviceStopped();
        }

    private:
        void run() override
        {
            // Sized from the settings when the thread starts. open() calls close() before changing
            // them, so they stay fixed while the thread runs.
            juce::AudioBuffer<float> outputs (2, bufferSize);
            // 512 samples at 44100 Hz gives about 11.6 ms; 256 samples at 48000 Hz gives about 5.3
            // ms.
            const double periodMs = 1000.0 * bufferSize / rate;
            auto next = juce::Time::getMillisecondCounterHiRes();

            while (! threadShouldExit())
            {
                if (auto* cb = callback.load())
                {
                    outputs.clear();
                    cb->audioDeviceIOCallbackWithContext (nullptr, 0, outputs.getArrayOfWritePointers(), 2,
                                                          bufferSize, {});
                }

                // The deadline moves by whole periods to keep the average rate. When the thread
                // falls behind, it restarts from now instead of firing a burst of catch-up blocks.
                next += periodMs;
                const auto remaining = next - juce::Time::getMillisecondCounterHiRes();
                if (remaining > 0)
                    wait (juce::jmax (1, (int) remaining));
                else
                    next = juce::Time::getMillisecondCounterHiRes();
            }
        }

        std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
        double rate = 44100.0;
        int bufferSize = 512;
        juce::BigInteger activeOutputs;
        bool isDeviceOpen = false;
    };
}

FakeAudioDeviceType::FakeAudioDeviceType (bool offers)
    : juce::AudioIODeviceType (typeName), offersDevice (offers)
{
}

juce::StringArray FakeAudioDeviceType::getDeviceNames (bool wantInputNames) const
{
    if (wantInputNames || ! offersDevice)
        return {};

    return { deviceName };
}

int FakeAudioDeviceType::getDefaultDeviceIndex (bool forInput) const
{
    return forInput || ! offersDevice ? -1 : 0;
}

int FakeAudioDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return device != nullptr && ! asInput && device->getName() == deviceName ? 0 : -1;
}

juce::AudioIODevice* FakeAudioDeviceType::createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName)
{
    // Any input name, or any output name other than the fake one, fails, so only the single output
    // device can be made.
    if (! offersDevice || inputDeviceName.isNotEmpty() || outputDeviceName != deviceName)
        return nullptr;

    return new FakeOutputDevice();
}

} // namespace kelvotest
