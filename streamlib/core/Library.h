#pragma once

#include "streamlib_api.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace streamlib
{

/** Sets the calling thread's last error code (thread-local, no allocation). */
void setError (int code) noexcept;

/** Process-wide settings, read by streams when they are created. */
struct Config
{
    std::atomic<uint32_t> netTimeoutMs { 5000 };
    std::atomic<uint32_t> netBufferMs { 5000 };
    std::atomic<uint32_t> netPrebufPercent { 75 };
    std::atomic<uint32_t> netPlaylist { 0 };
};

Config& config() noexcept;

/** Features that the add-ons enable; the main library always has MP1/2/3, AAC, Vorbis. */
enum Feature : uint32_t
{
    featureOpus  = 1u << 0,
    featureAlac  = 1u << 1,
    featureDsd   = 1u << 2,
    featureFlac  = 1u << 3,
    featureHls   = 1u << 4,
    featureWma   = 1u << 5,
    featureWv    = 1u << 6,
    numFeatures  = 7
};

/** Parses an add-on's feature list ("opus,flac"); 0 when it names nothing known. */
uint32_t parseFeatureList (const char* list) noexcept;

/** What a stream may use, captured when it is created. */
struct FeatureSet
{
    uint32_t mask = 0;
    HPLUGIN plugins[numFeatures] {};

    bool has (Feature f) const noexcept     { return (mask & f) != 0; }
    HPLUGIN pluginFor (Feature f) const noexcept;
};

FeatureSet currentFeatures() noexcept;

/** FFmpeg whitelists for a feature set. */
std::string formatWhitelist (const FeatureSet&, bool hls);
std::string codecWhitelist (const FeatureSet&);

/** FFmpeg's demuxer for a reply's media type (lower case, no parameters), or nullptr
    when the type says nothing usable about the bytes. */
const char* inputFormatForContentType (const std::string& mimeType) noexcept;

/** Whether a decoder for this FFmpeg codec id is enabled; sets the feature it needs. */
bool isCodecEnabled (int codecId, const FeatureSet&, Feature& neededFeature) noexcept;

/** The channel type reported for a codec in a container. */
DWORD channelTypeFor (int codecId, const char* formatName) noexcept;

} // namespace streamlib
