#pragma once

#include "CategoryButton.h"
#include "LabelledText.h"
#include "api/KelvoApi.h"

#include "wmk_plugin/common/ObjConfig.h"
#include "wmk_plugin/store/value_watchers.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class LiveStreamSampler;
class SavedSamplesComponent;

/** The station display below the title bar: the saved-clips list on the left, the
    recording view in the middle, two rows of read-outs (name, now playing, genre,
    info, API, buffer, status) at the bottom, and an overlay over the recording view
    that explains a failed connection.

    Everything is recomputed from the store's "/status/" tree (on every change and once
    at construction), the directory client's list status and, at construction and
    every 250 ms, the buffer fill and the list status. The recording views belong to the processor: the display adopts them
    when its record names a KelvoAudioProcessor and only detaches them when it goes.

    Message thread only.
*/
class KelvoDisplay : public juce::Component,
                     private juce::Timer
{
public:
    /** The overlay over the recording view while the connection has failed. Its texts
        sit on nearly opaque plates of their own, so they read over any recording. */
    class FailureMessage : public juce::Component
    {
    public:
        explicit FailureMessage (KelvoDisplay& owner) : display (owner) {}

        struct Text
        {
            juce::String title, message;
        };

        /** The overlay's texts for whether "cache.dat" exists, whether the status
            address is empty and whether it is a station of the directory (only then
            does the text speak of removing it from the directory). */
        static Text chooseText (bool cacheExists, bool urlEmpty, bool directoryStation);

        /** The texts for the display's current state, as painted. */
        Text getText() const;

        void paint (juce::Graphics&) override;

    private:
        KelvoDisplay& display;
    };

    explicit KelvoDisplay (const wmk::ObjConfig& config);
    ~KelvoDisplay() override;

    /** The short word API shows for the directory client's list status; the tooltip
        shows the status itself. */
    static juce::String apiWord (const juce::String& listStatus);

    /** The read-out with this caption ("NAME", ..., "BUFFER"), or null. */
    ReadOutValue* getField (const juce::String& caption);
    FailureMessage& getOverlay() noexcept          { return failureMessage; }
    CategoryButton& getCategoryButton() noexcept   { return categoryButton; }

    /** The clips list and the recording listener adopted from the processor, or null. */
    SavedSamplesComponent* getSavedClips() const noexcept   { return savedClips; }
    LiveStreamSampler* getRecordingView() const noexcept    { return recordingView; }

    void timerCallback() override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void statusChanged();
    void showApiStatus();
    bool isDirectoryStation (const juce::String& url) const;
    juce::String statusString (const char* key) const;

    wmk::ObjConfig config;
    juce::Rectangle<int> area;

    LabelledText<VariableSizedText> nameField { "NAME", 50 };
    LabelledText<VariableSizedText> nowPlayingField { "NOW PLAYING", 100 };
    LabelledText<VariableSizedText> genreField { "GENRE", 50 };
    LabelledText<VariableSizedText> infoField { "INFO", 40 };
    LabelledText<VariableSizedText> statusField { "STATUS", 40 };
    // Its caption keeps to its word, so that the value has room for one.
    LabelledText<VariableSizedText> apiField { "API", 30 };
    LabelledText<BarChart> bufferField { "BUFFER", 40 };

    SavedSamplesComponent* savedClips = nullptr;
    LiveStreamSampler* recordingView = nullptr;
    std::vector<juce::Colour> rowColours;   // the background, top to bottom
    juce::SharedResourcePointer<KelvoApi> api;
    FailureMessage failureMessage { *this };
    juce::File categoriesFile;
    CategoryButton categoryButton;
    wmk::ValueWatchers watchers;

    JUCE_DECLARE_NON_COPYABLE (KelvoDisplay)
};
