#pragma once

#include "support/FakeStreamingLibrary.h"

#include <gtest/gtest.h>

namespace kelvotest
{

/** The fake installation for tests: a fake that cannot be put in place, or a script it
    refuses, fails the test. The log was reset when it was made.
*/
class FakeLibrary : public FakeInstallation
{
public:
    explicit FakeLibrary (bool present = true) : FakeInstallation (present)
    {
        if (present)
        {
            EXPECT_EQ (getProblem(), "");
            script ("reset");
        }
    }

    void script (const juce::String& text)
    {
        ASSERT_TRUE (hasFake()) << "no fake library in this folder";
        ASSERT_EQ (control (text), 0) << text;
    }
};

} // namespace kelvotest
