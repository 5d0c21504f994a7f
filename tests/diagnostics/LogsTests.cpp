// Error reporter, error queue, error log, trace file and free-form log.

#include "DiagnosticsTestSupport.h"
#include "support/UnprivilegedRun.h"

#include <regex>
#include <sys/stat.h>
#include <unistd.h>

using diagtest::LogTest;

namespace
{
    const char* const configurationSource = "corelib/wmk_plugin/store/configuration";

    const juce::String level4Sentence =
        " Please report this to support@kelvo.example. Include a screenshot of this message and a summary"
        " of what you were doing when it appeared.  This shouldn't happen and we need to get it fixed.";

    void traceProbeEntryPoint (int) { WMK_TRACE ("called"); }

    // The returned clock reads now through this pointer, so assigning now moves the buffer's time
    // without calling setClock again.
    struct ManualClock
    {
        juce::uint32 now = 1000;
        wmk::SystemErrorBuffer::Clock get() { return [this] { return now; }; }
    };
}

//==============================================================================
class SystemErrorBuffer : public LogTest {};

TEST_F (SystemErrorBuffer, SeriousErrorIsQueuedTitledAndLoggedAsOneCrlfLine)
{
    // The log file must exist before the buffer is first created, or nothing is logged.
    ASSERT_TRUE (errorLog().create());

    wmk::reportError (4, "94", configurationSource, "Serious Error", "");

    auto* buffer = wmk::SystemErrorBuffer::getInstance();
    const auto record = buffer->pending.first();
    // The queued record's levelName is "SERIOUS ERROR", while the log line below uses just
    // "SERIOUS".
    EXPECT_EQ (record.levelName, "SERIOUS ERROR");
    EXPECT_EQ (record.level, 4);
    EXPECT_EQ (record.text, "Serious Error" + level4Sentence);
    EXPECT_EQ (record.line, "94");
    EXPECT_EQ (record.sourceFile, configurationSource);
    EXPECT_EQ (record.owner, &buffer->pending);
    EXPECT_EQ (buffer->pending.size(), 1);

    const auto content = errorLog().loadFileAsString().toStdString();
    // Line format: date and time, then " - LEVEL - ", then source, then "(line)", then the text,
    // ending in CRLF.
    const std::regex expected (R"(^\d{1,2} [A-Z][a-z]{2} \d{4} \d{1,2}:\d{2}:\d{2} - SERIOUS - )"
                               R"(corelib/wmk_plugin/store/configuration \(94\) Serious Error Please report .*fixed\.\r\n$)");
    EXPECT_TRUE (std::regex_match (content, expected)) << content;
}

TEST_F (SystemErrorBuffer, LevelsDecideQueueingAndLogName)
{
    ASSERT_TRUE (errorLog().create());

    struct Case { int level; bool queued; const char* logged; };
    // Level 0 is only logged. Levels 2, 3 and 4 are both logged and queued, each under its own log
    // name.
    const Case cases[] = { { 0, false, "INFO" }, { 2, true, "ERROR" }, { 3, true, "INVALID" }, { 4, true, "SERIOUS" } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.level);
        auto* buffer = wmk::SystemErrorBuffer::getInstance();
        // The singleton is kept across cases, so the check is on the growth of the queue, not its
        // size.
        const auto before = buffer->pending.size();
        wmk::reportError (c.level, "1", "src", "text", "");

        EXPECT_EQ (buffer->pending.size() - before, c.queued ? 1 : 0);
        const auto lines = linesOf (errorLog());
        EXPECT_TRUE (lines[lines.size() - 1].contains (juce::String (" - ") + c.logged + " - src (1) text"));
    }
}

TEST_F (SystemErrorBuffer, AtMostFiveWaitButEveryReportIsLogged)
{
    ASSERT_TRUE (errorLog().create());

    for (int i = 0; i < 6; ++i)
        wmk::reportError (2, juce::String (i), "src", "failure", "");

    auto& pending = wmk::SystemErrorBuffer::getInstance()->pending;
    EXPECT_EQ (pending.size(), 5);
    // The first record kept is "0", so the sixth report was the one left out, not the oldest.
    EXPECT_EQ (pending.first().line, "0");
    EXPECT_EQ (linesOf (errorLog()).size(), 6);
}

TEST_F (SystemErrorBuffer, PlaceholderIsReplacedByExtraEverywhere)
{
    struct Case { const char* message; const char* extra; const char* expected; };
    const Case cases[] = {
        { "Error loading (%s).", "File not found", "Error loading (File not found)." },
        { "%s and %s",           "x",              "x and x" },
        { "%s",                  "",               "" },
        { "no placeholder",      "ignored",        "no placeholder" },
    };

    for (const auto& c : cases)
    {
        // Recreating the buffer each case makes first() this case's record.
        wmk::SystemErrorBuffer::deleteInstance();
        wmk::reportError (2, "1", "src", c.message, c.extra);
        EXPECT_EQ (wmk::SystemErrorBuffer::getInstance()->pending.first().text, c.expected) << c.message;
    }
}

TEST_F (SystemErrorBuffer, RemoveTakesTheFirstEqualRecordAndIgnoresOwner)
{
    wmk::ErrorQueueBase queue;
    wmk::ErrorRecord a, b;
    a.text = "a"; a.level = 2;
    b.text = "b"; b.level = 2;

    queue.add (a);
    queue.add (b);
    queue.add (a);

    auto other = a;
    other.owner = &queue;
    // Comparison ignores owner, and only the first equal record (position 0) is removed, leaving b
    // followed by the second a.
    queue.remove (other);
    EXPECT_EQ (queue.first(), b);
    EXPECT_EQ (queue.size(), 2);

    wmk::ErrorRecord missing;
    missing.text = "zzz"; missing.level = 2;
    // Removing a record that is not queued leaves the queue as it was.
    queue.remove (missing);
    EXPECT_EQ (queue.size(), 2);

    queue.remove (b);
    queue.remove (a);
    // On an empty queue, first() returns a default record: empty text, level -1 and a null owner.
    EXPECT_TRUE (queue.first().isEmpty());
    EXPECT_EQ (queue.first().level, -1);
    EXPECT_EQ (queue.first().owner, nullptr);
}

TEST_F (SystemErrorBuffer, RateLimitWritesSixteenLinesPerThreeSecondWindow)
{
    ASSERT_TRUE (errorLog().create());
    ManualClock clock;
    auto* buffer = wmk::SystemErrorBuffer::getInstance();
    buffer->setClock (clock.get());
    const auto windowStart = clock.now;

    for (int i = 0; i < 20; ++i)
    {
        // Twenty reports 1 ms apart all fall inside one window, and only 16 of them reach the log.
        clock.now = windowStart + (juce::uint32) i;
        wmk::reportError (2, "1", "src", "burst " + juce::String (i), "");
    }

    EXPECT_EQ (linesOf (errorLog()).size(), 16);
    EXPECT_EQ (buffer->pending.size(), 5);   // queueing is not rate limited

    // 2999 ms after the window start is still the same window, so nothing more is written.
    clock.now = windowStart + 2999;
    wmk::reportError (0, "1", "src", "late in window", "");
    EXPECT_EQ (linesOf (errorLog()).size(), 16);

    // At 3000 ms a new window opens and this report is written, making 17 lines.
    clock.now = windowStart + 3000;
    wmk::reportError (0, "1", "src", "new window", "");
    EXPECT_EQ (linesOf (errorLog()).size(), 17);

    // The new window admits 15 more.
    for (int i = 0; i < 20; ++i)
        wmk::reportError (0, "1", "src", "second burst", "");
    EXPECT_EQ (linesOf (errorLog()).size(), 32);
}

TEST_F (SystemErrorBuffer, RateLimitSurvivesCounterWrapAround)
{
    ASSERT_TRUE (errorLog().create());
    ManualClock clock;
    clock.now = 0xffffff00u;
    wmk::SystemErrorBuffer::getInstance()->setClock (clock.get());

    for (int i = 0; i < 16; ++i)
        wmk::reportError (0, "1", "src", "x", "");

    // 0xffffff00 + 2999 wraps to 2743, yet the unsigned difference from the window start is still
    // 2999, so the report stays inside the window.
    clock.now = 0xffffff00u + 2999u;   // wrapped past zero, still inside the window
    wmk::reportError (0, "1", "src", "x", "");
    EXPECT_EQ (linesOf (errorLog()).size(), 16);

    clock.now = 0xffffff00u + 3000u;
    wmk::reportError (0, "1", "src", "x", "");
    EXPECT_EQ (linesOf (errorLog()).size(), 17);
}

//==============================================================================
class NeverCreatedLogs : public LogTest {};

TEST_F (NeverCreatedLogs, NoLogFileIsEverCreated)
{
    // No log file is created beforehand, so every logger starts disabled.
    wmk::reportError (2, "1", "src", "nobody listens", "");
    WMK_TRACE ("called");
    wmk::DebugLog::getInstance()->writeLine (1, "void f()", "direct");
    wmk::PluginLogs::getInstance()->write ("tag", "text");

    EXPECT_FALSE (errorLog().exists());
    EXPECT_FALSE (traceFile().exists());
    EXPECT_FALSE (pluginLog().exists());
    EXPECT_FALSE (wmk::DebugLog::getInstance()->enabled);
    EXPECT_EQ (wmk::SystemErrorBuffer::getInstance()->getLogPath(), "");
}

TEST_F (NeverCreatedLogs, LogsCreatedLaterWaitForTheNextInstance)
{
    wmk::reportError (0, "1", "src", "before", "");
    WMK_TRACE ("before");
    wmk::PluginLogs::getInstance()->write ("tag", "before");

    // The files are created after the singletons exist. Each instance decided at creation that it
    // had no file, so these writes leave the files empty.
    ASSERT_TRUE (errorLog().create());
    ASSERT_TRUE (traceFile().create());
    ASSERT_TRUE (pluginLog().create());

    wmk::reportError (0, "1", "src", "still off", "");
    WMK_TRACE ("still off");
    wmk::PluginLogs::getInstance()->write ("tag", "still off");
    EXPECT_EQ (errorLog().getSize(), 0);
    EXPECT_EQ (traceFile().getSize(), 0);
    EXPECT_EQ (pluginLog().getSize(), 0);

    // The next getInstance calls create new singletons that find the files and write one line
    // each.
    diagtest::deleteLogSingletons();

    wmk::reportError (0, "1", "src", "now on", "");
    WMK_TRACE ("now on");
    wmk::PluginLogs::getInstance()->write ("tag", "now on");
    EXPECT_EQ (linesOf (errorLog()).size(), 1);
    EXPECT_EQ (linesOf (traceFile()).size(), 1);
    EXPECT_EQ (linesOf (pluginLog()).size(), 1);
}

TEST_F (NeverCreatedLogs, DeletedLogsDoNotComeBack)
{
    ASSERT_TRUE (errorLog().create());
    ASSERT_TRUE (traceFile().create());
    ASSERT_TRUE (pluginLog().create());
    wmk::reportError (0, "1", "src", "on", "");
    WMK_TRACE ("on");
    wmk::PluginLogs::getInstance()->write ("tag", "on");

    // The files are removed after logging was enabled. Later writes must not recreate them.
    ASSERT_TRUE (errorLog().deleteFile());
    ASSERT_TRUE (traceFile().deleteFile());
    ASSERT_TRUE (pluginLog().deleteFile());

    wmk::reportError (0, "1", "src", "lost", "");
    WMK_TRACE ("lost");
    wmk::PluginLogs::getInstance()->write ("tag", "lost");

    EXPECT_FALSE (errorLog().exists());
    EXPECT_FALSE (traceFile().exists());
    EXPECT_FALSE (pluginLog().exists());
}

TEST_F (NeverCreatedLogs, FoldersAndFifosNamedLikeLogsCountAsAbsent)
{
    // A directory and FIFOs sit at the log paths. Only regular files count as logs, so every
    // logger stays disabled.
    ASSERT_TRUE (errorLog().createDirectory());
    ASSERT_EQ (::mkfifo (traceFile().getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (pluginLog().getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (pluginLog().getFullPathName().toRawUTF8(), 0644), 0);

    // A FIFO that were opened would block this test forever.
    wmk::reportError (2, "1", "src", "text", "");
    WMK_TRACE ("text");
    wmk::PluginLogs::getInstance()->write ("tag", "text");

    EXPECT_FALSE (wmk::DebugLog::getInstance()->enabled);
    EXPECT_FALSE (wmk::PluginLogs::getInstance()->isEnabled());
    EXPECT_EQ (wmk::SystemErrorBuffer::getInstance()->getLogPath(), "");
    EXPECT_TRUE (errorLog().isDirectory());
    // The one pending record is the level-2 report itself. The FIFO adds no error of its own.
    EXPECT_EQ (wmk::SystemErrorBuffer::getInstance()->pending.size(), 1);   // no complaint about the FIFO
}

//==============================================================================
class DebugLog : public LogTest {};

TEST_F (DebugLog, LinesCarryPrefixTimeCutTextAndBareSignature)
{
    ASSERT_TRUE (traceFile().create());
    auto* trace = wmk::DebugLog::getInstance();
    ASSERT_TRUE (trace->enabled);

    // 60 characters of text, of which only the first 50 appear in the line.
    const juce::String sixty = juce::String::repeatedString ("0123456789", 6);
    trace->writeLine (0, "void A::b(int)", sixty);
    trace->writeLine (1, "void A::b(int)", "net");
    trace->writeLine (2, "plainName", "x");

    const auto content = traceFile().loadFileAsString().toStdString();
    const std::string stamp = R"(\d{1,2} [A-Z][a-z]{2} \d{4} \d{1,2}:\d{2}:\d{2})";
    // Levels 0, 1 and 2 give the prefixes "--  ", "!!  " and " ". The signature loses its
    // parameter list, and a bare name is kept as is.
    const std::regex expected ("--  " + stamp + ":" + sixty.substring (0, 50).toStdString() + " --- void A::b\r\n"
                               + "!!  " + stamp + ":net --- void A::b\r\n"
                               + " " + stamp + ":x --- plainName\r\n");
    EXPECT_TRUE (std::regex_match (content, expected)) << content;
}

TEST_F (DebugLog, TraceMacroNamesTheCallingFunction)
{
    ASSERT_TRUE (traceFile().create());
    traceProbeEntryPoint (1);

    const auto lines = linesOf (traceFile());
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].startsWith ("--  "));
    EXPECT_TRUE (lines[0].contains (":called --- "));
    // trimEnd drops the \r. The function in the anonymous namespace appears as {anonymous}.
    EXPECT_TRUE (lines[0].trimEnd().endsWith (":called --- void {anonymous}::traceProbeEntryPoint")) << lines[0];
}

//==============================================================================
class PluginLogs : public LogTest {};

TEST_F (PluginLogs, WritesTaggedCrlfLines)
{
    ASSERT_TRUE (pluginLog().create());
    wmk::PluginLogs::getInstance()->write ("void Slider::x()", " DEBUG: moved");

    const auto content = pluginLog().loadFileAsString().toStdString();
    // Format: time, a colon, the tag in brackets followed by "|", then the text. The text's own
    // leading space produces the two spaces.
    const std::regex expected (R"(^\d{1,2} [A-Z][a-z]{2} \d{4} \d{1,2}:\d{2}:\d{2}:\[void Slider::x\(\)\|\]  DEBUG: moved\r\n$)");
    EXPECT_TRUE (std::regex_match (content, expected)) << content;
}

TEST_F (PluginLogs, ReadOnlyLogIsReportedOnceForTheUser)
{
    // Runs as an unprivileged user, because root can write read-only files. ran is false when no
    // such user is available.
    const auto ran = kelvotest::runWithoutRootPrivileges (home(), [&]
    {
        ASSERT_TRUE (pluginLog().create());
        ASSERT_TRUE (pluginLog().setReadOnly (true));

        auto* logs = wmk::PluginLogs::getInstance();
        // A read-only file still counts as present, so the log is enabled and the failure only
        // shows when writing.
        EXPECT_TRUE (logs->isEnabled());
        logs->write ("tag", "silently lost");

        auto& pending = wmk::SystemErrorBuffer::getInstance()->pending;
        // The failed write queues exactly one level-2 warning naming the log path.
        ASSERT_EQ (pending.size(), 1);
        const auto record = pending.first();
        EXPECT_EQ (record.level, 2);
        EXPECT_EQ (record.sourceFile, "corelib/wmk_core/utils/wmk");
        EXPECT_EQ (record.line, "67");
        EXPECT_EQ (record.text, "Warning: No write access to " + pluginLog().getFullPathName()
                                  + ". You may want to check that this folder exists and the permissions are correct."
                                    "  The plugin will need to write to this location to save presets.");
        // Nothing was written to the read-only file.
        EXPECT_EQ (pluginLog().getSize(), 0);
    });

    if (! ran)
        GTEST_SKIP() << "running as root, and no unprivileged user to run as";
}
