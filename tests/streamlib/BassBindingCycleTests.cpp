// A host scans (builds an instance and lets it go), then instantiates, and may do so
// again: each holder of the streaming library after the first must take the module and
// the function table the process already has, not open and allocate them anew.
// The program counts the references the binding holds on the library (through its own
// dlopen and dlclose) and runs under LeakSanitizer for what it leaves unreachable.

#include "kelvo/BassBinding.h"
#include "KelvoAudioProcessor.h"
#include "ModuleReferences.h"
#include "StreamLibTestHelpers.h"
#include "support/BuildPaths.h"
#include "support/LoopbackHttpServer.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/StationDirectoryServer.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_plugin/store/global_config.h"

#if KELVO_LEAK_CHECK
 #include <sanitizer/lsan_interface.h>
#endif

#include <dlfcn.h>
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

    /** Another plug-in binary's own reference on the library module, and its lookups. */
    struct OtherBinary
    {
        OtherBinary() = default;
        ~OtherBinary() { if (handle != nullptr) dlclose (handle); }
        template <typename F> F get (const char* name) const { return reinterpret_cast<F> (dlsym (handle, name)); }

        void* handle = dlopen (stagedLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
        JUCE_DECLARE_NON_COPYABLE (OtherBinary)
    };

    struct BassBindingCycle : ::testing::Test
    {
        kelvotest::ScopedEnvironmentVariable install { "KELVO_INSTALL_DIR", kelvotest::build::streamlibStageDir };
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

// The VST3 and VST 2 binaries in one host each have a holder of their own over the one
// library. Whichever binary starts it, the other shares that start; whichever goes first,
// the other's stream plays on, and only the last to go frees the library.
TEST_F (BassBindingCycle, HoldersOfTwoBinariesShareTheLibraryWhicheverGoesFirst)
{
    LoopbackHttpServer server;
    server.on ("/tone", endlessStation (streamlibtest::encodeTone ({ "-c:a", "libmp3lame", "-b:a", "128k", "-f", "mp3",
                                                                    "-write_xing", "0", "-id3v2_version", "0" },
                                                    "mp3", 1.0, 44100, 2)));

    // The other binary: the same library module, called through a table of its own.
    OtherBinary other;
    ASSERT_NE (other.handle, nullptr) << dlerror();
    const auto init = other.get<decltype (&BASS_Init)> ("BASS_Init");
    const auto join = other.get<decltype (&STREAMLIB_Join)> ("STREAMLIB_Join");
    const auto freeLibrary = other.get<decltype (&BASS_Free)> ("BASS_Free");
    const auto create = other.get<decltype (&BASS_StreamCreateURL)> ("BASS_StreamCreateURL");
    const auto getData = other.get<decltype (&BASS_ChannelGetData)> ("BASS_ChannelGetData");
    const auto errorCode = other.get<decltype (&BASS_ErrorGetCode)> ("BASS_ErrorGetCode");
    ASSERT_TRUE (init && join && freeLibrary && create && getData && errorCode);

    const auto readsFrom = [&] (HSTREAM stream)
    {
        float buffer[2048];
        for (int wait = 0; wait < 5000; ++wait)
        {
            const DWORD got = getData (stream, buffer, sizeof (buffer) | BASS_DATA_FLOAT);
            if (got == (DWORD) -1)
                return false;
            if (got > 0)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    };

    for (const bool otherStarts : { true, false })
    {
        SCOPED_TRACE (otherStarts ? "the other binary starts the library" : "this binary starts the library");
        std::unique_ptr<juce::SharedResourcePointer<BassLibraryHolder>> holder;

        if (otherStarts)
        {
            ASSERT_TRUE (init (0, 44100, 0, nullptr, nullptr)) << errorCode();
        }

        holder = std::make_unique<juce::SharedResourcePointer<BassLibraryHolder>>();
        ASSERT_TRUE ((*holder)->isOk()) << (*holder)->getErrorText();
        EXPECT_EQ ((*holder)->getShare(), otherStarts ? BassBinding::Share::joined : BassBinding::Share::started);

        if (! otherStarts)
        {
            EXPECT_FALSE (init (0, 44100, 0, nullptr, nullptr));
            EXPECT_EQ (errorCode(), BASS_ERROR_ALREADY);
            ASSERT_TRUE (join());
        }

        const HSTREAM others = create (server.url ("/tone").c_str(), 0, 0xB00100, nullptr, nullptr);
        ASSERT_NE (others, 0u) << errorCode();
        const auto* f = BassBinding::getFunctions();
        const HSTREAM ours = f->StreamCreateURL (server.url ("/tone").c_str(), 0, 0xB00100, nullptr, nullptr);
        ASSERT_NE (ours, 0u) << f->ErrorGetCode();

        // This binary's last instance goes: its player frees its stream, then the holder goes.
        EXPECT_TRUE (f->StreamFree (ours));
        holder.reset();
        EXPECT_TRUE (readsFrom (others)) << "the other binary's stream was ended";

        EXPECT_TRUE (freeLibrary());
        EXPECT_FALSE (readsFrom (others));
        EXPECT_EQ (errorCode(), BASS_ERROR_HANDLE);
        EXPECT_FALSE (freeLibrary()) << "the library was still started";
        EXPECT_EQ (errorCode(), BASS_ERROR_INIT);
    }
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
    const std::string partialLibrary = std::string (kelvotest::build::fakeBassDir) + "/libfakebass_notags.so";
    const LinkedInstallation linked (stagedLibrary, true), missing (""), partial (partialLibrary);

    struct Step { const char* name; juce::File folder; const std::string* module; juce::String error; };
    const juce::File staged (kelvotest::build::streamlibStageDir);
    const juce::String missingText = "Installation problem. Could not find required library (libbass.so). Please reinstall.";
    const juce::String partialText = "The streaming library (" + partial.folder.getChildFile ("libbass.so").getFullPathName()
                                     + ") is incomplete or of another version. Please reinstall Kelvo.";
    const Step steps[] = {
        { "installed",             staged,         &stagedLibrary,  {} },
        { "linked elsewhere",      linked.folder,  &stagedLibrary,  {} },
        { "missing",               missing.folder, nullptr,         missingText },
        { "lacking a function",    partial.folder, &partialLibrary, partialText },
        { "installed again",       staged,         &stagedLibrary,  {} },
        { "lacking one again",     partial.folder, &partialLibrary, partialText },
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
