#pragma once

#include "FloatRing.h"
#include "Http.h"
#include "Library.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct AVFormatContext;
struct AVFrame;
struct AVInputFormat;

namespace streamlib
{

/** One opened address: its own thread receives, demuxes and decodes into a ring
    that the reader pulls from without waiting.

    Shared by the handle table and the thread through a reference count; the last
    release deletes it. Everything the reader touches (ring, flags, info, tag
    pointers) is either atomic or fixed before the handle is published.
*/
class Stream
{
public:
    struct Settings
    {
        uint32_t timeoutMs, bufferMs, prebufPercent;
        bool playlists;
        FeatureSet features;
    };

    Stream (std::string url, DWORD flags, DOWNLOADPROC* proc, void* user, const Settings&);

    /** Starts the thread (which takes its own reference). */
    void start();

    /** Waits until the format is known or the open failed; 0 or an error code.
        On a time-out the stream is told to give up and BASS_ERROR_TIMEOUT returned. */
    int waitForOpen (std::chrono::milliseconds limit);

    /** Stops the thread soon and guarantees that no callback runs after the return
        (unless called from inside the callback itself). An open still in progress fails
        at once with BASS_ERROR_HANDLE; the thread finishes by itself. Any thread. */
    void stop() noexcept;

    void release() noexcept;

    // Reader side: no lock, no allocation, no system call.
    DWORD isActive() noexcept;
    /** Frames copied; -1 when ended and drained. */
    long readFrames (float* dest, size_t maxFrames) noexcept;
    uint64_t getCapacityBytes() const noexcept;
    uint64_t getBufferedBytes() const noexcept;
    const char* getTags (DWORD type) const noexcept;

    DWORD rate = 0, channels = 0, ctype = 0, createFlags = 0;
    HPLUGIN plugin = 0;

    /** Frees META texts replaced at least minAge ago; the caller knows no call is inside. */
    void reclaimRetiredTags (std::chrono::steady_clock::time_point olderThan);

    bool hasFinished() const noexcept   { return finished.load(); }
    bool wasFreed() const noexcept      { return freed.load(); }

    void* getUser() const noexcept      { return user; }

private:
    ~Stream();

    void run();
    int openAddress (const std::string& address, int depth, std::unique_ptr<HttpConnection>& result);
    int openPlaylist (const Url& base, const std::string& body, int depth, std::unique_ptr<HttpConnection>& result);
    int openDemuxer();
    /** The demuxer that the first bytes after any tags show: MPEG audio or ADTS by a firm
        chain of their frames (whose start it skips to) whatever the type says, the type
        deciding only between two firm chains; otherwise the probed format that the type
        names, or the weaker chain; nullptr when only a full probe can tell. */
    const AVInputFormat* chooseInputFormat (const std::string& allowedFormats);
    /** Drops the ID3v2 tags that the body starts with; false when the body ended or a read
        failed first, or the tags are more than a station sends, with the reason in sourceError. */
    bool skipLeadingTags();
    /** Reads and drops the next bytes of the body; false when the body ended first. */
    bool skipBytes (size_t count);
    bool endedBeforeAnyByte() const noexcept;
    int decodeUntilReady();
    int decodeFirstFrames();
    void decodeRest();
    int readAndDecodeOne (bool& gotFrame);
    int handleFrame();
    /** Decides the ring's format from the agreeing frames held back, then writes them. */
    int commitPending();
    int convertToRing (AVFrame* frame);
    bool writeToRing (const float* data, size_t frames);
    void finishOpen (int code) noexcept;
    void notify (const std::string& block);
    void publishMeta (const char* text, size_t length);
    void checkCommentTitle();
    void closeDemuxer();

    static int readPacket (void* opaque, uint8_t* buffer, int size);

    // Fixed at construction.
    const std::string url;
    DOWNLOADPROC* const proc;
    void* const user;
    const Settings settings;

    // Thread control.
    Interrupt interrupt;
    std::atomic<int> refs { 1 };
    std::atomic<bool> freed { false }, callbackActive { false }, finished { false };
    std::atomic<std::thread::id> threadId {};
    std::mutex openMutex;
    std::condition_variable openCondition;
    int openResult = -1;   // -1 pending

    // Reader-visible state.
    FloatRing ring;
    size_t prebufFrames = 1;
    std::atomic<bool> ended { false }, buffering { true };
    std::unique_ptr<char[]> httpTags, icyTags;
    std::atomic<const char*> meta { nullptr };
    std::mutex retiredMutex;
    std::vector<std::pair<std::chrono::steady_clock::time_point, std::unique_ptr<char[]>>> retired;
    std::unique_ptr<char[]> currentMeta;

    // Stream thread only.
    std::unique_ptr<HttpConnection> connection;
    std::string hlsPlaylist, finalUrl, contentType;
    size_t hlsPlaylistPos = 0;
    bool isHls = false, hasIcyMetadata = false;
    int sourceError = 0;
    uint64_t sourceBytes = 0, skippedBytes = 0, tagBytes = 0;
    int lockedCodecId = 0;   // AV_CODEC_ID_NONE until MPEG audio frames agreed
    int framesToDiscard = 0;
    bool signatureNamedFormat = false;   // the first bytes after any tags carry a format's own signature
    uint64_t undecodedByteLimit = 0;     // while nothing decoded: source bytes after which to give up
    AVFormatContext* format = nullptr;
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
    std::string lastCommentTitle;
};

} // namespace streamlib
