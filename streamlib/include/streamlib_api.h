/*  The streaming library's C interface: one definition shared by the library in
    streamlib/, the scriptable test fake and the run-time binding in the product.

    The product never links against this library; it resolves these functions by
    name from a file it loads at run time, so every type and constant here is part
    of the binary contract and must not change.
*/
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t DWORD;
typedef uint64_t QWORD;
typedef int BOOL;
typedef DWORD HSTREAM;
typedef DWORD HPLUGIN;

/** Called on the library's download thread. length 0 with a buffer: the status
    line and headers of one HTTP/ICY reply, each zero-terminated, closed by an
    empty string. */
typedef void DOWNLOADPROC (const void* buffer, DWORD length, void* user);

typedef struct
{
    DWORD freq;
    DWORD chans;
    DWORD flags;
    DWORD ctype;
    DWORD origres;
    HPLUGIN plugin;
    DWORD sample;
    const char* filename;
} BASS_CHANNELINFO;

/* Stream flags */
#define BASS_SAMPLE_FLOAT           0x100
#define BASS_STREAM_BLOCK           0x100000
#define BASS_STREAM_DECODE          0x200000
#define BASS_STREAM_STATUS          0x800000

/* ChannelGetData */
#define BASS_DATA_FLOAT             0x40000000
#define BASS_DATA_LENGTH_MASK       0x0FFFFFFF

/* ChannelIsActive */
#define BASS_ACTIVE_STOPPED         0
#define BASS_ACTIVE_PLAYING         1
#define BASS_ACTIVE_STALLED         2

/* StreamGetFilePosition modes */
#define BASS_FILEPOS_END            2
#define BASS_FILEPOS_BUFFER         5

/* ChannelGetTags types */
#define BASS_TAG_ID3                0
#define BASS_TAG_HTTP               3
#define BASS_TAG_ICY                4
#define BASS_TAG_META               5

/* SetConfig options */
#define BASS_CONFIG_NET_TIMEOUT     11
#define BASS_CONFIG_NET_BUFFER      12
#define BASS_CONFIG_NET_PREBUF      15
#define BASS_CONFIG_NET_PLAYLIST    21

/* Error codes */
#define BASS_OK                     0
#define BASS_ERROR_MEM              1
#define BASS_ERROR_FILEOPEN         2
#define BASS_ERROR_HANDLE           5
#define BASS_ERROR_INIT             8
#define BASS_ERROR_SSL              10
#define BASS_ERROR_ALREADY          14
#define BASS_ERROR_ILLPARAM         20
#define BASS_ERROR_DEVICE           23
#define BASS_ERROR_FREQ             25
#define BASS_ERROR_NONET            32
#define BASS_ERROR_NOTAVAIL         37
#define BASS_ERROR_TIMEOUT          40
#define BASS_ERROR_FILEFORM         41
#define BASS_ERROR_ENDED            45
#define BASS_ERROR_UNKNOWN          (-1)

/* Channel types */
#define BASS_CTYPE_STREAM_VORBIS    0x10002
#define BASS_CTYPE_STREAM_MP1       0x10003
#define BASS_CTYPE_STREAM_MP2       0x10004
#define BASS_CTYPE_STREAM_MP3       0x10005
#define BASS_CTYPE_STREAM_WMA       0x10300
#define BASS_CTYPE_STREAM_WV        0x10500
#define BASS_CTYPE_STREAM_FLAC      0x10900
#define BASS_CTYPE_STREAM_FLAC_OGG  0x10901
#define BASS_CTYPE_STREAM_AAC       0x10b00
#define BASS_CTYPE_STREAM_ALAC      0x10e00
#define BASS_CTYPE_STREAM_OPUS      0x11200
#define BASS_CTYPE_STREAM_DSD       0x11700

BOOL BASS_Init (int device, DWORD freq, DWORD flags, void* win, const void* clsid);
BOOL BASS_Free (void);
HPLUGIN BASS_PluginLoad (const char* file, DWORD flags);
BOOL BASS_SetConfig (DWORD option, DWORD value);
HSTREAM BASS_StreamCreateURL (const char* url, DWORD offset, DWORD flags, DOWNLOADPROC* proc, void* user);
BOOL BASS_StreamFree (HSTREAM handle);
DWORD BASS_ChannelIsActive (DWORD handle);
BOOL BASS_ChannelGetInfo (DWORD handle, BASS_CHANNELINFO* info);
DWORD BASS_ChannelGetData (DWORD handle, void* buffer, DWORD length);
QWORD BASS_StreamGetFilePosition (HSTREAM handle, DWORD mode);
const char* BASS_ChannelGetTags (DWORD handle, DWORD tags);
int BASS_ErrorGetCode (void);

/* This library's own addition: interrupts every BASS_StreamCreateURL in progress that
   was given this user value. Each fails at once with BASS_ERROR_HANDLE (the stream was
   freed while opening) and hands nothing more to its download callback. Returns the
   number of opens interrupted. Any thread. */
int STREAMLIB_AbortOpening (void* user);

/* This library's own addition: counts the caller as one more user of the library that
   another part of the process has already started (its BASS_Init failed with
   BASS_ERROR_ALREADY), such as a second plug-in binary in the same host. A BASS_Free
   then ends one user's share only; the last user's BASS_Free frees the library and
   every stream as usual. A caller that never joins sees BASS_Init and BASS_Free exactly
   as documented. FALSE with BASS_ERROR_INIT when the library is not started. Any thread. */
BOOL STREAMLIB_Join (void);

/** The one entry point of a format add-on: a comma-separated list of the
    features its loading enables (see streamlib/core/Formats.cpp). */
typedef const char* STREAMLIB_ADDON_FORMATSPROC (void);
#define STREAMLIB_ADDON_ENTRY_NAME "StreamLibAddon_GetFormats"

#ifdef __cplusplus
}
#endif
