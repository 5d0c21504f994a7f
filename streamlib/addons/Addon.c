/* A format add-on: loading it enables the features it lists in the streaming
   library. One source, built once per add-on with its own list. */
#include "streamlib_api.h"

#ifndef STREAMLIB_ADDON_FEATURES
#error STREAMLIB_ADDON_FEATURES must name the features this add-on enables
#endif

__attribute__ ((visibility ("default"))) const char* StreamLibAddon_GetFormats (void)
{
    return STREAMLIB_ADDON_FEATURES;
}
