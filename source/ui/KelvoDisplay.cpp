/*
 * Builds the station display from the store's status tree. statusChanged rewrites the text
 * read-outs and shows or hides the failure overlay whenever anything under "/status/" changes. A
 * 250 ms timer refreshes the buffer fill and the directory list status. resized caches the
 * background gradient as one colour per row for paint, and lays out the clips list, recording
 * view, read-outs, category button and overlay. The overlay picks its texts from the cache file,
 * the status address and the processor's station list.
 */
#include "KelvoDisplay.h"

#include "KelvoAudioProcessor.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/url_utils.h"
#include "wmk_plugin/store/configuration_store.h"
#include "wmk_plugin/store/value_tree_path.h"
#include "wmk_plugin/xci/LookColours.h"

KelvoDisplay::FailureMessage::Text KelvoDisplay::FailureMessage::chooseText (bool cacheExists, bool urlEmpty,
                                                                             bool directoryStation)
{
    // The checks run in order: a missing cache file wins over an empty address, which wins over
    // the offline texts.
    if (! cacheExists)
        return { "Downloading Kelvo station list",
                 "If this doesn't complete in a few seconds check your internet connection or try again later" };

    if (urlEmpty)
        return { "Loading today's default station", "You can select a different station using the LOAD menu" };

    const juce::String message ("Or network error. Press RANDOM or LOAD to choose another station.");

    // A typed address is not the directory's to remove.
    if (! directoryStation)
        return { "Kelvo station offline", message };

    return { "Kelvo station offline",
             message + " If the station remains offline for a few days we will remove it from the directory." };
}

KelvoDisplay::FailureMessage::Text KelvoDisplay::FailureMessage::getText() const
{
    // The state is read again on every paint, so the texts follow the cache file, address and
    // station list without being stored.
    const auto url = display.statusString ("url");
    return chooseText (display.api->getCacheFile().existsAsFile(), url.isEmpty(), display.isDirectoryStation (url));
}

void KelvoDisplay::FailureMessage::paint (juce::Graphics& g)
{
    const auto text = getText();

    g.fillAll (wmk::LookColours::ink.withAlpha ((juce::uint8) 0xa6));

    // The text area keeps a 10 px margin on each side. The title gets at most 30 px: a 100 px tall
    // overlay gives ih 80, a 30 px title and 50 px for the message.
    const auto iw = juce::jmax (getWidth() - 20, 0);
    const auto ih = juce::jmax (getHeight() - 20, 0);
    const auto th = juce::jmin (ih, 30);

    // Laid out as Graphics::drawFittedText lays them out, so that the plates fit them.
    juce::GlyphArrangement title, message;
    if (iw > 0 && th > 0)
        title.addFittedText (juce::Font (20.0f, juce::Font::bold), text.title, 10.0f, 10.0f, (float) iw, (float) th,
                             juce::Justification::centred, 10, 0.0f);
    if (iw > 0 && ih - th > 0)
        message.addFittedText (juce::Font (16.0f, juce::Font::bold), text.message, 10.0f, (float) (10 + th), (float) iw,
                               (float) (ih - th), juce::Justification::centred, 10, 1.0f);

    // Through the fill alone the recording shows too brightly behind amber text (its own
    // amber waveform, the white PAUSED): each text gets a nearly opaque plate of its own.
    g.setColour (wmk::LookColours::ink.withAlpha ((juce::uint8) 0xe6));
    // Each plate is the box around all of its text's glyphs, grown by 10 x 5 px and clipped to the
    // overlay. An empty text gets no plate.
    for (auto* lines : { &title, &message })
        if (const auto box = lines->getBoundingBox (0, -1, true); ! box.isEmpty())
            g.fillRoundedRectangle (box.expanded (10.0f, 5.0f).getIntersection (getLocalBounds().toFloat()), 4.0f);

    g.setColour (wmk::LookColours::amber);
    title.draw (g);
    message.draw (g);
}

//==============================================================================
KelvoDisplay::KelvoDisplay (const wmk::ObjConfig& c)
    : config (c),
      categoriesFile (wmk::getUserHomeFolder().getChildFile ("kelvo_categories.txt")),
      categoryButton (c, categoriesFile)
{
    // Order of adding sets stacking: the recording views, the overlay and then the category button
    // are added later and so lie above the read-outs.
    for (auto* field : std::initializer_list<juce::Component*> { &nameField, &nowPlayingField, &genreField, &infoField,
                                                                 &apiField, &bufferField, &statusField })
        addAndMakeVisible (field);

    // Without a store nothing is watched, and every status reads as empty with status 0.
    if (config.store != nullptr)
        watchers.watchTree (wmk::ValueTreePath ("/status/", config.store->getStore()), [this] { statusChanged(); });

    // Without the product's processor (a designer preview, a test) there is nothing to adopt.
    if (auto* processor = dynamic_cast<KelvoAudioProcessor*> (config.processor))
    {
        // The pointers are not owned; the destructor only detaches the views.
        recordingView = &processor->getLiveStreamSampler();
        savedClips = &recordingView->getSavedSamples();
        addAndMakeVisible (savedClips);
        addAndMakeVisible (recordingView);
    }

    // Added after the recording view, so the overlay lies on top of it.
    addAndMakeVisible (failureMessage);

    if (categoryButton.hasCategoriesFile())
        addAndMakeVisible (categoryButton);

    // Called once now, since the watcher reports only later changes.
    statusChanged();

    // Filled now: an empty read-out would say "not available" until the first tick.
    timerCallback();
    startTimer (250);
    setOpaque (true);
}

KelvoDisplay::~KelvoDisplay()
{
    stopTimer();

    // Only detached: the processor keeps them for the next editor, which may already
    // have adopted them.
    for (auto* view : std::initializer_list<juce::Component*> { savedClips, recordingView })
        if (view != nullptr && view->getParentComponent() == this)
            removeChildComponent (view);
}

// Looks up a read-out by its caption text.
ReadOutValue* KelvoDisplay::getField (const juce::String& caption)
{
    for (auto* field : { &nameField, &nowPlayingField, &genreField, &infoField, &statusField, &apiField })
        if (field->getLabel().getButtonText() == caption)
            return &field->getValue();

    // The buffer read-out is checked on its own because its type differs from the others, so it
    // cannot share their list.
    if (bufferField.getLabel().getButtonText() == caption)
        return &bufferField.getValue();

    return nullptr;
}

juce::String KelvoDisplay::statusString (const char* key) const
{
    return config.store != nullptr ? config.store->getStatus()[key].toString() : juce::String();
}

void KelvoDisplay::statusChanged()
{
    // Without a store the status is 0, which shows "CONNECTING...".
    const auto status = config.store != nullptr ? (int) config.store->getStatus()["status"] : 0;
    // Hidden first, so every status but 2 leaves the overlay hidden.
    failureMessage.setVisible (false);

    juce::String statusText;

    switch (status)
    {
        case 0:  statusText = "CONNECTING..."; break;
        case 1:  statusText = statusString ("http_status") + " " + statusString ("stream_data"); break;
        case 2:  statusText = statusString ("error_text"); failureMessage.setVisible (true); break;
        case 3:  statusText = "STOPPED"; break;
        default: statusText = "UNKNOWN"; break;
    }

    nameField.setText (statusString ("name").toUpperCase(), {});
    nowPlayingField.setText (statusString ("meta_data").toUpperCase(), {});
    infoField.setText (statusString ("description").toUpperCase(), {});
    genreField.setText (statusString ("genre").toUpperCase(), {});

    // A typed "user:password@" address must not appear on screen.
    const auto url = wmk::urlWithoutUserInfo (statusString ("url"));

    // A status text containing "OK", for example "200 OK" followed by stream data, shows only
    // "OK"; the whole text plus the address goes to the second text, like the list status in the
    // API read-out.
    if (statusText.contains ("OK"))
        statusField.setText ("OK", statusText + " " + url);
    else
        statusField.setText (statusText, url);

    showApiStatus();
}

juce::String KelvoDisplay::apiWord (const juce::String& listStatus)
{
    // Whole words that fit the read-out's width at its narrowest.
    if (listStatus == "Ok")
        return "OK";
    if (listStatus == "Not Started")
        return "WAIT";
    if (listStatus.startsWith ("Unavailable - using cache"))
        return "CACHE";
    if (listStatus == "Unavailable" || listStatus.contains ("could not create inStream"))
        return "OFFLINE";

    return "ERROR";
}

void KelvoDisplay::showApiStatus()
{
    const auto listStatus = api->getListStatus();
    apiField.setText (apiWord (listStatus), listStatus);
}

bool KelvoDisplay::isDirectoryStation (const juce::String& url) const
{
    // Only an exact string match with a station address counts. Without the product's processor,
    // or for an empty address, the answer is false.
    if (auto* processor = dynamic_cast<KelvoAudioProcessor*> (config.processor); processor != nullptr && url.isNotEmpty())
        for (const auto& station : processor->getPresetTarget().getStationList().getStations())
            if (station.url == url)
                return true;

    return false;
}

void KelvoDisplay::timerCallback()
{
    // Without a store the fill is 0. A fill of 42.37 shows "42.4".
    const auto fill = config.store != nullptr ? (double) config.store->getStatus()["buffer_size"] : 0.0;
    const auto text = juce::String (fill, 1);
    bufferField.setText (text, "Buffer " + text + "%");

    // The list status changes without the stream's status: a late download, a fallback to the cache.
    showApiStatus();
}

void KelvoDisplay::paint (juce::Graphics& g)
{
    // Rows past the cached colours are left unpainted, so nothing is filled before the first
    // resized.
    const auto clip = g.getClipBounds().getIntersection (getLocalBounds());
    for (int y = clip.getY(); y < juce::jmin (clip.getBottom(), (int) rowColours.size()); ++y)
    {
        g.setColour (rowColours[(size_t) y]);
        g.fillRect (clip.getX(), y, clip.getWidth(), 1);
    }

    const auto w = (float) getWidth();
    // Two one-pixel lines, 39 px above the bottom at half-pixel offsets, so each covers a whole
    // pixel row.
    const auto y0 = (float) (getHeight() - 39);
    g.setColour (juce::Colour (0xff191919));
    g.drawLine (0.0f, y0 - 0.5f, w, y0 - 0.5f, 1.0f);
    g.setColour (juce::Colour (0xff2d353b));
    g.drawLine (0.0f, y0 + 0.5f, w, y0 + 0.5f, 1.0f);
}

void KelvoDisplay::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();

    // At zero width or height the previous layout and colours are kept.
    if (W == 0 || H == 0)
        return;

    // The vertical gradient is rendered once per size and kept as one colour per row:
    // solid rows repaint several times faster than a gradient or a tiled image.
    juce::Image column (juce::Image::RGB, 1, H, false);
    {
        juce::Graphics g (column);
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (0xff020303), 0.0f, juce::Colour (0xff20282a), (float) H));
        g.fillAll();
    }
    rowColours.resize ((size_t) H);
    for (int y = 0; y < H; ++y)
        rowColours[(size_t) y] = column.getPixelAt (0, y);

    area = { 0, 0, W, H };
    // The clips column is 130 px wide, or the whole width if the display is narrower.
    const auto clips = area.removeFromLeft (juce::jmin (W, 130));

    if (savedClips != nullptr)
        savedClips->setBounds (clips);

    // The bottom row takes 17 px and the row above it 20 px; what is left above them is the
    // recording area.
    const auto bottom = area.removeFromBottom (juce::jmin (area.getHeight(), 17));
    const auto second = area.removeFromBottom (juce::jmin (area.getHeight(), 20));
    const auto ax = area.getX();
    const auto aw = area.getWidth();

    // At W = 900 the area starting at x = 130 is 770 px wide. half is 385 and quarter 192: genre
    // gets 192, info 193, API 130, buffer 70 and status 185.
    const auto half = aw / 2;
    nameField.setBounds (ax, second.getY(), half, second.getHeight());
    nowPlayingField.setBounds (ax + half, second.getY(), juce::jmin (aw - half, half), second.getHeight());

    const auto quarter = half / 2;
    const auto y1 = bottom.getY();
    const auto h1 = bottom.getHeight();
    genreField.setBounds (ax, y1, quarter, h1);
    infoField.setBounds (ax + quarter, y1, half - quarter, h1);

    auto rest = juce::Rectangle<int> (ax + half, y1, aw - half, h1);
    apiField.setBounds (rest.removeFromLeft (juce::jmin (rest.getWidth(), 130)));
    bufferField.setBounds (rest.removeFromLeft (juce::jmin (rest.getWidth(), 70)));
    statusField.setBounds (rest);

    // The recording view keeps a 4 px gap above and below.
    const juce::Rectangle<int> recording (ax, area.getY() + 4, juce::jmax (aw, 0), juce::jmax (area.getHeight() - 8, 0));

    if (recordingView != nullptr)
        recordingView->setBounds (recording);

    // The category button sits at a fixed 100 x 15 at the top right, 40 px down, whatever the
    // other sizes.
    categoryButton.setBounds (W - 100, 40, 100, 15);
    // The overlay sits 40 px inside the recording view on every side, shrinking to zero size when
    // that view is too small.
    failureMessage.setBounds (recording.getX() + 40, recording.getY() + 40,
                              juce::jmax (recording.getWidth() - 80, 0), juce::jmax (recording.getHeight() - 80, 0));
}
