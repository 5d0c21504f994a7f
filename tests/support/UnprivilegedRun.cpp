/*
 * Runs a test body as a user without root's power to ignore permissions. When not root, it simply
 * calls the body. As root, it first gives the folder tree to "nobody" and opens the execute bit on
 * that folder's ancestors. It then forks, and the child drops groups, gid and uid before running
 * the body. The parent waits and turns the child's exit status into a test expectation. The child
 * exits with 0 for a pass, 1 for a gtest failure and 2 when it could not drop privileges.
 */
#include "UnprivilegedRun.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace kelvotest
{

namespace
{
    // lchown changes links themselves, not their targets, so a symlink inside the folder cannot
    // hand over a file outside it.
    void handOver (const juce::File& folder, uid_t uid, gid_t gid)
    {
        ::lchown (folder.getFullPathName().toRawUTF8(), uid, gid);

        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
            ::lchown (f.getFullPathName().toRawUTF8(), uid, gid);

        // Temporary folders are made private to their owner: let the user pass.
        for (auto parent = folder.getParentDirectory(); ! parent.isRoot(); parent = parent.getParentDirectory())
        {
            struct stat st {};
            // Only the execute bit for others is added, and the other mode bits are kept. The walk
            // stops short of the root directory.
            if (::stat (parent.getFullPathName().toRawUTF8(), &st) == 0 && (st.st_mode & S_IXOTH) == 0)
                ::chmod (parent.getFullPathName().toRawUTF8(), (st.st_mode & 07777) | S_IXOTH);
        }
    }
}

bool runWithoutRootPrivileges (const juce::File& folder, const std::function<void()>& body)
{
    if (::geteuid() != 0)
    {
        body();
        return true;
    }

    const auto* user = ::getpwnam ("nobody");
    if (user == nullptr || user->pw_uid == 0)
        return false;

    const auto uid = user->pw_uid;
    const auto gid = user->pw_gid;
    handOver (folder, uid, gid);

    // Buffered output is flushed before fork, or both processes would print it.
    std::fflush (stdout);
    std::fflush (stderr);
    const auto pid = ::fork();

    if (pid == 0)
    {
        // The order matters: groups and gid are changed while still root, since after setresuid
        // the process could no longer change them. The final geteuid check confirms that root is
        // gone.
        if (::setgroups (0, nullptr) != 0 || ::setresgid (gid, gid, gid) != 0 || ::setresuid (uid, uid, uid) != 0
            || ::geteuid() == 0)
        {
            std::fprintf (stderr, "could not drop to nobody\n");
            ::_exit (2);
        }

        body();

        // No destructors or exit handlers: they belong to the parent's process.
        std::fflush (stdout);
        std::fflush (stderr);
        ::_exit (::testing::Test::HasFailure() ? 1 : 0);
    }

    int status = 0;
    // fork returns -1 on failure, so no wait follows. The expectation fails and the function still
    // returns true.
    EXPECT_GT (pid, 0) << "fork failed";

    if (pid > 0)
    {
        ::waitpid (pid, &status, 0);
        // A child killed by a signal, or one that exits with 1 or 2, counts as a failure.
        const bool passedAsNobody = WIFEXITED (status) && WEXITSTATUS (status) == 0;
        EXPECT_TRUE (passedAsNobody) << "the case failed when run as nobody (its failures are printed above), wait status " << status;
    }

    return true;
}

} // namespace kelvotest
