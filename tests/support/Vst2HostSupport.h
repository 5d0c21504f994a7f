#pragma once

// For test programs that load the built VST 2 file as a host does, without JUCE.

#include <pluginterfaces/fst/aeffectx.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace kelvotest
{

/** A fresh HOME with an empty install folder (KELVO_INSTALL_DIR) for everything the
    program loads or starts; removed at the end. */
class FreshHomeEnvironment : public ::testing::Environment
{
public:
    /** prefix names the folder under /tmp. */
    explicit FreshHomeEnvironment (std::string prefix) : namePrefix (std::move (prefix)) {}

    void SetUp() override
    {
        std::string pattern = "/tmp/" + namePrefix + "-XXXXXX";
        const char* made = mkdtemp (pattern.data());
        ASSERT_NE (made, nullptr);
        home = made;
        std::filesystem::create_directories (home / "install");
        setenv ("HOME", home.c_str(), 1);
        setenv ("KELVO_INSTALL_DIR", (home / "install").c_str(), 1);
    }

    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all (home, ignored);
    }

private:
    std::string namePrefix;
    std::filesystem::path home;
};

/** Answers the version, rate, block size and its own names; nothing else. */
inline t_fstPtrInt minimalHostCallback (AEffect*, int opcode, int, t_fstPtrInt, void* const ptr, float)
{
    switch (opcode)
    {
        case audioMasterVersion:         return 2400;
        case audioMasterGetSampleRate:   return 44100;
        case audioMasterGetBlockSize:    return 512;
        case audioMasterGetVendorString: std::strcpy (static_cast<char*> (ptr), "Smoke"); return 1;
        case audioMasterGetProductString:std::strcpy (static_cast<char*> (ptr), "Smoke Host"); return 1;
        default:                         return 0;
    }
}

using VstEntry = AEffect* (*) (audioMasterCallback);

} // namespace kelvotest
