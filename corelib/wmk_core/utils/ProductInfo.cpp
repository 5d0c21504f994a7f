#include "wmk_core/utils/ProductInfo.h"

#include <KelvoBuildInfo.h>

// JucePlugin_* come from the plug-in target's compile definitions.

namespace wmk
{

juce::String ProductInfo::getName()     { return JucePlugin_Name; }
juce::String ProductInfo::getVersion()  { return JucePlugin_VersionString; }
juce::String ProductInfo::getCompany()  { return JucePlugin_Manufacturer; }

juce::String ProductInfo::getBuildDate()  { return KELVO_BUILD_DATE; }
juce::String ProductInfo::getBuildTime()  { return KELVO_BUILD_TIME; }
juce::String ProductInfo::getBuildTag()   { return KELVO_BUILD_TAG; }

// The maker's pages live under the reserved example domain until the real site exists.
juce::String ProductInfo::getManualAddress()   { return "https://www.kelvo.example/manual"; }
juce::String ProductInfo::getSupportAddress()  { return "https://www.kelvo.example/support"; }

} // namespace wmk
