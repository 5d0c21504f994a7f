#include "PlayerTestSupport.h"

#include <cstring>

using kelvotest::FakeLibrary;
using playertest::PlayerHost;

// The volume follows its target by one smoothing step per sample (plus one at the start
// of each block, whose value the block is played at). Checked to the bit over a change
// down and back up, so a step too few or too many, or a shortcut that rounds differently,
// shows.
TEST (StreamPlayerSmoothing, VolumeMovesOneStepPerSampleToTheBit)
{
    FakeLibrary lib;
    lib.script ("rate=44100\nchans=2\ngenerator=const:0.5,0.5\nactive=1\nreads=full");
    PlayerHost host (44100.0, 512);   // equal rates: the resampler hands the input on unchanged
    playertest::connectAndOpen (host, "http://fake/stream");
    ASSERT_EQ (lib.calls ("BASS_StreamCreateURL").size(), 1);
    host.settle();

    const float in = Kelvo::smoothingCoefficient;
    {
        std::uint32_t bits;
        std::memcpy (&bits, &in, sizeof (bits));
        EXPECT_EQ (bits, 0x3c23d700u);   // the coefficient the volume has always been smoothed with
    }
    float smoothed = host.parameters.entries[0].smoothed;
    const auto step = [&] (float target, int steps)
    {
        for (int i = 0; i < steps; ++i)
            smoothed = target * in + smoothed * 0.99f;
    };

    struct Phase { float target; int blocks; int blockSize; };
    const Phase phases[] = { { 0.25f, 40, 512 }, { 1.0f, 30, 100 }, { 0.0f, 20, 2000 } };

    for (const auto& p : phases)
    {
        SCOPED_TRACE (p.target);
        host.setParameter (0, p.target);
        for (int b = 0; b < p.blocks; ++b)
        {
            step (p.target, 1);
            const float gain = smoothed;
            step (p.target, p.blockSize);

            const auto& out = host.block (p.blockSize);
            ASSERT_EQ (out.getSample (0, 0), 0.5f * Kelvo::fixedGain * gain) << "block " << b;
            ASSERT_EQ (out.getSample (1, p.blockSize - 1), 0.5f * Kelvo::fixedGain * gain) << "block " << b;
            ASSERT_EQ (host.parameters.entries[0].current, smoothed) << "block " << b;
        }
    }
}
