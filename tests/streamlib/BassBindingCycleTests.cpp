// A host scans (builds an instance and lets it go), then instantiates, and may do so
// again: each holder of the streaming library after the first must take the module and
// the function table the process already has, not open and allocate them anew.
// The program counts the references the binding holds on the library (through its own
// dlopen and dlclose) and runs under LeakSanitizer for what it leaves unreachable.

#include "kelvo/BassBinding.h"
#include "KelvoAudioProcessor.h"
#include "ModuleReferences.h"
#include "StreamLibTestHelpers.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StationDirectoryServer.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/store/global_config.h"

#if KELVO_LEAK_CHECK
 #include <sanitizer/lsan_interface.h>
#endif

#include <unistd.h>

#include <functional>
#include <memory>
#include <thread>

using kelvotest::LoopbackHttpServer;

namespace
{
    const std::string stagedLibrary = streamlibtest::stageFile (BassBinding::libraryFileName);

    /** Runs the function on this thread or on a thread of its own, as the case says. */
    void runOn (bool ownThread, const std::function<void()>& f)
    {
        if (! ownThread)
            return f();
        std::thread t (f);
        t.join();
    }

    /** An endless MP3 station: the same encoded second again and again, ten times faster
        than it plays, so a stream is always in flight when its holder goes. */
    LoopbackHttpServer::Handler endlessStation (std::string second)
    {
        return [second] (LoopbackHttpServer::Connection& c)
        {
            if (! c.send ("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
                return;
            while (c.send (second) && c.pause (100)) {}
        };
    }

    /** Unreachable memory so far, as LeakSanitizer reports it (1 when any). */
    int leaksSoFar()
    {
       #if KELVO_LEAK_CHECK
        return __lsan_do_recoverable_leak_check();
       #else
        return 0;   // the ThreadSanitizer tree has no leak checker
       #endif
    }

    /** A folder of links: libbass.so to the given library (none when empty) and, when
        asked, each add-on found beside that library. */
    struct LinkedInstallation
    {
        explicit LinkedInstallation (const std::string& library, bool withAddOns = false)
        {
            folder.createDirectory();
            if (library.empty())
                return;

            link (juce::File (library), BassBinding::libraryFileName);
            if (withAddOns)
                for (const auto& addOn : juce::File (library).getParentDirectory().findChildFiles (juce::File::findFiles, false, "libbass?*.so"))
                    link (addOn, addOn.getFileName());
        }

        ~LinkedInstallation()   { folder.deleteRecursively(); }

        const juce::File folder { juce::File::createTempFile ("bass-install") };

    private:
        void link (const juce::File& target, const juce::String& name)
        {
            EXPECT_EQ (symlink (target.getFullPathName().toRawUTF8(), folder.getChildFile (name).getFullPathName().toRawUTF8()), 0) << name;
        }
    };

    struct BassBindingCycle : ::testing::Test
    {
        kelvotest::ScopedEnvironmentVariable install { "KELVO_INSTALL_DIR", KELVO_STREAMLIB_STAGE_DIR };
    };
}

// The holder created again and again, each time after the last one went away, each time
// with a real stream still playing when it goes: one reference on the library and one
// table for the whole process, and a fresh holder still plays through that table.
TEST_F (BassBindingCycle, EachNewHolderTakesTheOpenLibraryAndItsTableAgain)
{
    LoopbackHttpServer server;
    server.on ("/tone", endlessStation (streamlibtest::encodeTone ({ "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3",
                                                                    "-write_xing", "0", "-id3v2_version", "0" },
                                                    "mp3", 1.0, 44100, 2)));

    struct Case { const char* name; bool ownThread; };
    const Case cases[] = { { "on the test's thread", false }, { "each on a new thread", true } };
    constexpr int cycles = 8;

    const BassBinding::Functions* firstTable = nullptr;
    int firstReferences = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        for (int i = 0; i < cycles; ++i)
        {
            SCOPED_TRACE (i);
            runOn (c.ownThread, [&]
            {
                juce::SharedResourcePointer<BassLibraryHolder> holder;
                ASSERT_TRUE (holder->isOk()) << holder->getErrorText();
                const auto* f = BassBinding::getFunctions();
                ASSERT_NE (f, nullptr);

                if (firstTable == nullptr)
                {
                    firstTable = f;
                    firstReferences = kelvotest::moduleReferences (stagedLibrary);
                    EXPECT_EQ (firstReferences, 1);
                }
                EXPECT_EQ (f, firstTable) << "a new table for the same library";
                EXPECT_EQ (kelvotest::moduleReferences (stagedLibrary), firstReferences) << "the library opened again";

                // The re-initialised library plays through the table it was given; the
                // stream is left open for the holder's release to end.
                EXPECT_TRUE (BassBinding::setBufferStrategy (2));
                const HSTREAM stream = f->StreamCreateURL (server.url ("/tone").c_str(), 0, 0xB00100, nullptr, nullptr);
                ASSERT_NE (stream, 0u) << f->ErrorGetCode();
                float buffer[2048];
                DWORD got = 0;
                for (int wait = 0; wait < 5000 && got == 0; ++wait)
                    if ((got = f->ChannelGetData (stream, buffer, sizeof (buffer) | BASS_DATA_FLOAT)) == 0)
                        std::this_thread::sleep_for (std::chrono::milliseconds (2));
                EXPECT_GT (got, 0u);
                EXPECT_NE (got, (DWORD) -1) << f->ErrorGetCode();
            });
        }
    }

    EXPECT_EQ (kelvotest::moduleReferences (stagedLibrary), firstReferences);
    EXPECT_EQ (leaksSoFar(), 0) << "unreachable memory after " << 2 * cycles << " holders (report above)";
}

// As a host does it: the real processor built for a scan and deleted, then built for use,
// again and again in one process.
TEST_F (BassBindingCycle, ScanningThenInstantiatingTheProcessorOpensTheLibraryOnce)
{
    // A fresh settings file whose directory server is a closed loopback port.
    wmk::getAppDataFolder().getChildFile ("settings.dat").deleteFile();
    {
        juce::ValueTree root ("store");
        wmk::GlobalConfig config (root);
        config.getConfigNode().setProperty ("server", "http://127.0.0.1:" + juce::String (kelvotest::StationDirectoryServer::unusedPort()), nullptr);
        config.write();
    }

    constexpr int instances = 6;
    int firstReferences = 0;
    const BassBinding::Functions* firstTable = nullptr;

    for (int i = 0; i < instances; ++i)
    {
        SCOPED_TRACE (i);
        auto processor = std::make_unique<KelvoAudioProcessor>();
        ASSERT_NE (BassBinding::getFunctions(), nullptr);

        if (i == 0)
        {
            firstReferences = kelvotest::moduleReferences (stagedLibrary);
            firstTable = BassBinding::getFunctions();
            EXPECT_EQ (firstReferences, 1);
        }
        EXPECT_EQ (BassBinding::getFunctions(), firstTable) << "a new table for the same library";
        EXPECT_EQ (kelvotest::moduleReferences (stagedLibrary), firstReferences) << "the library opened again";
        processor.reset();
    }

    EXPECT_EQ (leaksSoFar(), 0) << "unreachable memory after " << instances << " instances (report above)";
}

// The same library file reached through another folder, a missing library and one that
// lacks a function, in turns: each file is opened once for the whole process, whatever
// path led to it and whatever the holder made of it, and each holder says what it says
// the first time.
TEST_F (BassBindingCycle, EachLibraryFileIsOpenedOnceWhateverThePathAndTheOutcome)
{
    const std::string partialLibrary = std::string (KELVO_FAKEBASS_DIR) + "/libfakebass_notags.so";
    const LinkedInstallation linked (stagedLibrary, true), missing (""), partial (partialLibrary);

    struct Step { const char* name; juce::File folder; const std::string* module; juce::String error; };
    const juce::File staged (KELVO_STREAMLIB_STAGE_DIR);
    const juce::String missingText = "Installation problem. Could not find required library (libbass.so). Please reinstall.";
    const Step steps[] = {
        { "installed",             staged,         &stagedLibrary,  {} },
        { "linked elsewhere",      linked.folder,  &stagedLibrary,  {} },
        { "missing",               missing.folder, nullptr,         missingText },
        { "lacking a function",    partial.folder, &partialLibrary, "Fatal error opening BASS library" },
        { "installed again",       staged,         &stagedLibrary,  {} },
        { "lacking one again",     partial.folder, &partialLibrary, "Fatal error opening BASS library" },
        { "missing again",         missing.folder, nullptr,         missingText },
        { "linked elsewhere again", linked.folder, &stagedLibrary,  {} },
    };

    const BassBinding::Functions* table = nullptr;
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const kelvotest::ScopedEnvironmentVariable folder ("KELVO_INSTALL_DIR", step.folder.getFullPathName().toStdString());
        juce::SharedResourcePointer<BassLibraryHolder> holder;

        EXPECT_EQ (holder->isOk(), step.error.isEmpty());
        EXPECT_EQ (holder->getErrorText(), step.error);

        if (step.error.isEmpty())
        {
            if (table == nullptr)
                table = BassBinding::getFunctions();
            EXPECT_NE (table, nullptr);
            EXPECT_EQ (BassBinding::getFunctions(), table) << "a new table for the same library";
        }
        else
        {
            EXPECT_EQ (BassBinding::getFunctions(), nullptr);
        }

        if (step.module != nullptr)
        {
            EXPECT_EQ (kelvotest::moduleReferences (*step.module), 1) << "references held on " << *step.module;
        }
    }

    EXPECT_EQ (leaksSoFar(), 0) << "unreachable memory after " << std::size (steps) << " holders (report above)";
}
