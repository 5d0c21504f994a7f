/*
 * Maps stream content types to FFmpeg demuxer names, turns a comma-separated list of feature
 * tokens into a bitmask, and builds FFmpeg demuxer and decoder whitelists from a fixed base plus
 * the features a FeatureSet has. It also decides whether a codec ID may be decoded with the
 * features at hand, and picks the BASS channel type reported for a codec. The featureInfos table
 * ties these together: one row per feature carries its token and the demuxers and decoders that
 * feature adds.
 */
#include "Library.h"

extern "C"
{
#include <libavcodec/codec_id.h>
}

#include <cstring>
#include <utility>

namespace streamlib
{

namespace
{
    // One row per feature. An empty formats or codecs string means the feature adds nothing to
    // that whitelist.
    struct FeatureInfo
    {
        Feature feature;
        const char* token;     // as listed by the add-on
        const char* formats;   // FFmpeg demuxers it enables
        const char* codecs;    // FFmpeg decoders it enables
    };

    // Row order fixes the order in which feature lists are appended to the whitelists. Opus adds
    // no demuxer because ogg is already in mainFormats, and hls adds no decoder.
    constexpr FeatureInfo featureInfos[] =
    {
        { featureOpus, "opus",    "",                                  "opus,libopus" },
        { featureAlac, "alac",    "mov,mp4,m4a,3gp,3g2,mj2",           "alac" },
        { featureDsd,  "dsd",     "dsf,iff",                           "dsd_lsbf,dsd_msbf,dsd_lsbf_planar,dsd_msbf_planar" },
        { featureFlac, "flac",    "flac",                              "flac" },
        { featureHls,  "hls",     "hls,mpegts,mov,mp4,m4a,3gp,3g2,mj2", "" },
        { featureWma,  "wma",     "asf",                               "wmav1,wmav2,wmapro,wmalossless" },
        { featureWv,   "wavpack", "wv",                                "wavpack" },
    };

    // Always in the format whitelist, whatever features are present.
    constexpr const char* mainFormats = "mp3,aac,ogg";
    // Always in the codec whitelist. isCodecEnabled accepts the matching codec IDs without any
    // feature.
    constexpr const char* mainCodecs = "mp1,mp2,mp3,mp1float,mp2float,mp3float,aac,aac_fixed,aac_latm,vorbis,libvorbis";

    // Scans the first numFeatures rows of featureInfos. A feature not found yields slot 0, the
    // first row's slot.
    int indexOf (Feature f) noexcept
    {
        for (int i = 0; i < numFeatures; ++i)
            if (featureInfos[i].feature == f)
                return i;
        return 0;
    }
}

// Compares the whole string exactly and case-sensitively. A value carrying parameters, such as
// "audio/mpeg; charset=x", matches nothing and gives nullptr, as does any unlisted type.
const char* inputFormatForContentType (const std::string& mimeType) noexcept
{
    static constexpr std::pair<const char*, const char*> types[] =
    {
        { "audio/mpeg",      "mp3" },
        { "audio/mp3",       "mp3" },
        { "audio/aac",       "aac" },
        { "audio/aacp",      "aac" },
        { "audio/x-aac",     "aac" },
        { "application/ogg", "ogg" },
        { "audio/ogg",       "ogg" },
        { "audio/opus",      "ogg" },
        { "audio/flac",      "flac" },
    };

    for (auto& [type, format] : types)
        if (mimeType == type)
            return format;
    return nullptr;
}

// Gives 0 when the set lacks f. Otherwise it gives the plugin stored at f's row in the table.
HPLUGIN FeatureSet::pluginFor (Feature f) const noexcept
{
    return has (f) ? plugins[indexOf (f)] : 0;
}

// Each comma-separated token must equal a table token in full. "opus,wavpack,foo" gives
// featureOpus | featureWv, while "fla" or "flacx" match nothing. Unknown tokens are ignored, and a
// null list gives 0.
uint32_t parseFeatureList (const char* list) noexcept
{
    uint32_t mask = 0;
    if (list == nullptr)
        return 0;

    const char* p = list;
    while (*p != 0)
    {
        const char* end = std::strchr (p, ',');
        // The last token has no comma after it, so its length runs to the terminator.
        const size_t len = end != nullptr ? (size_t) (end - p) : std::strlen (p);
        for (auto& info : featureInfos)
            if (std::strlen (info.token) == len && std::strncmp (info.token, p, len) == 0)
                mask |= info.feature;
        // Steps past the token and at most one comma. An empty token from ",," has length 0,
        // matches no row, and is skipped the same way.
        p += len;
        if (*p == ',')
            ++p;
    }
    return mask;
}

// Builds the base list plus the demuxers of each feature the set has. HLS demuxers are added only
// when hls is true. With flac and wma and hls false the result is "mp3,aac,ogg,flac,asf". Names
// can repeat, for example mov from both alac and hls.
std::string formatWhitelist (const FeatureSet& set, bool hls)
{
    std::string s = mainFormats;
    for (auto& info : featureInfos)
        if (set.has (info.feature) && *info.formats != 0 && (info.feature != featureHls || hls))
            s += std::string (",") + info.formats;
    return s;
}

// Builds the base decoders plus those of each feature the set has. For example, with opus alone
// the result is mainCodecs followed by ",opus,libopus".
std::string codecWhitelist (const FeatureSet& set)
{
    std::string s = mainCodecs;
    for (auto& info : featureInfos)
        if (set.has (info.feature) && *info.codecs != 0)
            s += std::string (",") + info.codecs;
    return s;
}

// Sets needed to the feature the codec requires and returns whether the set has it. The base
// codecs set needed to 0 and always return true. An unknown codec ID returns false and leaves
// needed untouched.
bool isCodecEnabled (int codecId, const FeatureSet& set, Feature& needed) noexcept
{
    switch (codecId)
    {
        case AV_CODEC_ID_MP1: case AV_CODEC_ID_MP2: case AV_CODEC_ID_MP3:
        case AV_CODEC_ID_AAC: case AV_CODEC_ID_AAC_LATM: case AV_CODEC_ID_VORBIS:
            needed = (Feature) 0;
            return true;
        case AV_CODEC_ID_OPUS:      needed = featureOpus; break;
        case AV_CODEC_ID_FLAC:      needed = featureFlac; break;
        case AV_CODEC_ID_ALAC:      needed = featureAlac; break;
        case AV_CODEC_ID_WAVPACK:   needed = featureWv;   break;
        case AV_CODEC_ID_WMAV1: case AV_CODEC_ID_WMAV2: case AV_CODEC_ID_WMAPRO: case AV_CODEC_ID_WMALOSSLESS:
            needed = featureWma; break;
        case AV_CODEC_ID_DSD_LSBF: case AV_CODEC_ID_DSD_MSBF:
        case AV_CODEC_ID_DSD_LSBF_PLANAR: case AV_CODEC_ID_DSD_MSBF_PLANAR:
            needed = featureDsd; break;
        default:
            return false;
    }
    return set.has (needed);
}

// Maps an FFmpeg codec ID to the BASS channel type to report. Only FLAC depends on the container:
// FLAC in an "ogg" container gets the Ogg FLAC type, and a null formatName counts as not Ogg.
DWORD channelTypeFor (int codecId, const char* formatName) noexcept
{
    switch (codecId)
    {
        case AV_CODEC_ID_MP1:       return BASS_CTYPE_STREAM_MP1;
        case AV_CODEC_ID_MP2:       return BASS_CTYPE_STREAM_MP2;
        case AV_CODEC_ID_MP3:       return BASS_CTYPE_STREAM_MP3;
        case AV_CODEC_ID_VORBIS:    return BASS_CTYPE_STREAM_VORBIS;
        case AV_CODEC_ID_AAC: case AV_CODEC_ID_AAC_LATM: return BASS_CTYPE_STREAM_AAC;
        case AV_CODEC_ID_OPUS:      return BASS_CTYPE_STREAM_OPUS;
        case AV_CODEC_ID_FLAC:
            return (formatName != nullptr && std::strcmp (formatName, "ogg") == 0) ? BASS_CTYPE_STREAM_FLAC_OGG
                                                                                   : BASS_CTYPE_STREAM_FLAC;
        case AV_CODEC_ID_ALAC:      return BASS_CTYPE_STREAM_ALAC;
        case AV_CODEC_ID_WAVPACK:   return BASS_CTYPE_STREAM_WV;
        case AV_CODEC_ID_WMAV1: case AV_CODEC_ID_WMAV2: case AV_CODEC_ID_WMAPRO: case AV_CODEC_ID_WMALOSSLESS:
            return BASS_CTYPE_STREAM_WMA;
        case AV_CODEC_ID_DSD_LSBF: case AV_CODEC_ID_DSD_MSBF:
        case AV_CODEC_ID_DSD_LSBF_PLANAR: case AV_CODEC_ID_DSD_MSBF_PLANAR:
            return BASS_CTYPE_STREAM_DSD;
        default:
            // Any codec ID not listed above lands here.
            return 0x10000;
    }
}

} // namespace streamlib
