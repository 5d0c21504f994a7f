#pragma once

#include "kelvo/KelvoLibraryFile.h"
#include "kelvo/KelvoStationList.h"
#include "wmk_plugin/presets/configuration_target.h"

namespace wmk { class ConfigurationStore; }

/** The product's "plugin_presets" target: the user's presets beside the station
    directory.

    Loading a station sets only the address and the station name of the current
    state, so Volume, Mute, Vintage and the impulse response stay; loading a user
    preset replaces the whole state. After each refresh the station list is checked
    again every 5 s, at most five times, until it changes. Message thread only.
*/
class KelvoPresetConfigurationTarget final : public wmk::ConfigurationTarget,
                                             private juce::Timer
{
public:
    KelvoPresetConfigurationTarget (wmk::MessageRouter& router, wmk::WembrikProcessor* owner,
                                    wmk::ConfigurationTargetRegistry& registry, wmk::ConfigurationStore& store);
    ~KelvoPresetConfigurationTarget() override;

    void refresh() override;
    wmk::LibraryFile::Ptr getDefaultPreset() override;
    juce::Result getDataFromPlugin (juce::ValueTree& state) override;
    juce::Result setDataInPlugin (const juce::ValueTree& state) override;
    wmk::ValueTreePath getStatePath() const override;
    bool canApplyType (const juce::Identifier& rootType) const override;

    /** Loads a random station: a random category, then a random station in it. */
    void randomByCategory (juce::Random& random = juce::Random::getSystemRandom());

    /** One refresh tick (the timer's); public so tests can run ticks without waiting. */
    void timerCallback() override;
    bool isRefreshing() const  { return isTimerRunning(); }

    KelvoStationList& getStationList() noexcept  { return stationList; }
    wmk::LibraryFile::Ptr getDirectoryRoot() const { return directoryRoot; }

private:
    void refreshInternal();

    KelvoStationList stationList;
    wmk::LibraryFile::Ptr directoryRoot;
    wmk::ConfigurationStore& store;
    int ticksLeft = 0;

    JUCE_DECLARE_NON_COPYABLE (KelvoPresetConfigurationTarget)
};
