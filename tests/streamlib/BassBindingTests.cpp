// The product's run-time binding against the scriptable fake library.

#include "kelvo/BassBinding.h"
#include "support/BuildPaths.h"
#include "support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace
{
    using ControlProc = int (const char*);
    using LogProc = const char* ();

    /** An installation folder of symlinks, set as KELVO_INSTALL_DIR while it lives. */
    class FakeInstallation
    {
    public:
        // Builds a temporary install folder and points KELVO_INSTALL_DIR at it. With a null
        // variant the folder stays empty, which is the missing-library case. Otherwise it links
        // lib<variant>.so from the fake library's build folder in as libbass.so and opens it to
        // reach the fake's control and log entry points. script() and calls() use those entry
        // points, so they need a non-null variant.
        explicit FakeInstallation (const char* variant)
        {
            folder = juce::File::createTempFile ("bass-install");
            folder.createDirectory();
            if (variant != nullptr)
            {
                const juce::File library (juce::String (kelvotest::build::fakeBassDir) + "/lib" + variant + ".so");
                EXPECT_TRUE (library.existsAsFile());
                EXPECT_EQ (symlink (library.getFullPathName().toRawUTF8(),
                                    folder.getChildFile ("libbass.so").getFullPathName().toRawUTF8()), 0);

                // The same module the binding opens: dlopen recognises the file.
                EXPECT_TRUE (module.open (folder.getChildFile ("libbass.so").getFullPathName()));
                control = reinterpret_cast<ControlProc*> (module.getFunction ("FakeBass_Control"));
                log = reinterpret_cast<LogProc*> (module.getFunction ("FakeBass_Log"));
                // The module is opened by path, so it can be the instance an earlier test already
                // loaded. A reset clears the script and log left by that test, so calls() holds
                // only this test's calls.
                EXPECT_EQ (control ("reset"), 0);
            }
            // Set last, so the binding only sees a folder that is already complete. Destroying the
            // scoped variable restores the previous value.
            installDir = std::make_unique<kelvotest::ScopedEnvironmentVariable> ("KELVO_INSTALL_DIR", folder.getFullPathName().toStdString());
        }

        ~FakeInstallation()
        {
            // Restores the environment variable before the folder it names is removed. The module
            // handle member closes after the destructor body, once the folder is already gone.
            installDir.reset();
            folder.deleteRecursively();
        }

        // ASSERT_EQ in a void helper returns only from this helper, but it still marks the test as
        // failed. The script text is printed alongside the failure.
        void script (const char* text)  { ASSERT_EQ (control (text), 0) << text; }

        /** The calls logged so far, without the thread names. */
        juce::StringArray calls() const
        {
            juce::StringArray lines;
            lines.addLines (juce::String::fromUTF8 (log()));
            lines.removeEmptyStrings();
            // Each log line carries " @<thread>" at its end. Cutting at the last " @" turns
            // "BASS_Free() @main" into "BASS_Free()". A line without " @" is kept whole.
            for (auto& l : lines)
                l = l.upToLastOccurrenceOf (" @", false, false);
            return lines;
        }

        juce::String dir() const   { return folder.getFullPathName(); }

    private:
        juce::File folder;
        juce::DynamicLibrary module;
        ControlProc* control = nullptr;
        LogProc* log = nullptr;
        std::unique_ptr<kelvotest::ScopedEnvironmentVariable> installDir;
    };

    /** Captures what is written to stderr while it lives. */
    class StderrCapture
    {
    public:
        StderrCapture()
        {
            // Flushes first so that earlier buffered output goes to the real stderr and not into
            // the capture. It then saves descriptor 2 and points it at a temporary file.
            std::fflush (stderr);
            file = std::tmpfile();
            saved = dup (2);
            dup2 (fileno (file), 2);
        }

        // Call this once per capture. It flushes, puts the saved stderr back on descriptor 2, then
        // reads the whole temporary file from its start.
        juce::String finish()
        {
            std::fflush (stderr);
            dup2 (saved, 2);
            close (saved);
            std::rewind (file);
            juce::MemoryBlock data;
            char buffer[1024];
            size_t n;
            while ((n = std::fread (buffer, 1, sizeof (buffer), file)) > 0)
                data.append (buffer, n);
            std::fclose (file);
            return data.toString();
        }

    private:
        FILE* file = nullptr;
        int saved = -1;
    };

    // The call sequence one successful start must log: init, then the seven add-ons in this order
    // from the install folder, then three settings. The values 15,100 and 12,10000 are the same
    // ones buffer strategy 0 sets.
    juce::StringArray expectedStartup (const juce::String& dir)
    {
        juce::StringArray calls { "BASS_Init(0,44100,0,NULL,NULL)" };
        for (auto* name : { "bassopus", "bassalac", "bassdsd", "bassflac", "basshls", "basswma", "basswv" })
            calls.add ("BASS_PluginLoad(\"" + dir + "/lib" + name + ".so\",0)");
        calls.addArray ({ "BASS_SetConfig(21,1)", "BASS_SetConfig(15,100)", "BASS_SetConfig(12,10000)" });
        return calls;
    }
}

TEST (BassBindingHolder, SharedHoldersInitialiseOnceAndFreeAtTheLastRelease)
{
    FakeInstallation install ("fakebass");

    auto first = std::make_unique<juce::SharedResourcePointer<BassLibraryHolder>>();
    auto second = std::make_unique<juce::SharedResourcePointer<BassLibraryHolder>>();
    EXPECT_TRUE ((*first)->isOk());
    EXPECT_EQ ((*first)->getErrorText(), juce::String());
    // Both pointers share one holder, so the library is started only once.
    EXPECT_EQ (&first->get(), &second->get());
    EXPECT_TRUE (BassBinding::isLoaded());
    EXPECT_EQ (install.calls(), expectedStartup (install.dir()));

    first.reset();
    // Releasing the first of two holders must not free the library; only the last release does.
    EXPECT_FALSE (install.calls().contains ("BASS_Free()"));
    second.reset();
    auto calls = install.calls();
    // The last release adds exactly one call, and that call is BASS_Free().
    EXPECT_EQ (calls.size() - expectedStartup (install.dir()).size(), 1);
    EXPECT_EQ (calls[calls.size() - 1], "BASS_Free()");

    // A later acquisition starts over: initialised again, add-ons loaded again without error.
    install.script ("reset");
    // The capture shows that loading the add-ons a second time prints no error.
    StderrCapture err;
    juce::SharedResourcePointer<BassLibraryHolder> third;
    EXPECT_EQ (err.finish(), juce::String());
    EXPECT_TRUE (third->isOk());
    EXPECT_EQ (install.calls(), expectedStartup (install.dir()));
}

TEST (BassBindingHolder, LibraryFailuresLeaveTheHolderNotOkWithItsText)
{
    struct Case { const char* variant; const char* script; juce::String text; bool loaded; };
    // <dir> stands for the install folder and is replaced in each case. Only the init failure
    // leaves the binding loaded: its function table exists, but starting the library failed.
    const Case cases[] = {
        { nullptr, "", "Installation problem. Could not find required library (libbass.so). Please reinstall.", false },
        { "fakebass_noinit", "", "The streaming library (<dir>/libbass.so) is incomplete or of another version. Please reinstall Kelvo.", false },
        { "fakebass_notags", "", "The streaming library (<dir>/libbass.so) is incomplete or of another version. Please reinstall Kelvo.", false },
        { "fakebass", "init=23", "The streaming library (<dir>/libbass.so) could not be started (error code: 23). "
                                 "Close and reopen the host program; if this keeps happening, reinstall Kelvo.", true },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.variant != nullptr ? c.variant : "missing");
        FakeInstallation install (c.variant);
        if (*c.script != 0)
            install.script (c.script);

        {
            juce::SharedResourcePointer<BassLibraryHolder> holder;
            EXPECT_FALSE (holder->isOk());
            EXPECT_EQ (holder->getErrorText(), c.text.replace ("<dir>", install.dir()));
            EXPECT_EQ (BassBinding::isLoaded(), c.loaded);
            if (! BassBinding::isLoaded())
            {
                // With no function table loaded, the call must return false rather than fail.
                EXPECT_FALSE (BassBinding::setBufferStrategy (1));   // harmless without a table
            }
        }

        // A missing variant has no fake module and no log to read, so the call check is skipped
        // for it.
        if (c.variant != nullptr)
        {
            // Init failed: no add-on, no setting, and no free at release, since what runs
            // there (if anything) was started by some other binary of the process.
            const auto expected = c.loaded ? juce::StringArray { "BASS_Init(0,44100,0,NULL,NULL)" } : juce::StringArray();
            EXPECT_EQ (install.calls().joinIntoString ("\n"), expected.joinIntoString ("\n"));
        }
    }
}

TEST (BassBindingHolder, FailingAddOnIsReportedOnStderrOnly)
{
    FakeInstallation install ("fakebass");
    // Makes only the bassflac add-on fail, with code 2. The holder stays usable, the error goes
    // only to stderr, and the add-ons after it (basswv is last) are still loaded.
    install.script ("plugin=bassflac:2");

    StderrCapture err;
    juce::SharedResourcePointer<BassLibraryHolder> holder;
    const auto text = err.finish();

    EXPECT_TRUE (holder->isOk());
    EXPECT_EQ (text, "kelvo : plugin load failed " + install.dir() + "/libbassflac.so error code : 2\n");
    EXPECT_TRUE (install.calls().contains ("BASS_PluginLoad(\"" + install.dir() + "/libbasswv.so\",0)"));
}

TEST (BassBindingHolder, ALibraryStartedByAnotherBinaryIsUsedAndLeftToIt)
{
    // The other plug-in binary of the host holds the library: a library that cannot count
    // its users (as the licensed one) refuses the second start with "already". Its add-ons
    // are loaded already too; none of that is a failure, and this holder never frees what
    // the other binary's instances still stream from.
    FakeInstallation install ("fakebass");
    // Code 14 on init and on two add-ons makes the library look already started by another binary.
    // The holder is expected to borrow it, print nothing, and make no call beyond the normal
    // start-up, which means no BASS_Free at release.
    install.script ("init=14\nplugin=bassopus:14\nplugin=bassflac:14");

    StderrCapture err;
    {
        juce::SharedResourcePointer<BassLibraryHolder> holder;
        EXPECT_TRUE (holder->isOk()) << holder->getErrorText();
        EXPECT_EQ (holder->getShare(), BassBinding::Share::borrowed);
        EXPECT_TRUE (BassBinding::isLoaded());
    }
    EXPECT_EQ (err.finish(), juce::String());
    EXPECT_EQ (install.calls(), expectedStartup (install.dir()));
}

TEST (BassBindingSettings, BufferStrategiesSetPrebufferThenBufferLength)
{
    FakeInstallation install ("fakebass");
    juce::SharedResourcePointer<BassLibraryHolder> holder;
    ASSERT_TRUE (holder->isOk());

    struct Case { int strategy; juce::StringArray calls; };
    const Case cases[] = {
        { 0, { "BASS_SetConfig(15,100)", "BASS_SetConfig(12,10000)" } },
        { 1, { "BASS_SetConfig(15,75)", "BASS_SetConfig(12,5000)" } },
        { 2, { "BASS_SetConfig(15,50)", "BASS_SetConfig(12,2500)" } },
        { 3, {} },
        { -1, {} },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.strategy);
        const int before = install.calls().size();
        // Strategies 0 to 2 set a prebuffer value, then a buffer length, and return true.
        // Out-of-range values such as 3 and -1 make no call and return false.
        EXPECT_EQ (BassBinding::setBufferStrategy (c.strategy), ! c.calls.isEmpty());
        auto calls = install.calls();
        // Drops the calls logged before this case, leaving only the ones this strategy made.
        calls.removeRange (0, before);
        EXPECT_EQ (calls, c.calls);
    }
}

TEST (BassBindingSettings, ChannelTypeNames)
{
    struct Case { int code; const char* name; };
    const Case cases[] = {
        { 65541, "MP3" }, { 65538, "Ogg Vorbis" }, { 327683, "Floating-point PCM WAV" }, { 1, "SAMPLE Channel" },
        { 0x11200, "UNKNOWN" }, { BASS_CTYPE_STREAM_AAC, "UNKNOWN" }, { 0, "UNKNOWN" }, { -1, "UNKNOWN" },
    };
    // Codes without a name, AAC among them, come back as "UNKNOWN" and never as null.
    for (auto& c : cases)
        EXPECT_STREQ (BassBinding::getChannelTypeName (c.code), c.name) << c.code;
}

TEST (BassBindingHolder, RealLibraryLoadsWithTheAddOnsThatAreInstalled)
{
    // An installation of the real library with only some add-ons: the others are
    // reported, the holder is still usable.
    auto folder = juce::File::createTempFile ("bass-real");
    folder.createDirectory();
    // Links the real library with only two of the seven add-ons. Each of the other five is
    // expected to report one stderr line with code 2, in start-up order.
    for (auto* name : { "libbass.so", "libbassopus.so", "libbasshls.so" })
        ASSERT_EQ (symlink ((juce::String (kelvotest::build::streamlibStageDir) + "/" + name).toRawUTF8(),
                            folder.getChildFile (name).getFullPathName().toRawUTF8()), 0);
    kelvotest::ScopedEnvironmentVariable installDir ("KELVO_INSTALL_DIR", folder.getFullPathName().toStdString());

    {
        StderrCapture err;
        juce::SharedResourcePointer<BassLibraryHolder> holder;
        const auto text = err.finish();
        EXPECT_TRUE (holder->isOk()) << holder->getErrorText();

        juce::StringArray lines;
        lines.addLines (text);
        lines.removeEmptyStrings();
        juce::StringArray expected;
        for (auto* name : { "bassalac", "bassdsd", "bassflac", "basswma", "basswv" })
            expected.add ("kelvo : plugin load failed " + folder.getFullPathName() + "/lib" + name + ".so error code : 2");
        EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));

        // The real library refuses what it must, through the published table.
        const auto* f = BassBinding::getFunctions();
        ASSERT_NE (f, nullptr);
        // The real library must refuse this local file URL and report BASS_ERROR_ILLPARAM through
        // the same table.
        EXPECT_EQ (f->StreamCreateURL ("file:///etc/passwd", 0, 0xB00100, nullptr, nullptr), 0u);
        EXPECT_EQ (f->ErrorGetCode(), BASS_ERROR_ILLPARAM);
    }

    // Removed after the holder's scope has closed. The environment variable stays set until the
    // function returns.
    folder.deleteRecursively();
}
