#pragma once

#include "StandaloneSettings.h"

#include "support/BuildPaths.h"
#include "support/ChildProgram.h"
#include "support/JuceTestEnvironment.h"
#include "support/StationDirectoryServer.h"
#include "support/TempHome.h"

#include "wmk_core/system_functions/folders.h"
#include "wmk_core/utils/xml_functions.h"
#include "wmk_plugin/store/global_config.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdlib>
#include <unistd.h>

namespace programtest
{
    /** The shown top-level X window whose _NET_WM_PID is pid, or 0. */
    inline Window findWindowOf (Display* display, int pid)
    {
        const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", True);
        if (pidAtom == None)
            return 0;

        Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return 0;

        Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i)
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                                    &items, &after, &data) == Success && data != nullptr)
            {
                // The program also owns unmapped helper windows; its main window is shown.
                XWindowAttributes attributes {};
                if (items == 1 && (int) *reinterpret_cast<unsigned long*> (data) == pid
                     && XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    found = children[i];
                XFree (data);
            }
        }

        if (children != nullptr)
            XFree (children);
        return found;
    }

    /** A client message to the window, as a window manager sends it. */
    inline void sendClientMessage (Display* display, Window window, const char* type, long firstValue)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, type, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = firstValue;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    /** A window manager's request to close the window. */
    inline void sendDeleteWindow (Display* display, Window window)
    {
        sendClientMessage (display, window, "WM_PROTOCOLS", (long) XInternAtom (display, "WM_DELETE_WINDOW", False));
    }

    /** An event the program ignores. */
    inline void sendNudge (Display* display, Window window)
    {
        sendClientMessage (display, window, "_KELVO_TEST_NUDGE", 0);
    }

    /** The values of a settings file by key; empty when it is not a valid one. */
    inline juce::StringPairArray readSettings (const juce::File& file)
    {
        juce::StringPairArray values;
        if (auto xml = wmk::parseXmlSafely (file.loadFileAsString()))
            if (xml->hasTagName ("PROPERTIES"))
                for (auto* v : xml->getChildWithTagNameIterator ("VALUE"))
                {
                    // An XML value is stored as the element's child, as JUCE writes it.
                    const auto* child = v->getFirstChildElement();
                    values.set (v->getStringAttribute ("name"),
                                child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                                 : v->getStringAttribute ("val"));
                }
        return values;
    }

    /** Each test's own HOME, shared with the programs it starts: the error log exists
        (the reporter writes only an existing one), the directory points at a closed
        port, and the installation folder is the staged one. */
    struct ProgramTest : ::testing::Test
    {
        ProgramTest()
        {
            logFile().create();
            emptyAlsaConfig.create();

            juce::ValueTree root ("store");
            wmk::GlobalConfig config (root);
            config.getConfigNode().setProperty ("server", "http://127.0.0.1:" + juce::String (kelvotest::StationDirectoryServer::unusedPort()), nullptr);
            config.write();

            display = XOpenDisplay (nullptr);
        }

        void SetUp() override
        {
            // Every X call below would crash on a missing display instead of failing.
            const auto* name = std::getenv ("DISPLAY");
            ASSERT_NE (display, nullptr) << "cannot open the X display \"" << (name != nullptr ? name : "") << "\"";
        }

        ~ProgramTest() override
        {
            if (display != nullptr)
                XCloseDisplay (display);
        }

        juce::File logFile() const        { return home.getHome().getChildFile ("wembrik_plugin.log"); }
        juce::File settingsFile() const   { return wmk::getStandaloneSettingsFile(); }
        juce::File keptFile() const       { return settingsFile().getSiblingFile ("Wembrik_Kelvo_Standalone.settings.bad"); }

        /** ALSA and JACK offer the child no device, whatever the machine has. */
        std::vector<std::string> noDevice() const
        {
            return { std::string ("KELVO_INSTALL_DIR=") + kelvotest::build::stagingDir,
                     "ALSA_CONFIG_PATH=" + emptyAlsaConfig.getFullPathName().toStdString(),
                     "JACK_DEFAULT_SERVER=kelvo-no-server-" + std::to_string (::getpid()) };
        }

        bool start (kelvotest::ChildProgram& program, const std::vector<std::string>& environment, const juce::String& outputName = "output.txt")
        {
            return program.start ({ kelvotest::build::standaloneProgram }, environment,
                                  home.getHome().getChildFile (outputName).getFullPathName().toStdString());
        }

        juce::String output (const juce::String& outputName = "output.txt") const
        {
            return home.getHome().getChildFile (outputName).loadFileAsString();
        }

        /** Waits for the program's main window to appear; 0 when it does not. */
        Window waitForWindow (kelvotest::ChildProgram& program, int timeoutMs = 30000)
        {
            Window window = 0;
            kelvotest::pumpUntil ([&] { return ! program.isRunning() || (window = findWindowOf (display, program.getPid())) != 0; }, timeoutMs);
            return window;
        }

        /** Waits for the program to end after an event sent to its window. JUCE's loop
            wakes only when the X connection becomes readable, so an event that Xlib read
            ahead during start-up waits for the next one; a desktop always sends more,
            this bare server does not, so the test sends ignored ones. */
        bool waitForExitNudging (kelvotest::ChildProgram& program, Window window, int timeoutMs)
        {
            const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
            while (juce::Time::getMillisecondCounter() < end)
            {
                if (program.waitForExit (500))
                    return true;
                sendNudge (display, window);
            }
            return false;
        }

        kelvotest::TempHome home;
        const juce::File emptyAlsaConfig { home.getHome().getChildFile ("empty-alsa.conf") };
        Display* display = nullptr;
    };
}
