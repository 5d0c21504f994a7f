/*
 * Captures the error reports written to the plug-in's log while the probe lives. The constructor
 * starts from a new error buffer and an empty log file, newReports parses the file's lines into
 * their parts, and the destructor removes both again. Every probe uses the same buffer instance
 * and file.
 */
#pragma once

#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/error_reporter.h"

#include <vector>

namespace pbtest
{

/** Collects every report made while it lives, at any level, from a fresh error log. */
class ReportProbe
{
public:
    struct Report
    {
        juce::String levelName, source, line, text;
    };

    ReportProbe()
    {
        wmk::SystemErrorBuffer::deleteInstance();
        logFile.replaceWithText ({});

        // The clock moves one whole rate window on every read (1, 2, 3 windows and so on), so no
        // two reports fall in the same window.
        if (auto* buffer = wmk::SystemErrorBuffer::getInstance())
            buffer->setClock ([t = juce::uint32 (0)]() mutable { return t += wmk::SystemErrorBuffer::rateWindowMs; });
    }

    ~ReportProbe()
    {
        wmk::SystemErrorBuffer::deleteInstance();
        logFile.deleteFile();
    }

    /** "<time> - LEVEL - source (line) text" lines of the log, parsed. */
    std::vector<Report> newReports() const
    {
        std::vector<Report> reports;
        juce::StringArray lines;
        // Splits on either line-break character, so CRLF lines parse too; the empty pieces are
        // dropped next.
        lines.addTokens (logFile.loadFileAsString(), "\r\n", {});
        lines.removeEmptyStrings();

        for (auto& l : lines)
        {
            Report r;
            // Example: "10:00 - ERROR - net (42) timeout" gives level "ERROR", source "net", line
            // "42" and text "timeout".
            auto rest = l.fromFirstOccurrenceOf (" - ", false, false);
            r.levelName = rest.upToFirstOccurrenceOf (" - ", false, false);
            rest = rest.fromFirstOccurrenceOf (" - ", false, false);
            r.source = rest.upToFirstOccurrenceOf (" (", false, false);
            rest = rest.fromFirstOccurrenceOf (" (", false, false);
            r.line = rest.upToFirstOccurrenceOf (") ", false, false);
            r.text = rest.fromFirstOccurrenceOf (") ", false, false);
            reports.push_back (r);
        }

        return reports;
    }

private:
    juce::File logFile = wmk::getUserHomeFolder().getChildFile ("wembrik_plugin.log");
};

} // namespace pbtest
