// Loads the built VST 2 plug-in as a host does and asks for its state and parameter
// texts. No JUCE here: what is tested is the file a user installs.

#include "support/BuildPaths.h"
#include "support/Vst2HostSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{

using kelvotest::VstEntry;

} // namespace

TEST (Vst2State, ChunkIsJuceBinaryXmlAndParameterTextsAnswer)
{
    // RTLD_NOW resolves every symbol at load time, so a binary with a missing symbol fails here
    // with dlerror's text instead of crashing later in the test.
    void* lib = dlopen (kelvotest::build::vst2Binary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (lib, nullptr) << dlerror();
    // VSTPluginMain is the entry point a VST 2 host looks up; it takes the host callback and
    // returns the plug-in's AEffect.
    auto entry = reinterpret_cast<VstEntry> (dlsym (lib, "VSTPluginMain"));
    ASSERT_NE (entry, nullptr);
    AEffect* effect = entry (&kelvotest::minimalHostCallback);
    ASSERT_NE (effect, nullptr);
    // effOpen comes before any parameter or chunk query, in the same order a host uses.
    effect->dispatcher (effect, effOpen, 0, 0, nullptr, 0.0f);

    EXPECT_EQ (effect->numParams, 3);

    const char* const names[] = { "Volume", "Mute", "Vintage" };
    const char* const texts[] = { "1", "0", "0" };

    for (int i = 0; i < 3; ++i)
    {
        // The buffer is zero-filled, so a dispatcher that writes nothing leaves an empty string
        // for the comparison rather than stack garbage.
        char text[256] = {};
        effect->dispatcher (effect, effGetParamDisplay, i, 0, text, 0.0f);
        EXPECT_STREQ (text, texts[i]) << "parameter " << i;
        char name[256] = {};
        effect->dispatcher (effect, effGetParamName, i, 0, name, 0.0f);
        EXPECT_STREQ (name, names[i]);
    }

    void* chunk = nullptr;
    // The chunk's size comes back as the dispatcher's return value and its pointer through ptr;
    // the test never frees that buffer.
    const auto size = (std::intptr_t) effect->dispatcher (effect, effGetChunk, 0, 0, &chunk, 0.0f);
    // A size above 9 means there is at least one byte of text between the 8-byte header and the
    // trailing zero byte.
    ASSERT_GT (size, 9);
    ASSERT_NE (chunk, nullptr);
    const auto* bytes = static_cast<const unsigned char*> (chunk);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // Reads a little-endian 32-bit length from bytes 4 to 7. The top byte is widened to unsigned
    // first, because an unsigned char promoted to int and shifted left by 24 could overflow a
    // signed int.
    const std::uint32_t length = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | ((std::uint32_t) bytes[7] << 24);
    // The length counts only the text: the 4 tag bytes, the 4 length bytes and the final zero are
    // left out, so a 109-byte chunk must declare 100.
    EXPECT_EQ (length, (std::uint32_t) size - 9);
    EXPECT_EQ (bytes[size - 1], 0);
    const std::string text (reinterpret_cast<const char*> (bytes + 8), (size_t) size - 9);
    // rfind from position 0 can only match at the start, so this checks that the XML declaration
    // opens the text.
    EXPECT_EQ (text.rfind ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_NE (text.find ("<current"), std::string::npos) << text;

    std::vector<unsigned char> copy (bytes, bytes + size);
    // The test hands back a copy the test owns, not the plug-in's own buffer, and checks only that
    // the call returns.
    effect->dispatcher (effect, effSetChunk, 0, (t_fstPtrInt) copy.size(), copy.data(), 0.0f);

    // The effect is closed before dlclose because the effect's code lives in the library being
    // unloaded.
    effect->dispatcher (effect, effClose, 0, 0, nullptr, 0.0f);
    dlclose (lib);
}

namespace
{

using Values = std::array<float, 3>;

/** The plug-in file opened and running, as a scripted host drives it: every call made
    straight through the entry points. */
class ScriptedHost
{
public:
    // Brings the effect to the state a host sets up before processing: opened, at 48 kHz, with
    // 512-sample blocks, and mains on. A failed load or a null effect leaves effect null, so
    // isOpen() reports the failure and the destructor skips the effect calls.
    ScriptedHost()
    {
        library = dlopen (kelvotest::build::vst2Binary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        if (auto entry = reinterpret_cast<VstEntry> (dlsym (library, "VSTPluginMain")))
            effect = entry (&kelvotest::minimalHostCallback);

        if (effect == nullptr)
            return;

        dispatch (effOpen);
        dispatch (effSetSampleRate, 0, 0, nullptr, 48000.0f);
        dispatch (effSetBlockSize, 0, blockSize);
        dispatch (effMainsChanged, 0, 1);
    }

    // Undoes the constructor in reverse order: mains off and close while the library is still
    // loaded, and only then unload it.
    ~ScriptedHost()
    {
        if (effect != nullptr)
        {
            dispatch (effMainsChanged, 0, 0);
            dispatch (effClose);
        }

        if (library != nullptr)
            dlclose (library);
    }

    // Every other member dereferences effect without checking it, so callers must test this first.
    bool isOpen() const noexcept   { return effect != nullptr; }

    void set (const Values& v)
    {
        for (int i = 0; i < 3; ++i)
            effect->setParameter (effect, i, v[(size_t) i]);
    }

    Values read() const
    {
        return { effect->getParameter (effect, 0), effect->getParameter (effect, 1), effect->getParameter (effect, 2) };
    }

    // Copies the plug-in's buffer at once, so later calls into the plug-in cannot change the saved
    // bytes. A size of zero or less, or a null pointer, gives an empty vector.
    std::vector<unsigned char> saveChunk()
    {
        void* chunk = nullptr;
        const auto size = (std::intptr_t) dispatch (effGetChunk, 0, 0, &chunk);
        if (size <= 0 || chunk == nullptr)
            return {};
        const auto* bytes = static_cast<const unsigned char*> (chunk);
        return { bytes, bytes + size };
    }

    // The vector is taken by value, so the bytes handed over live in the host's own vector until
    // the call returns.
    void restoreChunk (std::vector<unsigned char> chunk)
    {
        dispatch (effSetChunk, 0, (t_fstPtrInt) chunk.size(), chunk.data());
    }

    void processOneBlock()
    {
        // One vector holds both channels and is split into two halves of blockSize each. The input
        // is silent because only the call itself matters here.
        std::vector<float> in (blockSize * 2, 0.0f), out (blockSize * 2, 0.0f);
        float* ins[] = { in.data(), in.data() + blockSize };
        float* outs[] = { out.data(), out.data() + blockSize };
        effect->processReplacing (effect, ins, outs, blockSize);
    }

private:
    t_fstPtrInt dispatch (int opcode, int index = 0, t_fstPtrInt value = 0, void* ptr = nullptr, float opt = 0.0f)
    {
        return effect->dispatcher (effect, opcode, index, value, ptr, opt);
    }

    static constexpr int blockSize = 512;
    void* library = nullptr;
    AEffect* effect = nullptr;
};

/** The normalised values of the three parameters inside a chunk ("VC2!", length, XML):
    Volume is 0..2 with skew 0.5, Mute and Vintage 0..1. */
Values valuesInChunk (const std::vector<unsigned char>& chunk)
{
    // -1 marks a parameter that was not found. It lies outside 0..1, so near() fails against any
    // expected value and the report shows -1.
    Values result { -1.0f, -1.0f, -1.0f };
    if (chunk.size() < 9)
        return result;

    const std::string text (reinterpret_cast<const char*> (chunk.data() + 8), chunk.size() - 9);

    for (int i = 0; i < 3; ++i)
    {
        // <params><i><metadata .../><value value="..."/></i>...
        const auto node = text.find ("<" + std::to_string (i) + ">");
        // The value search starts at the parameter's own node, so it finds that node's value and
        // not one from an earlier node.
        const auto value = node == std::string::npos ? node : text.find ("<value value=\"", node);
        if (value == std::string::npos)
            continue;
        // 14 is the length of the prefix <value value=", so parsing starts at the first digit of
        // the number.
        const auto plain = std::strtod (text.c_str() + value + 14, nullptr);
        // Volume is stored as a plain value in 0..2, and its normalised form is sqrt(plain / 2):
        // plain 0.5 gives 0.5 and plain 2 gives 1. Negative plain values are clamped to 0 first.
        result[(size_t) i] = i == 0 ? (float) std::sqrt (std::max (0.0, plain) / 2.0) : (float) plain;
    }

    return result;
}

std::string describe (const Values& v)
{
    std::ostringstream s;
    s << v[0] << " " << v[1] << " " << v[2];
    return s.str();
}

bool near (const Values& a, const Values& b)
{
    // Each of the three values must match within 1e-4, which absorbs rounding through the text
    // form of the XML.
    for (size_t i = 0; i < 3; ++i)
        if (std::abs (a[i] - b[i]) > 1.0e-4f)
            return false;
    return true;
}

} // namespace

// A scripted host with the editor closed (the plug-in's own message thread applies
// restores): set, save, set others, restore, read, process a block, wait 300 ms, read
// and save again, from the thread that opened the plug-in and from another.
TEST (Vst2State, AScriptedHostReadsAndSavesTheRestoredStateFromThenOn)
{
    ScriptedHost host;
    ASSERT_TRUE (host.isOpen());

    for (const bool elsewhere : { false, true })
    {
        SCOPED_TRACE (elsewhere ? "another thread" : "the thread that opened the plug-in");
        constexpr int seeds = 40;
        std::vector<std::string> failures;

        for (int seed = 1; seed <= seeds; ++seed)
        {
            // Seeding with the seed number makes every run draw the same values, so a failing seed
            // can be run again.
            std::mt19937 random ((unsigned) seed);
            std::uniform_real_distribution<float> unit (0.0f, 1.0f);
            // kept is the state that is saved and must come back; dropped is set after saving and
            // must be gone once the restore is done.
            const Values kept { unit (random), unit (random), unit (random) }, dropped { unit (random), unit (random), unit (random) };
            std::string problems;

            // Problems are appended instead of asserted, so a single seed reports every stage that
            // went wrong.
            const std::function<void()> script = [&]
            {
                host.set (kept);
                const auto saved = host.saveChunk();
                host.set (dropped);
                host.restoreChunk (saved);

                if (const auto read = host.read(); ! near (read, kept))
                    problems += " at once: " + describe (read) + ";";

                host.processOneBlock();
                std::this_thread::sleep_for (std::chrono::milliseconds (300));

                if (const auto read = host.read(); ! near (read, kept))
                    problems += " after 300 ms: " + describe (read) + ";";
                if (const auto inChunk = valuesInChunk (host.saveChunk()); ! near (inChunk, kept))
                    problems += " saved again: " + describe (inChunk) + ";";
            };

            if (elsewhere)
                std::thread (script).join();
            else
                script();

            if (! problems.empty())
                failures.push_back ("seed " + std::to_string (seed) + " (restored " + describe (kept) + ", set before "
                                    + describe (dropped) + "):" + problems);
        }

        std::string all;
        for (const auto& f : failures)
            all += f + "\n";
        // Gives one expectation per thread choice, listing every failed seed, instead of up to
        // forty separate failures.
        EXPECT_TRUE (failures.empty()) << failures.size() << " of " << seeds << " seeds failed:\n" << all;
    }
}

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::AddGlobalTestEnvironment (new kelvotest::FreshHomeEnvironment ("kelvo-vst2-home"));
    return RUN_ALL_TESTS();
}
