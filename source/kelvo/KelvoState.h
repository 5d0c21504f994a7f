#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <cstring>

/** Copies at most N - 1 bytes of a zero-terminated text into a fixed field and always
    terminates it. A null source leaves the field as it is. May cut a UTF-8 sequence;
    the status copy decodes such a tail as U+FFFD.
*/
template <size_t N>
void copyTruncated (char (&field)[N], const char* source) noexcept
{
    static_assert (N > 0, "a field needs room for its terminator");

    if (source == nullptr)
        return;

    size_t length = 0;
    while (length < N - 1 && source[length] != 0)
        ++length;

    std::memmove (field, source, length);
    field[length] = 0;
}

/** The stream's state as its writers leave it: plain fixed-size fields that any
    thread can fill without allocating. Texts are UTF-8 and zero-terminated.
*/
struct KelvoStatusRecord
{
    char url[1024];
    char http_status[512];
    char genre[512];
    char name[512];
    char description[512];
    char stream_data[512];
    char error_text[512];
    char meta_data[512];
    std::int32_t status;    // 0 connecting, 1 playing, 2 error, 3 stopped
};

/** The stream player's status record, its lock and the copy into "/status/".

    Writers are the message thread (connect, disconnect, pause), the management thread
    (open errors), the streaming library's download thread (the server's status line)
    and the audio thread (first data, metadata, read errors, buffer fill). Each holds the
    lock only to copy a few fixed-size fields.

    Every connect and disconnect starts a new generation. Writes that belong to a
    connection (open errors, the server's status, metadata, read errors) carry the
    generation they were started in and are dropped once it is stale, so a stream that
    is being replaced or stopped can never leave its error on the next one.

    Every 250 ms the message thread takes a snapshot under the lock and then, with the
    lock released, sets the eleven "/status/" properties; listeners of the tree may call
    back into the player, and writers on other threads never wait for them.
*/
class KelvoState : private juce::Timer
{
public:
    static constexpr int statusConnecting = 0, statusPlaying = 1, statusError = 2, statusStopped = 3;

    /** Starts the 250 ms copy into the given node (the store's "status" node). */
    explicit KelvoState (juce::ValueTree statusTree);
    ~KelvoState() override;

    //==============================================================================
    /** Message thread: clears the texts, status 0, stores the address, resumes playback
        and empties the fill; returns the new generation. */
    std::uint32_t connect (const char* url);

    /** Message thread: status 3 (texts kept); returns the new generation. */
    std::uint32_t disconnect();

    std::uint32_t getGeneration() const noexcept { return generation.load (std::memory_order_acquire); }

    //==============================================================================
    // Writes of one connection: each returns false and changes nothing when the
    // generation is no longer current.
    /** Status 1; the error text of an earlier failure is cleared. */
    bool setConnected (std::uint32_t gen) noexcept;
    bool setError (const char* text, std::uint32_t gen) noexcept;
    bool setName (const char* text, std::uint32_t gen) noexcept;
    bool setHttpStatus (const char* text, std::uint32_t gen) noexcept;
    bool setStreamData (const char* text, std::uint32_t gen) noexcept;
    bool setMetaData (const char* text, std::uint32_t gen) noexcept;
    bool setGenre (const char* text, std::uint32_t gen) noexcept;
    bool setDescription (const char* text, std::uint32_t gen) noexcept;

    /** The name takes the description when no name arrived. */
    bool useDescriptionAsMissingName (std::uint32_t gen) noexcept;

    /** Status under the lock (the processor's station-list callback reads it). */
    int getStatus() const noexcept;

    //==============================================================================
    void setPaused (bool shouldPause) noexcept      { paused.store (shouldPause); }
    bool isPaused() const noexcept                  { return paused.load(); }

    void setBufferFill (float percent) noexcept     { bufferFill.store (percent); }
    float getBufferFill() const noexcept            { return bufferFill.load(); }

    /** Message thread: the copy the timer makes, callable directly (tests, shutdown). */
    void copyToStatusTree();

    /** A consistent copy of the record, taken under the lock. */
    KelvoStatusRecord getRecordCopy() const noexcept;

private:
    void timerCallback() override;

    /** Runs change under the lock unless gen is stale; returns what it returns. */
    template <typename Change>
    bool changeIfCurrent (std::uint32_t gen, Change&& change) noexcept;

    template <size_t N>
    bool setText (char (&field)[N], const char* text, std::uint32_t gen) noexcept;

    juce::CriticalSection lock;
    KelvoStatusRecord record {};
    KelvoStatusRecord snapshot {};
    std::atomic<std::uint32_t> generation { 0 };
    std::atomic<bool> paused { false };
    std::atomic<float> bufferFill { 0.0f };
    juce::ValueTree statusTree;

    JUCE_DECLARE_NON_COPYABLE (KelvoState)
};
