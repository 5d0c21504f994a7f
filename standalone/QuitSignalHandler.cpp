/*
 * Turns SIGINT and SIGTERM into a callback on the message thread through a pipe. The signal
 * handler only writes one byte to the non-blocking write end. The event loop watches the read end
 * and calls readPipe, which drains it and runs the callback. The write end is shared through an
 * atomic that the destructor resets to -1.
 */
#include "QuitSignalHandler.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    std::atomic<int> signalWriteFd { -1 };
    struct sigaction previousInt {}, previousTerm {};

    // Uses only an atomic load and write, and restores errno so the interrupted code sees it
    // unchanged.
    extern "C" void writeQuitByte (int)
    {
        const int savedErrno = errno;
        const int fd = signalWriteFd.load();
        if (fd >= 0)
        {
            const char byte = 'q';
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }
        errno = savedErrno;
    }
}

QuitSignalHandler::QuitSignalHandler (std::function<void()> callback)
    : onQuitRequested (std::move (callback))
{
    int fds[2];
    // If the pipe cannot be made, no handler is installed and both signals keep their previous
    // behaviour.
    if (::pipe2 (fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readFd = fds[0];
    writeFd = fds[1];
    signalWriteFd = writeFd;

    juce::LinuxEventLoop::registerFdCallback (readFd, [this] (int) { readPipe(); });

    struct sigaction action {};
    action.sa_handler = writeQuitByte;
    sigemptyset (&action.sa_mask);
    // SA_RESTART lets system calls the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    active = ::sigaction (SIGINT, &action, &previousInt) == 0
          && ::sigaction (SIGTERM, &action, &previousTerm) == 0;
}

QuitSignalHandler::~QuitSignalHandler()
{
    if (readFd < 0)
        return;

    ::sigaction (SIGINT, &previousInt, nullptr);
    ::sigaction (SIGTERM, &previousTerm, nullptr);
    // Cleared before the pipe closes, so a late signal writes nothing.
    signalWriteFd = -1;

    juce::LinuxEventLoop::unregisterFdCallback (readFd);
    ::close (readFd);
    ::close (writeFd);
}

void QuitSignalHandler::readPipe()
{
    char bytes[64];
    bool any = false;
    // Reads until the pipe is empty, so several signals arriving before the loop wakes give one
    // callback.
    while (::read (readFd, bytes, sizeof (bytes)) > 0)
        any = true;

    if (any && onQuitRequested)
        onQuitRequested();
}
