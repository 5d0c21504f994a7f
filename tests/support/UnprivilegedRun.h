#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace kelvotest
{

/** Runs a case about permissions, which do not bind root: as root, in a forked child
    that has dropped to the unprivileged user "nobody" (groups, gid and uid), after
    handing it the given folder (a test's temporary one: owned by that user, its
    parents passable); otherwise on this thread.

    The child's test failures are printed by the child and fail the calling test.
    Returns false, having run nothing, when this process is root and no unprivileged
    user exists. Call it on the test's own thread, with no other thread of the test
    holding a lock the body needs.
*/
bool runWithoutRootPrivileges (const juce::File& folder, const std::function<void()>& body);

} // namespace kelvotest
