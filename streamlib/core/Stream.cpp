#include "Stream.h"
#include "FrameSync.h"
#include "Playlist.h"

extern "C"
{
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>

namespace streamlib
{

namespace
{
    constexpr int maxRedirects = 5;
    constexpr int maxPlaylistDepth = 3;
    constexpr size_t maxPlaylistBytes = 64 * 1024;
    constexpr int probeBytes = 256 * 1024;
    // When the reply's type names the format: enough for a few frames of a live stream.
    constexpr int hintedProbeBytes = 4096;
    constexpr int64_t hintedAnalyseUs = 250000;
    // How far into the reply MPEG audio frames are looked for: several 320 kb/s frames
    // after a start anywhere inside one.
    constexpr size_t mpegSearchBytes = 16384;
    // Decoded frames that must agree in rate, layout and sample format before the ring's
    // format is decided: a frame from a false sync never decides it.
    constexpr int stableFramesNeeded = 3;
    constexpr uint32_t maxRate = 384000;
    // How many bytes after any tags may pass with nothing decoded before they count as not
    // audio: a station's burst on connect and a second more at 128 kb/s, so that a reply no
    // format fits fails within two seconds, whatever its type names. The first frames of
    // MPEG audio, ADTS or anything the probe names weakly decode well within it.
    constexpr uint64_t undecodedBytes = 80 * 1024;
    // A format's own signature (Ogg, FLAC, MP4...) may be followed by large headers, such as
    // a picture; past them its first frames get this many bytes.
    constexpr uint64_t undecodedBytesAfterHeaders = 256 * 1024;
    constexpr const char* protocolWhitelist = "http,https,tcp,tls,crypto";

    std::string lower (std::string s)
    {
        for (auto& c : s)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
        return s;
    }

    std::string mimeType (const HttpConnection& c)
    {
        auto t = lower (c.getHeader ("content-type"));
        const auto semi = t.find (';');
        if (semi != std::string::npos)
            t = t.substr (0, semi);
        while (! t.empty() && t.back() == ' ')
            t.pop_back();
        return t;
    }

    using IoOpen = int (*) (AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**);
    // FFmpeg's own opener, the same for every context; set once by whichever stream opens first.
    std::atomic<IoOpen> defaultIoOpen { nullptr };

    // Every playlist and segment that FFmpeg's HLS reader asks for passes here:
    // only http and https, and certificates are checked like our own requests.
    int guardedIoOpen (AVFormatContext* s, AVIOContext** pb, const char* url, int flags, AVDictionary** options)
    {
        Url parsed;
        if (url == nullptr || ! Url::parse (url, parsed))
            return AVERROR (EPERM);

        AVDictionary* local = nullptr;
        AVDictionary** opts = options != nullptr ? options : &local;
        av_dict_set (opts, "tls_verify", "1", 0);
        av_dict_set (opts, "user_agent", "Kelvo/1.2.0", 0);
        av_dict_set (opts, "icy", "0", 0);
        av_dict_set (opts, "protocol_whitelist", protocolWhitelist, 0);
        const int rc = defaultIoOpen.load() (s, pb, url, flags, opts);
        av_dict_free (&local);
        return rc;
    }

    bool contains (const std::string& s, const char* what) { return s.find (what) != std::string::npos; }

    bool startsWithSkippingSpace (const std::string& s, const char* prefix)
    {
        size_t i = 0;
        if (s.compare (0, 3, "\xEF\xBB\xBF") == 0)
            i = 3;
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;
        return s.compare (i, std::strlen (prefix), prefix) == 0;
    }
}

//==============================================================================
struct Stream::Decoder
{
    AVIOContext* io = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int streamIndex = -1;
    int inFormat = -1, inRate = 0;
    AVChannelLayout inLayout {}, outLayout {};
    std::vector<float> scratch;
    bool flushed = false;
    AVFrame* pending[stableFramesNeeded] {};
    int numPending = 0;

    void dropPending() noexcept
    {
        for (int i = 0; i < numPending; ++i)
            av_frame_unref (pending[i]);
        numPending = 0;
    }

    ~Decoder()
    {
        for (auto*& f : pending)
            av_frame_free (&f);
        swr_free (&swr);
        avcodec_free_context (&codec);
        av_packet_free (&packet);
        av_frame_free (&frame);
        av_channel_layout_uninit (&inLayout);
        av_channel_layout_uninit (&outLayout);
        if (io != nullptr)
        {
            av_freep (&io->buffer);
            avio_context_free (&io);
        }
    }
};

//==============================================================================
Stream::Stream (std::string u, DWORD flags, DOWNLOADPROC* p, void* usr, const Settings& s)
    : url (std::move (u)), proc (p), user (usr), settings (s)
{
    createFlags = flags;
}

Stream::~Stream()
{
    closeDemuxer();
}

void Stream::start()
{
    refs.fetch_add (1);
    std::thread t ([this] { run(); });
    threadId = t.get_id();
    t.detach();
}

void Stream::release() noexcept
{
    if (refs.fetch_sub (1) == 1)
        delete this;
}

int Stream::waitForOpen (std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock (openMutex);
    if (! openCondition.wait_for (lock, limit, [this] { return openResult >= 0; }))
        return BASS_ERROR_TIMEOUT;
    return openResult;
}

void Stream::finishOpen (int code) noexcept
{
    std::lock_guard<std::mutex> lock (openMutex);
    if (openResult < 0)
        openResult = code;
    openCondition.notify_all();
}

void Stream::stop() noexcept
{
    freed.store (true);

    // A create still waiting for the open returns now, with this code rather than the
    // time-out that the thread sees once aborted; the thread ends on its own.
    finishOpen (BASS_ERROR_HANDLE);
    interrupt.trigger();

    if (std::this_thread::get_id() == threadId)
        return;

    while (callbackActive.load())
        std::this_thread::yield();
}

void Stream::notify (const std::string& block)
{
    if (proc == nullptr || (createFlags & BASS_STREAM_STATUS) == 0)
        return;

    callbackActive.store (true);
    if (! freed.load())
        proc (block.data(), 0, user);
    callbackActive.store (false);
}

//==============================================================================
DWORD Stream::isActive() noexcept
{
    const size_t ready = ring.getNumReady();
    const bool isEnded = ended.load();

    if (isEnded && ready == 0)
        return BASS_ACTIVE_STOPPED;

    if (buffering.load())
    {
        if (ready >= prebufFrames || (isEnded && ready > 0))
            buffering.store (false);
        else
            return BASS_ACTIVE_STALLED;
    }

    if (ready == 0)
    {
        buffering.store (true);
        return BASS_ACTIVE_STALLED;
    }

    return BASS_ACTIVE_PLAYING;
}

long Stream::readFrames (float* dest, size_t maxFrames) noexcept
{
    const auto state = isActive();
    if (state == BASS_ACTIVE_STOPPED)
        return -1;
    if (state != BASS_ACTIVE_PLAYING)
        return 0;
    return (long) ring.read (dest, maxFrames);
}

uint64_t Stream::getCapacityBytes() const noexcept
{
    return (uint64_t) ring.getCapacityFrames() * channels * sizeof (float);
}

uint64_t Stream::getBufferedBytes() const noexcept
{
    return (uint64_t) ring.getNumReady() * channels * sizeof (float);
}

const char* Stream::getTags (DWORD type) const noexcept
{
    switch (type)
    {
        case BASS_TAG_HTTP: return httpTags.get();
        case BASS_TAG_ICY:  return icyTags.get();
        case BASS_TAG_META: return meta.load();
        default:            return nullptr;
    }
}

void Stream::publishMeta (const char* text, size_t length)
{
    std::unique_ptr<char[]> copy (new char[length + 1]);
    std::memcpy (copy.get(), text, length);
    copy[length] = 0;

    meta.store (copy.get());

    std::lock_guard<std::mutex> lock (retiredMutex);
    if (currentMeta != nullptr)
        retired.emplace_back (std::chrono::steady_clock::now(), std::move (currentMeta));
    currentMeta = std::move (copy);
}

void Stream::reclaimRetiredTags (std::chrono::steady_clock::time_point olderThan)
{
    std::lock_guard<std::mutex> lock (retiredMutex);
    retired.erase (std::remove_if (retired.begin(), retired.end(),
                                   [olderThan] (auto& r) { return r.first <= olderThan; }),
                   retired.end());
}

//==============================================================================
void Stream::run()
{
    int rc = openAddress (url, 0, connection);

    if (rc == 0)
        rc = openDemuxer();

    if (rc == 0)
        rc = decodeUntilReady();

    finishOpen (rc);

    if (rc == 0)
        decodeRest();

    ended.store (true);
    closeDemuxer();
    connection.reset();
    finished.store (true);
    release();
}

int Stream::openAddress (const std::string& address, int depth, std::unique_ptr<HttpConnection>& result)
{
    std::string current = address;

    for (int redirects = 0;; ++redirects)
    {
        Url parsed;
        if (! Url::parse (current, parsed))
            return BASS_ERROR_ILLPARAM;

        auto conn = std::make_unique<HttpConnection> (interrupt);
        const int rc = conn->open (parsed, (int) settings.timeoutMs);

        if (! conn->getLines().empty())
            notify (conn->getLineBlock());

        if (freed.load())
            return BASS_ERROR_HANDLE;
        if (rc != 0)
            return rc;

        const int status = conn->getStatus();
        const auto location = conn->getHeader ("location");

        if ((status == 301 || status == 302 || status == 303 || status == 307 || status == 308) && ! location.empty())
        {
            if (redirects >= maxRedirects)
                return BASS_ERROR_FILEOPEN;
            current = parsed.resolve (location);
            continue;
        }

        if (status < 200 || status >= 300)
            return BASS_ERROR_FILEOPEN;

        // What is behind the reply: an HLS playlist, a station playlist or the stream itself.
        const auto type = mimeType (*conn);
        const auto ext = parsed.lowerExtension();

        const bool hlsByType = type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" || ext == "m3u8";
        const bool listByType = type == "audio/x-scpls" || type == "audio/x-mpegurl" || type == "audio/mpegurl"
                                || ext == "pls" || ext == "m3u";

        std::string head;
        if (conn->peek (16, head) < 0 && head.empty())
            head.clear();

        const bool listByBody = startsWithSkippingSpace (head, "[playlist]") || startsWithSkippingSpace (head, "#EXTM3U");

        if (! (hlsByType || listByType || listByBody))
        {
            hasIcyMetadata = conn->getMetaInterval() > 0;
            finalUrl = current;
            contentType = type;
            auto block = conn->getLineBlock();
            std::unique_ptr<char[]> tags (new char[block.size()]);
            std::memcpy (tags.get(), block.data(), block.size());
            (conn->isIcy() ? icyTags : httpTags) = std::move (tags);
            result = std::move (conn);
            return 0;
        }

        std::string body;
        const int bodyRc = conn->readWholeBody (body, maxPlaylistBytes);
        if (bodyRc != 0)
            return bodyRc;

        if (hlsByType || contains (body, "#EXT-X-"))
        {
            if (! settings.features.has (featureHls))
                return BASS_ERROR_FILEFORM;

            isHls = true;
            hlsPlaylist = body;
            finalUrl = current;
            auto block = conn->getLineBlock();
            std::unique_ptr<char[]> tags (new char[block.size()]);
            std::memcpy (tags.get(), block.data(), block.size());
            (conn->isIcy() ? icyTags : httpTags) = std::move (tags);
            result.reset();
            return 0;
        }

        if (! settings.playlists)
            return BASS_ERROR_FILEFORM;

        return openPlaylist (parsed, body, depth + 1, result);
    }
}

int Stream::openPlaylist (const Url& base, const std::string& body, int depth, std::unique_ptr<HttpConnection>& result)
{
    if (depth > maxPlaylistDepth)
        return BASS_ERROR_FILEOPEN;

    for (auto& entry : parsePlaylistEntries (body))
    {
        if (freed.load())
            return BASS_ERROR_HANDLE;

        const auto address = base.resolve (entry);
        Url parsed;
        if (! Url::parse (address, parsed))
            continue;   // refused schemes (file:, ftp: ...) are skipped

        // Tags and the ICY flag belong to whichever entry finally opens.
        httpTags.reset();
        icyTags.reset();

        if (openAddress (address, depth, result) == 0)
            return 0;
    }

    return BASS_ERROR_FILEOPEN;
}

//==============================================================================
int Stream::readPacket (void* opaque, uint8_t* buffer, int size)
{
    auto* self = static_cast<Stream*> (opaque);

    if (self->isHls)
    {
        const size_t left = self->hlsPlaylist.size() - self->hlsPlaylistPos;
        if (left == 0)
            return AVERROR_EOF;
        const size_t n = std::min ((size_t) size, left);
        std::memcpy (buffer, self->hlsPlaylist.data() + self->hlsPlaylistPos, n);
        self->hlsPlaylistPos += n;
        return (int) n;
    }

    // Bytes that never decode are not audio of the chosen format, however long they run.
    if (self->undecodedByteLimit != 0)
    {
        if (self->sourceBytes >= self->undecodedByteLimit)
        {
            self->sourceError = AVERROR_INVALIDDATA;
            return AVERROR_INVALIDDATA;
        }
        // Not one byte past the budget, so that giving up does not wait for more.
        size = (int) std::min<uint64_t> ((uint64_t) size, self->undecodedByteLimit - self->sourceBytes);
    }

    const int n = self->connection->readBody (buffer, size);
    if (n > 0)
    {
        self->sourceBytes += (uint64_t) n;
        return n;
    }
    if (n == 0)
        return AVERROR_EOF;
    self->sourceError = n;
    return n;
}

int Stream::openDemuxer()
{
    if (connection != nullptr)
        connection->onMetadata = [this] (const char* block, size_t length)
        {
            // The block is padded with zeros to a multiple of 16 bytes.
            while (length > 0 && block[length - 1] == 0)
                --length;
            if (length > 0)
                publishMeta (block, length);
        };

    decoder = std::make_unique<Decoder>();

    const int ioBufferSize = 32768;
    auto* ioBuffer = static_cast<uint8_t*> (av_malloc ((size_t) ioBufferSize));
    decoder->io = avio_alloc_context (ioBuffer, ioBufferSize, 0, this, &Stream::readPacket, nullptr, nullptr);
    if (decoder->io == nullptr)
    {
        av_free (ioBuffer);
        return BASS_ERROR_MEM;
    }
    decoder->io->seekable = 0;

    format = avformat_alloc_context();
    if (format == nullptr)
        return BASS_ERROR_MEM;

    IoOpen expectedNone = nullptr;
    defaultIoOpen.compare_exchange_strong (expectedNone, format->io_open);

    format->pb = decoder->io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->probesize = probeBytes;
    format->format_probesize = probeBytes;
    format->interrupt_callback = { &Interrupt::callback, &interrupt };
    format->io_open = &guardedIoOpen;
    // Nothing is ever sought, yet the demuxer would index every packet (up to a megabyte
    // per stream): memory that grows for as long as the station plays.
    format->max_index_size = 0;

    const auto formats = formatWhitelist (settings.features, isHls);
    AVDictionary* options = nullptr;
    av_dict_set (&options, "format_whitelist", formats.c_str(), 0);
    av_dict_set (&options, "codec_whitelist", codecWhitelist (settings.features).c_str(), 0);
    av_dict_set (&options, "protocol_whitelist", protocolWhitelist, 0);

    // Waiting for the first bytes is bounded like any other wait for the network.
    interrupt.setTimeoutFromNow ((int64_t) settings.timeoutMs * 1000);
    const AVInputFormat* forced = isHls ? av_find_input_format ("hls") : chooseInputFormat (formats);
    if (interrupt.abort.load())
        return BASS_ERROR_TIMEOUT;
    // Bytes that could not be skipped, or tags that no station sends, end the open with
    // their own error: a probe would start inside them.
    if (forced == nullptr && sourceError != 0)
        return sourceError == AVERROR_EXIT ? BASS_ERROR_TIMEOUT
                                           : (sourceError == AVERROR_INVALIDDATA ? BASS_ERROR_FILEFORM : BASS_ERROR_FILEOPEN);
    if (forced != nullptr && ! isHls)
    {
        format->probesize = hintedProbeBytes;
        format->max_analyze_duration = hintedAnalyseUs;
    }
    // Unless a signature named the format, FFmpeg's probe and the demuxer's own search for
    // frames share the budget with the bytes skipped before the first frame.
    if (! isHls && ! signatureNamedFormat)
        undecodedByteLimit = undecodedBytes - std::min (undecodedBytes - 1, skippedBytes - tagBytes);

    interrupt.setTimeoutFromNow ((int64_t) settings.timeoutMs * 1000 * (isHls ? 3 : 1));

    const int rc = avformat_open_input (&format, finalUrl.c_str(), forced, &options);
    av_dict_free (&options);

    if (rc < 0)
    {
        format = nullptr;   // freed by FFmpeg on failure
        if (interrupt.abort.load() || sourceError == AVERROR_EXIT)
            return BASS_ERROR_TIMEOUT;
        if (sourceError == AVERROR_INVALIDDATA)
            return BASS_ERROR_FILEFORM;
        if (sourceError < 0)
            return BASS_ERROR_FILEOPEN;
        // Bytes that are no known audio format, however few, are a format error.
        return endedBeforeAnyByte() ? BASS_ERROR_ENDED : BASS_ERROR_FILEFORM;
    }

    decoder->packet = av_packet_alloc();
    decoder->frame = av_frame_alloc();
    bool allocated = decoder->packet != nullptr && decoder->frame != nullptr;
    for (auto*& f : decoder->pending)
        allocated = allocated && (f = av_frame_alloc()) != nullptr;
    return allocated ? 0 : BASS_ERROR_MEM;
}

bool Stream::skipLeadingTags()
{
    Id3v2TagRun run;
    for (;;)
    {
        std::string head;
        const int rc = connection->peek (Id3v2Tag::headerBytes, head);
        if (rc < 0)
        {
            sourceError = rc;
            return false;
        }
        const auto* header = (const uint8_t*) head.data();
        const size_t length = Id3v2Tag::length (header, head.size());
        if (length == 0)
            return true;
        // Judged by its header, without waiting for a body that no station sends.
        if (! run.add (header, head.size()) || run.counted() >= undecodedBytes)
        {
            sourceError = AVERROR_INVALIDDATA;
            return false;
        }
        if (! skipBytes (length))
            return false;
        tagBytes = run.largestBody;
    }
}

bool Stream::endedBeforeAnyByte() const noexcept
{
    return connection != nullptr && connection->reachedEnd() && sourceBytes == 0 && skippedBytes == 0;
}

const AVInputFormat* Stream::chooseInputFormat (const std::string& allowedFormats)
{
    if (connection == nullptr)
        return nullptr;

    const char* named = inputFormatForContentType (contentType);
    if (named != nullptr && av_match_list (named, allowedFormats.c_str(), ',') <= 0)
        named = nullptr;

    // A server may put a tag before every listener's bytes and then send the live stream
    // from wherever it is: the bytes after the tags are judged like any others.
    if (! skipLeadingTags())
        return nullptr;

    std::string head;
    if (const int rc = connection->peek ((size_t) hintedProbeBytes, head); rc < 0)
        sourceError = rc;
    if (head.empty())
        return nullptr;

    std::vector<uint8_t> padded (head.size() + AVPROBE_PADDING_SIZE, 0);
    std::memcpy (padded.data(), head.data(), head.size());
    AVProbeData probe {};
    probe.filename = "";
    probe.buf = padded.data();
    probe.buf_size = (int) head.size();
    int score = 0;
    const AVInputFormat* probed = av_probe_input_format3 (&probe, 1, &score);
    // A format that may not be opened says nothing: MPEG audio in 192-byte frames (mono
    // 48 kHz at 64 kb/s) looks like a transport stream.
    if (probed != nullptr && av_match_list (probed->name, allowedFormats.c_str(), ',') <= 0)
        probed = nullptr;
    const bool probedMp3 = probed != nullptr && std::strcmp (probed->name, "mp3") == 0;
    const bool probedAac = probed != nullptr && std::strcmp (probed->name, "aac") == 0;
    // Its own signature at the first byte (Ogg, FLAC, ...): no frame search needs more bytes.
    const bool probedOtherSurely = probed != nullptr && ! probedMp3 && ! probedAac && score > AVPROBE_SCORE_MAX / 2;
    signatureNamedFormat = probedOtherSurely;

    // The bytes decide before the type and the probe: servers label AAC as audio/mpeg and
    // MP3 as audio/aac or send no type, and the probe is fooled by a sync word inside frame
    // data (it reads a lone one as MP3, or FF F8 as a FLAC frame). Only a chain of frames
    // running through all the bytes, checked beyond its headers, is firm.
    MpegFrameSync::Header first;
    bool mpegFirm = false, adtsFirm = false;
    long mpegStart = -1, adtsStart = -1;
    auto search = [&]
    {
        mpegStart = MpegFrameSync::findStart ((const uint8_t*) head.data(), head.size(), &first, &mpegFirm);
        adtsStart = AdtsFrameSync::findStart ((const uint8_t*) head.data(), head.size(), &adtsFirm);
    };
    search();
    // Frames long enough, or a choice weak enough, to want more of them.
    if (! mpegFirm && ! adtsFirm && ! probedOtherSurely && head.size() == (size_t) hintedProbeBytes
        && connection->peek (mpegSearchBytes, head) == 0)
        search();

    // Both chains firm in the same bytes: only the type can tell them apart.
    const bool namedAac = named != nullptr && std::strcmp (named, "aac") == 0;
    const bool namedMp3 = named != nullptr && std::strcmp (named, "mp3") == 0;
    if (mpegFirm && adtsFirm)
    {
        if (namedAac)
            mpegFirm = false;
        else if (namedMp3 || mpegStart < adtsStart)
            adtsFirm = false;
        else
            mpegFirm = false;
    }

    // A file's first frame describes the file and may not agree with the frames after it;
    // the demuxer takes the encoder's delay and padding from it.
    if (mpegStart > 0 && MpegFrameSync::isFileInfoFrame ((const uint8_t*) head.data(), head.size()))
    {
        MpegFrameSync::Header infoFrame;
        if (MpegFrameSync::parse ((const uint8_t*) head.data(), infoFrame) && infoFrame.frameBytes == mpegStart)
            mpegStart = 0;
    }

    auto startAdts = [&] { return skipBytes ((size_t) adtsStart) ? av_find_input_format ("aac") : nullptr; };
    auto startMpeg = [&]() -> const AVInputFormat*
    {
        if (! skipBytes ((size_t) mpegStart))
            return nullptr;
        framesToDiscard = MpegFrameSync::framesSpoiledByAMidStreamStart ((const uint8_t*) head.data() + mpegStart,
                                                                        head.size() - (size_t) mpegStart);
        lockedCodecId = first.layer == 1 ? AV_CODEC_ID_MP1 : (first.layer == 2 ? AV_CODEC_ID_MP2 : AV_CODEC_ID_MP3);
        return av_find_input_format ("mp3");
    };

    if (adtsFirm)
        return startAdts();
    if (mpegFirm)
        return startMpeg();

    // No firm chain: the formats the frame searches do not cover are the probe's.
    if (probed != nullptr && ! probedMp3 && ! probedAac)
    {
        if (named != nullptr && std::strcmp (probed->name, named) == 0)
            return probed;
        if (probedOtherSurely)
            return nullptr;
    }

    // Few bytes or weak chains: the best that the frames show, as the type or the probe suggest.
    if ((probedAac || namedAac) && adtsStart >= 0)
        return startAdts();
    if (mpegStart >= 0)
        return startMpeg();

    return (probed != nullptr && named != nullptr && std::strcmp (probed->name, named) == 0) ? probed : nullptr;
}

bool Stream::skipBytes (size_t count)
{
    // Tags and the bytes before the first frame would only feed false syncs.
    uint8_t junk[4096];
    for (size_t done = 0; done < count;)
    {
        const int n = connection->readBody (junk, (int) std::min (sizeof (junk), count - done));
        if (n <= 0)
        {
            // A body that ends here held nothing but what is skipped: no audio.
            sourceError = n < 0 ? n : AVERROR_INVALIDDATA;
            return false;
        }
        done += (size_t) n;
        skippedBytes += (uint64_t) n;
    }
    return true;
}

void Stream::closeDemuxer()
{
    if (format != nullptr)
        avformat_close_input (&format);
    decoder.reset();
}

int Stream::readAndDecodeOne (bool& gotFrame)
{
    auto& d = *decoder;
    gotFrame = false;

    // Drain whatever the decoder already holds.
    if (d.codec != nullptr)
    {
        const int rc = avcodec_receive_frame (d.codec, d.frame);
        if (rc == 0)
        {
            gotFrame = true;
            return handleFrame();
        }
        if (rc == AVERROR_EOF)
            return AVERROR_EOF;
    }

    if (d.flushed)
        return AVERROR_EOF;

    interrupt.setTimeoutFromNow ((int64_t) settings.timeoutMs * 1000 * (isHls ? 3 : 1));
    int rc = av_read_frame (format, d.packet);

    if (rc == AVERROR (EAGAIN))
        return 0;

    if (rc < 0)
    {
        if (d.codec == nullptr)
            return rc;
        d.flushed = true;
        avcodec_send_packet (d.codec, nullptr);
        return 0;
    }

    checkCommentTitle();

    const auto* st = format->streams[d.packet->stream_index];

    if (d.codec == nullptr && st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
    {
        Feature needed {};
        if (! isCodecEnabled (st->codecpar->codec_id, settings.features, needed))
        {
            av_packet_unref (d.packet);
            return AVERROR_DECODER_NOT_FOUND;
        }

        // MPEG audio takes its layer from the agreeing frames found at the start, not
        // from whatever header the demuxer met first.
        const bool mpegAudio = st->codecpar->codec_id == AV_CODEC_ID_MP1 || st->codecpar->codec_id == AV_CODEC_ID_MP2
                               || st->codecpar->codec_id == AV_CODEC_ID_MP3;
        if (mpegAudio && lockedCodecId != AV_CODEC_ID_NONE)
            st->codecpar->codec_id = (AVCodecID) lockedCodecId;

        const AVCodec* codec = avcodec_find_decoder (st->codecpar->codec_id);
        if (codec == nullptr)
        {
            av_packet_unref (d.packet);
            return AVERROR_DECODER_NOT_FOUND;
        }

        d.codec = avcodec_alloc_context3 (codec);
        if (d.codec == nullptr || avcodec_parameters_to_context (d.codec, st->codecpar) < 0
            || avcodec_open2 (d.codec, codec, nullptr) < 0)
        {
            av_packet_unref (d.packet);
            return AVERROR_DECODER_NOT_FOUND;
        }

        d.streamIndex = d.packet->stream_index;
        ctype = channelTypeFor (st->codecpar->codec_id, format->iformat->name);
        plugin = isHls ? settings.features.pluginFor (featureHls)
                       : (needed != 0 ? settings.features.pluginFor (needed) : 0);
    }

    if (d.packet->stream_index == d.streamIndex)
    {
        rc = avcodec_send_packet (d.codec, d.packet);
        (void) rc;   // a damaged packet is skipped, as a player would
    }

    av_packet_unref (d.packet);
    return 0;
}

int Stream::handleFrame()
{
    auto& d = *decoder;
    auto* f = d.frame;

    if (f->sample_rate <= 0 || (uint32_t) f->sample_rate > maxRate || f->ch_layout.nb_channels <= 0)
    {
        av_frame_unref (f);
        return rate == 0 && d.numPending == 0 ? AVERROR (ERANGE) : 0;
    }

    if (framesToDiscard > 0)
    {
        --framesToDiscard;
        av_frame_unref (f);
        return 0;
    }

    if (rate != 0)
        return convertToRing (f);

    // Until a few frames in a row agree, nothing is decided and nothing reaches the ring.
    if (d.numPending > 0)
    {
        const auto* p = d.pending[0];
        if (p->sample_rate != f->sample_rate || p->format != f->format
            || av_channel_layout_compare (&p->ch_layout, &f->ch_layout) != 0)
            d.dropPending();
    }
    av_frame_move_ref (d.pending[d.numPending++], f);

    return d.numPending == stableFramesNeeded ? commitPending() : 0;
}

int Stream::commitPending()
{
    auto& d = *decoder;
    if (d.numPending == 0)
        return 0;

    const auto* f = d.pending[0];
    rate = (DWORD) f->sample_rate;
    channels = (DWORD) f->ch_layout.nb_channels;

    if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default (&d.outLayout, (int) channels);
    else
        av_channel_layout_copy (&d.outLayout, &f->ch_layout);

    const size_t capacity = std::max<size_t> (1, (size_t) ((uint64_t) settings.bufferMs * rate / 1000));
    ring.allocate (capacity, channels);
    prebufFrames = std::max<size_t> (1, (size_t) (((uint64_t) capacity * settings.prebufPercent + 99) / 100));
    if (prebufFrames > capacity)
        prebufFrames = capacity;

    int rc = 0;
    for (int i = 0; i < d.numPending && rc == 0; ++i)
        rc = convertToRing (d.pending[i]);
    d.dropPending();
    return rc;
}

int Stream::convertToRing (AVFrame* f)
{
    auto& d = *decoder;

    // Keep the ring's format if a chained stream changes rate or layout.
    if (d.swr == nullptr || d.inFormat != f->format || d.inRate != f->sample_rate
        || av_channel_layout_compare (&d.inLayout, &f->ch_layout) != 0)
    {
        swr_free (&d.swr);
        AVChannelLayout inLayout {};
        if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default (&inLayout, f->ch_layout.nb_channels);
        else
            av_channel_layout_copy (&inLayout, &f->ch_layout);

        if (swr_alloc_set_opts2 (&d.swr, &d.outLayout, AV_SAMPLE_FMT_FLT, (int) rate,
                                 &inLayout, (AVSampleFormat) f->format, f->sample_rate, 0, nullptr) < 0
            || swr_init (d.swr) < 0)
        {
            av_channel_layout_uninit (&inLayout);
            swr_free (&d.swr);
            av_frame_unref (f);
            return AVERROR (EINVAL);
        }
        av_channel_layout_uninit (&inLayout);
        d.inFormat = f->format;
        d.inRate = f->sample_rate;
        av_channel_layout_uninit (&d.inLayout);
        av_channel_layout_copy (&d.inLayout, &f->ch_layout);
    }

    const int outCapacity = swr_get_out_samples (d.swr, f->nb_samples);
    if ((size_t) outCapacity * channels > d.scratch.size())
        d.scratch.resize ((size_t) outCapacity * channels);

    auto* out = reinterpret_cast<uint8_t*> (d.scratch.data());
    const int converted = swr_convert (d.swr, &out, outCapacity, (const uint8_t**) f->extended_data, f->nb_samples);
    av_frame_unref (f);

    if (converted > 0 && ! writeToRing (d.scratch.data(), (size_t) converted))
        return AVERROR_EXIT;

    return 0;
}

bool Stream::writeToRing (const float* data, size_t frames)
{
    while (frames > 0)
    {
        if (interrupt.abort.load())
            return false;

        const size_t n = ring.write (data, frames);
        data += n * channels;
        frames -= n;

        if (frames > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

int Stream::decodeUntilReady()
{
    if (signatureNamedFormat)
        undecodedByteLimit = sourceBytes + undecodedBytesAfterHeaders;
    const int rc = decodeFirstFrames();
    undecodedByteLimit = 0;
    return rc;
}

int Stream::decodeFirstFrames()
{
    for (;;)
    {
        if (interrupt.abort.load())
            return BASS_ERROR_TIMEOUT;

        bool gotFrame = false;
        int rc = readAndDecodeOne (gotFrame);

        // A body shorter than the frames needed to agree still plays what it has.
        if (rate == 0 && rc == AVERROR_EOF && decoder->numPending > 0)
            rc = commitPending();

        if (rate != 0)
            return 0;

        if (rc == AVERROR (ERANGE))
            return BASS_ERROR_FREQ;
        if (rc == AVERROR_DECODER_NOT_FOUND)
            return BASS_ERROR_FILEFORM;
        if (rc == AVERROR_EXIT || sourceError == AVERROR_EXIT)
            return BASS_ERROR_TIMEOUT;
        if (sourceError == AVERROR_INVALIDDATA)
            return BASS_ERROR_FILEFORM;
        // Nothing was ever decoded: unless nothing at all arrived, the bytes were not audio.
        if (rc < 0)
            return endedBeforeAnyByte() ? BASS_ERROR_ENDED : BASS_ERROR_FILEFORM;
    }
}

void Stream::decodeRest()
{
    while (! interrupt.abort.load())
    {
        bool gotFrame = false;
        const int rc = readAndDecodeOne (gotFrame);
        if (rc < 0)
            break;
    }
}

void Stream::checkCommentTitle()
{
    if (hasIcyMetadata || format == nullptr)
        return;

    if (format->iformat == nullptr || (std::strcmp (format->iformat->name, "ogg") != 0 && std::strcmp (format->iformat->name, "flac") != 0))
        return;

    auto* st = decoder->streamIndex >= 0 ? format->streams[decoder->streamIndex]
                                         : (format->nb_streams > 0 ? format->streams[0] : nullptr);
    if (st == nullptr)
        return;

    const bool updated = (st->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) != 0
                         || (format->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) != 0;
    if (! updated && ! lastCommentTitle.empty())
        return;
    st->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    format->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;

    auto find = [&] (const char* key) -> std::string
    {
        if (auto* e = av_dict_get (st->metadata, key, nullptr, 0))
            return e->value;
        if (auto* e = av_dict_get (format->metadata, key, nullptr, 0))
            return e->value;
        return {};
    };

    const auto title = find ("title");
    const auto artist = find ("artist");
    if (title.empty())
        return;

    const auto text = "StreamTitle='" + (artist.empty() ? title : artist + " - " + title) + "';";
    if (text != lastCommentTitle)
    {
        lastCommentTitle = text;
        publishMeta (text.data(), text.size());
    }
}

} // namespace streamlib
