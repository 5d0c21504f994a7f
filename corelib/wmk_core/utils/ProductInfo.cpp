#include "wmk_core/utils/ProductInfo.h"

// JucePlugin_* come from the plug-in target's compile definitions.

namespace wmk
{

juce::String ProductInfo::getName()     { return JucePlugin_Name; }
juce::String ProductInfo::getVersion()  { return JucePlugin_VersionString; }
juce::String ProductInfo::getCompany()  { return JucePlugin_Manufacturer; }

} // namespace wmk
