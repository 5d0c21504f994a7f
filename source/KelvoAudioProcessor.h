#pragma once

#include "KelvoApplicationLogic.h"
#include "LiveStreamSampler.h"
#include "api/KelvoApi.h"
#include "kelvo/Kelvo.h"
#include "kelvo/KelvoPresetConfigurationTarget.h"

#include "wmk_plugin/interthread/AudioStreamListenerManager.h"
#include "wmk_plugin/processor/WembrikProcessor.h"

#include <memory>

/** The product's processor: the framework processor with the stream player as its
    sub-processor, the recording listener, the application logic and the preset target
    of stations and user presets. Several may live in one process; they share the
    station-directory client and the streaming library.

    Construction, destruction and the station-list callback run on the message thread
    or under the message-manager lock (see WembrikProcessor); the block callbacks are
    the base's.
*/
class KelvoAudioProcessor : public wmk::WembrikProcessor,
                            public KelvoApi::Listener
{
public:
    static constexpr const char* defaultServer = "https://directory.kelvo.example:34142";
    static constexpr const char* legacyServer = "http://directory.kelvo.example:34142";

    KelvoAudioProcessor();
    ~KelvoAudioProcessor() override;

    /** Also lets the instance connect: until a host prepares it (or opens its window) it
        opens no station and announces none, and a restore that follows closely is the
        first station it opens (see KelvoApplicationLogic::allowConnections). */
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override                     {}
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override                    { return true; }
    bool producesMidi() const override                   { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override                      { return true; }

    /** The cached station list is all there is at start-up: loads the default station
        unless a stream already plays. Acts on the first call only, so a later one never
        replaces the station the user chose. */
    void initialKelvoStationDownloadCompleted() override;

    Kelvo& getPlayer() noexcept                                   { return player; }
    KelvoApplicationLogic& getApplicationLogic() noexcept         { return *logic; }
    KelvoPresetConfigurationTarget& getPresetTarget() noexcept    { return *presetTarget; }
    LiveStreamSampler& getLiveStreamSampler() noexcept            { return sampler; }

protected:
    void restoredStateApplied() override;
    void restoreDiscarded() override;

private:
    void writeSettingsDefaults();

    LiveStreamSampler sampler;
    Kelvo& player;
    std::unique_ptr<KelvoApplicationLogic> logic;
    std::unique_ptr<KelvoPresetConfigurationTarget> presetTarget;
    juce::SharedResourcePointer<KelvoApi> api;
    wmk::AudioStreamListenerManager streamListeners;
    bool stationListOffered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KelvoAudioProcessor)
};
