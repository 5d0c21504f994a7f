/*
 * Each index-based host call is forwarded to the database that getParameterDatabase() returns,
 * fetched again on every call.
 */
#include "wmk_plugin/interthread/legacy_host_parameters.h"
#include "wmk_plugin/interthread/parameters.h"

namespace wmk
{

int LegacyParameterProcessor::getNumParameters()                         { return getParameterDatabase().getNumParameters(); }
const juce::String LegacyParameterProcessor::getParameterName (int i)    { return getParameterDatabase().getParameterName (i); }
float LegacyParameterProcessor::getParameter (int i)                     { return getParameterDatabase().getParameter (i); }
void LegacyParameterProcessor::setParameter (int i, float v)             { getParameterDatabase().setParameter (i, v); }
float LegacyParameterProcessor::getParameterDefaultValue (int i)         { return getParameterDatabase().getParameterDefaultValue (i); }
// Asks the database for at most 1024 characters rather than calling the two-argument override.
const juce::String LegacyParameterProcessor::getParameterText (int i)    { return getParameterDatabase().getParameterText (i, 1024); }
juce::String LegacyParameterProcessor::getParameterText (int i, int n)   { return getParameterDatabase().getParameterText (i, n); }

} // namespace wmk
