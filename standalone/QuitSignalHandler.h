#pragma once

#include <functional>

/** Turns SIGINT and SIGTERM into a call on the message thread.

    JUCE on Linux turns SIGINT straight into quit(), past the application's
    systemRequestedQuit(), and leaves SIGTERM at its default, which ends the program
    without shutdown(): the audio device and the window position would not be saved.
    While an instance lives, both signals write one byte to a pipe that the message
    loop watches, and the callback runs there, once per burst of signals. The previous
    handlers come back when it is destroyed.

    Construct and destroy on the message thread; at most one instance at a time.
*/
class QuitSignalHandler
{
public:
    explicit QuitSignalHandler (std::function<void()> onQuitRequested);
    ~QuitSignalHandler();

    /** Whether the pipe and both handlers were installed. */
    bool isActive() const noexcept   { return active; }

private:
    void readPipe();

    std::function<void()> onQuitRequested;
    int readFd = -1, writeFd = -1;
    bool active = false;
};
