/*
 * Holds the stream's status record behind one lock and copies it into the status tree every 250
 * ms. connect and disconnect bump the generation under the lock, and each per-connection setter
 * goes through changeIfCurrent, which compares its generation under that same lock. A setter
 * racing a reconnect therefore either lands before it or is dropped. paused and bufferFill live
 * outside the record as atomics and are read at copy time.
 */
#include "kelvo/KelvoState.h"

#include "wmk_core/utils/text_utils.h"

KelvoState::KelvoState (juce::ValueTree tree)
    : statusTree (std::move (tree))
{
    startTimer (250);
}

KelvoState::~KelvoState()
{
    stopTimer();
}

std::uint32_t KelvoState::connect (const char* url)
{
    const juce::ScopedLock sl (lock);
    // Zeroing the record empties every text and sets status 0 before the address goes in.
    std::memset (&record, 0, sizeof (record));
    record.status = statusConnecting;
    copyTruncated (record.url, url);
    paused.store (false);
    bufferFill.store (0.0f);
    // fetch_add returns the old value: generation 7 becomes 8 and 8 is returned, so writers still
    // holding 7 are dropped from here on.
    return generation.fetch_add (1, std::memory_order_acq_rel) + 1;
}

std::uint32_t KelvoState::disconnect()
{
    const juce::ScopedLock sl (lock);
    // Texts stay, so the last name and error remain visible after stopping; the generation still
    // moves on.
    record.status = statusStopped;
    return generation.fetch_add (1, std::memory_order_acq_rel) + 1;
}

template <typename Change>
bool KelvoState::changeIfCurrent (std::uint32_t gen, Change&& change) noexcept
{
    const juce::ScopedLock sl (lock);
    // A relaxed load is enough because connect and disconnect change the generation only while
    // holding this lock.
    if (gen != generation.load (std::memory_order_relaxed))
        return false;
    return change();
}

bool KelvoState::setConnected (std::uint32_t gen) noexcept
{
    // Playing again after a failure: the old error text no longer describes the stream.
    return changeIfCurrent (gen, [this] { record.status = statusPlaying; record.error_text[0] = 0; return true; });
}

bool KelvoState::setError (const char* text, std::uint32_t gen) noexcept
{
    return changeIfCurrent (gen, [&] { record.status = statusError; copyTruncated (record.error_text, text); return true; });
}

template <size_t N>
bool KelvoState::setText (char (&field)[N], const char* text, std::uint32_t gen) noexcept
{
    return changeIfCurrent (gen, [&] { copyTruncated (field, text); return true; });
}

bool KelvoState::setName (const char* text, std::uint32_t gen) noexcept        { return setText (record.name, text, gen); }
bool KelvoState::setHttpStatus (const char* text, std::uint32_t gen) noexcept  { return setText (record.http_status, text, gen); }
bool KelvoState::setStreamData (const char* text, std::uint32_t gen) noexcept  { return setText (record.stream_data, text, gen); }
bool KelvoState::setMetaData (const char* text, std::uint32_t gen) noexcept    { return setText (record.meta_data, text, gen); }
bool KelvoState::setGenre (const char* text, std::uint32_t gen) noexcept       { return setText (record.genre, text, gen); }
bool KelvoState::setDescription (const char* text, std::uint32_t gen) noexcept { return setText (record.description, text, gen); }

bool KelvoState::useDescriptionAsMissingName (std::uint32_t gen) noexcept
{
    return changeIfCurrent (gen, [this]
    {
        // Returns false, changing nothing, when a name is already present or there is no
        // description.
        if (record.name[0] != 0 || record.description[0] == 0)
            return false;
        copyTruncated (record.name, record.description);
        return true;
    });
}

int KelvoState::getStatus() const noexcept
{
    const juce::ScopedLock sl (lock);
    return record.status;
}

KelvoStatusRecord KelvoState::getRecordCopy() const noexcept
{
    const juce::ScopedLock sl (lock);
    // A full copy of the fixed-size record, so the caller reads no field while a writer changes
    // it.
    return record;
}

void KelvoState::copyToStatusTree()
{
    {
        const juce::ScopedLock sl (lock);
        // The lock covers only this copy; a writer waits at most for one record copy.
        snapshot = record;
    }

    // Listeners run from here on, with the lock free: they may connect or disconnect,
    // and the audio thread never waits for them.
    auto& s = snapshot;
    // A ValueTree copy refers to the same node, so these writes reach the store's status node.
    auto tree = statusTree;
    tree.setProperty ("error_text", wmk::stringFromUtf8Bytes (s.error_text), nullptr);
    tree.setProperty ("genre", wmk::stringFromUtf8Bytes (s.genre), nullptr);
    tree.setProperty ("description", wmk::stringFromUtf8Bytes (s.description), nullptr);
    tree.setProperty ("name", wmk::stringFromUtf8Bytes (s.name), nullptr);
    tree.setProperty ("http_status", wmk::stringFromUtf8Bytes (s.http_status), nullptr);
    tree.setProperty ("stream_data", wmk::stringFromUtf8Bytes (s.stream_data), nullptr);
    tree.setProperty ("meta_data", wmk::stringFromUtf8Bytes (s.meta_data), nullptr);
    // Fill and paused come from the atomics at this moment and may be newer than the snapshot.
    tree.setProperty ("buffer_size", (double) bufferFill.load(), nullptr);
    // The address before the status, so a status watcher sees the address it belongs to.
    tree.setProperty ("url", wmk::stringFromUtf8Bytes (s.url), nullptr);
    tree.setProperty ("status", (int) s.status, nullptr);
    // Paused is written as 1 or 0, after the status.
    tree.setProperty ("paused", paused.load() ? 1 : 0, nullptr);
}

void KelvoState::timerCallback()
{
    copyToStatusTree();
}
