// Loads the built VST 2 plug-in as a host does and asks for its state and parameter
// texts. No JUCE here: what is tested is the file a user installs.

#include "support/Vst2HostSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

using kelvotest::VstEntry;

} // namespace

TEST (Vst2State, ChunkIsJuceBinaryXmlAndParameterTextsAnswer)
{
    void* lib = dlopen (KELVO_VST2_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (lib, nullptr) << dlerror();
    auto entry = reinterpret_cast<VstEntry> (dlsym (lib, "VSTPluginMain"));
    ASSERT_NE (entry, nullptr);
    AEffect* effect = entry (&kelvotest::minimalHostCallback);
    ASSERT_NE (effect, nullptr);
    effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);

    EXPECT_EQ (effect->numParams, 3);

    const char* const names[] = { "Volume", "Mute", "Vintage" };
    const char* const texts[] = { "1", "0", "0" };

    for (int i = 0; i < 3; ++i)
    {
        char text[256] = {};
        effect->dispatcher (effect, effGetParamDisplay, i, 0, text, 0.0f);
        EXPECT_STREQ (text, texts[i]) << "parameter " << i;
        char name[256] = {};
        effect->dispatcher (effect, effGetParamName, i, 0, name, 0.0f);
        EXPECT_STREQ (name, names[i]);
    }

    void* chunk = nullptr;
    const auto size = (std::intptr_t) effect->dispatcher (effect, effGetChunk, 0, 0, &chunk, 0.0f);
    ASSERT_GT (size, 9);
    ASSERT_NE (chunk, nullptr);
    const auto* bytes = static_cast<const unsigned char*> (chunk);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    const std::uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((std::uint32_t) bytes[7] << 24);
    EXPECT_EQ (length, (std::uint32_t) size - 9);
    EXPECT_EQ (bytes[size - 1], 0);
    const std::string text (reinterpret_cast<const char*> (bytes + 8), (size_t) size - 9);
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_NE (text.find ("<current"), std::string::npos) << text;

    std::vector<unsigned char> copy (bytes, bytes + size);
    effect->dispatcher (effect, effSetChunk, 0, (t_fstPtrInt) copy.size(), copy.data(), 0.0f);

    effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
    dlclose (lib);
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new kelvotest::FreshHomeEnvironment ("kelvo-vst2-home"));
    return RUN_ALL_TESTS();
}
