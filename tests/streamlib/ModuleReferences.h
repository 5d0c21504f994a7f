#pragma once

#include <string>

namespace kelvotest
{

/** The references the program holds on the loaded module at this path (0 when it is not
    loaded): every dlopen minus every dlclose made through the program's own dlopen and
    dlclose, which wrap the C library's. A program that links ModuleReferences.cpp counts
    the calls of its own code; a plug-in it loads calls them too when the program exports
    the two names. Any thread.
*/
int moduleReferences (const std::string& path);

} // namespace kelvotest
