/*
 * Provides LogTest, a fixture that gives each test its own TempHome and deletes the three log
 * singletons both before and after it, so each test's logs are created anew under the temporary
 * home. It also provides the paths of the three log files under that home and a helper that splits
 * a file into non-empty lines.
 */
#pragma once

#include "support/TempHome.h"
#include "wmk_core/utils/debug_log.h"
#include "wmk_core/utils/error_reporter.h"
#include "wmk_core/utils/plugin_logs.h"

#include <gtest/gtest.h>

namespace diagtest
{

inline void deleteLogSingletons()
{
    wmk::PluginLogs::deleteInstance();
    wmk::DebugLog::deleteInstance();
    wmk::SystemErrorBuffer::deleteInstance();
}

/** A fresh home for every case, and log singletons made anew inside it. */
class LogTest : public ::testing::Test
{
protected:
    // tempHome is built before this body runs and destroyed after the destructor's body, so the
    // singletons never outlive the temporary home.
    LogTest()            { deleteLogSingletons(); }
    ~LogTest() override  { deleteLogSingletons(); }

    juce::File home() const        { return tempHome.getHome(); }
    juce::File errorLog() const    { return home().getChildFile ("wembrik_plugin.log"); }
    juce::File traceFile() const   { return home().getChildFile ("WembrikDebugLog.txt"); }
    juce::File pluginLog() const   { return home().getChildFile (".config/Wembrik/Kelvo/wembrik.log"); }

    static juce::StringArray linesOf (const juce::File& f)
    {
        juce::StringArray lines;
        // The split is on \n only, so lines written with CRLF keep their trailing \r.
        lines.addTokens (f.loadFileAsString(), "\n", {});
        lines.removeEmptyStrings();
        return lines;
    }

    kelvotest::TempHome tempHome;
};

} // namespace diagtest
