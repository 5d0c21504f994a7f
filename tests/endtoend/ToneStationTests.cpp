// The tone station itself: what other whole-product tests rely on.

#include "support/JuceTestEnvironment.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/ToneStation.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/store/global_config.h"

#include <gtest/gtest.h>

namespace
{
    /** The head and the first bytes of a live stream (which never ends by itself). */
    std::string readStreamStart (int port, const char* path, size_t bodyBytes)
    {
        juce::StreamingSocket socket;
        if (! socket.connect ("127.0.0.1", port, 2000))
            return {};
        const auto request = juce::String ("GET ") + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        socket.write (request.toRawUTF8(), (int) request.getNumBytesAsUTF8());

        // Ends when the server falls silent, not on a total clock: a loaded machine
        // delivers the same bytes later.
        std::string reply;
        char buffer[4096];
        for (auto lastByte = juce::Time::getMillisecondCounter(); juce::Time::getMillisecondCounter() - lastByte < 10000;)
        {
            const auto end = reply.find ("\r\n\r\n");
            if (end != std::string::npos && reply.size() >= end + 4 + bodyBytes)
                break;
            if (socket.waitUntilReady (true, 200) != 1)
                continue;
            const auto n = socket.read (buffer, (int) sizeof (buffer), false);
            if (n <= 0)
                break;
            reply.append (buffer, (size_t) n);
            lastByte = juce::Time::getMillisecondCounter();
        }
        return reply;
    }
}

TEST (ToneStation, ServesTheToneWithItsHeadersAListWorthUsingAndTheSettings)
{
    kelvotest::ToneStation station;
    ASSERT_TRUE (station.start()) << station.getLog();

    // The encoder's headers are what the product reports to the directory.
    const auto reply = readStreamStart (station.getIcecastPort(), kelvotest::ToneStation::mount, 4096);
    const auto head = juce::String (reply.substr (0, reply.find ("\r\n\r\n")));
    for (auto* header : { "icy-name:Tone FM", "icy-genre:Test", "icy-description:Loopback tone",
                          "Content-Type: audio/mpeg" })
        EXPECT_TRUE (head.removeCharacters (" ").containsIgnoreCase (juce::String (header).removeCharacters (" "))) << header << "\n" << head;
    EXPECT_GT (reply.size(), (size_t) head.length() + 4096u);

    // The client ignores lists of 1,024 characters or fewer.
    const auto list = kelvotest::IcecastFixture::httpGet (station.getDirectory().getPort(), "/kelvo/source/list");
    const auto body = list.substr (list.find ("\r\n\r\n") + 4);
    EXPECT_GT (body.size(), 1024u);
    auto xml = juce::parseXML (juce::String (body));
    ASSERT_NE (xml, nullptr);
    auto* first = xml->getChildByName ("source");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getStringAttribute ("name"), "Default Tone");
    EXPECT_EQ (first->getStringAttribute ("category"), "A");
    EXPECT_EQ (first->getStringAttribute ("url"), station.getToneUrl());
    for (auto* s : xml->getChildWithTagNameIterator ("source"))
        if (s != first)
        {
            EXPECT_FALSE (s->getStringAttribute ("name").startsWith ("Default")) << s->getStringAttribute ("name");
        }

    EXPECT_NE (kelvotest::IcecastFixture::httpGet (station.getDirectory().getPort(), "/kelvo/source/notify/failure?url=x").find ("\r\n\r\nOk"),
               std::string::npos);

    juce::ValueTree root ("store");
    wmk::GlobalConfig config (root);
    EXPECT_EQ (config.getConfigNode()["server"].toString(), station.getDirectory().getServerAddress());
    EXPECT_TRUE ((bool) config.getConfigNode()["send_connection_data"]);

    // A stopped tone ends its mount; a restarted one serves again.
    station.stopTone();
    EXPECT_TRUE (kelvotest::pumpUntil ([&]
    {
        return kelvotest::IcecastFixture::httpGet (station.getIcecastPort(), "/status-json.xsl").find ("/tone.mp3") == std::string::npos;
    }, 10000));
    ASSERT_TRUE (station.restartTone()) << station.getLog();
}

// A station that cannot start says why in the log that every test prints on failure.
TEST (ToneStation, AStationThatCannotStartSaysWhy)
{
    kelvotest::IcecastFixture icecast;
    ASSERT_TRUE (icecast.start()) << icecast.getLog();
    EXPECT_EQ (icecast.getFailure(), "");

    auto broken = kelvotest::ToneStation::toneSource();
    broken.mount = "/broken.mp3";
    broken.encoder = "no_such_encoder";
    EXPECT_FALSE (icecast.addSource (broken));
    EXPECT_NE (icecast.getFailure().find ("the encoder of /broken.mp3 ended before its mount appeared (exit status"), std::string::npos)
        << icecast.getFailure();
    EXPECT_EQ (icecast.getLog().rfind ("--- failure\n" + icecast.getFailure() + "\n", 0), 0u) << icecast.getLog();

    ASSERT_TRUE (icecast.addSource (kelvotest::ToneStation::toneSource())) << icecast.getLog();
    EXPECT_EQ (icecast.getFailure(), "");
}

// icecast2 binds a port picked free beforehand, which another process may take first, and
// now and then crashes when a request meets it still starting up: both are worth another
// start, any other failure is not. A stand-in for the server fails its first starts as
// the case says, then runs the real one.
TEST (ToneStation, IcecastIsStartedAgainOnlyWhenItsPortWasTakenOrItCrashed)
{
    struct Case { const char* name; const char* failure; int failedStarts; bool started; int starts; const char* why; };
    const Case cases[] = {
        { "crashes twice", "kill -SEGV $$", 2, true, 3, "" },
        { "finds its port taken thrice",
          "echo 'EROR connection/connection_setup_sockets Could not create listener socket on port 1' >&2; exit 1", 3, true, 4, "" },
        { "cannot start", "echo 'FATAL no configuration' >&2; exit 1", 1, false, 1, "before it answered on port" },
        { "crashes every time", "kill -SEGV $$", 1000, false, 5, "(killed by signal 11)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto dir = juce::File::createTempFile ("kelvo-icecast-standin");
        ASSERT_TRUE (dir.createDirectory());
        const auto starts = dir.getChildFile ("starts");
        const auto standIn = dir.getChildFile ("icecast2");
        ASSERT_TRUE (standIn.replaceWithText ("#!/bin/sh\n"
                                              "n=$(cat '" + starts.getFullPathName() + "' 2>/dev/null || echo 0)\n"
                                              "echo $((n + 1)) > '" + starts.getFullPathName() + "'\n"
                                              "if [ \"$n\" -lt " + juce::String (c.failedStarts) + " ]; then " + c.failure + "; fi\n"
                                              "exec /usr/bin/icecast2 \"$@\"\n", false, false, "\n"));
        ASSERT_TRUE (standIn.setExecutePermission (true));

        {
            kelvotest::ScopedEnvironmentVariable path ("PATH", dir.getFullPathName().toStdString() + ":" + std::getenv ("PATH"));
            kelvotest::IcecastFixture icecast;
            EXPECT_EQ (icecast.start(), c.started) << icecast.getLog();
            EXPECT_NE (icecast.getFailure().find (c.why), std::string::npos) << icecast.getFailure();
            if (c.started)
            {
                EXPECT_EQ (icecast.getFailure(), "");
                EXPECT_TRUE (icecast.isServerRunning());
            }
        }
        EXPECT_EQ (starts.loadFileAsString().trim().getIntValue(), c.starts);
        dir.deleteRecursively();
    }
}
