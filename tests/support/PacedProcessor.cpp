/*
 * Prepares the processor, then has the runner clear the buffer, process it and empty the MIDI
 * buffer once per block period until destruction stops it.
 */
#include "support/PacedProcessor.h"

#include <cmath>

namespace kelvotest
{

PacedProcessor::PacedProcessor()
{
    processor.enableAllBuses();
    processor.prepareToPlay (sampleRate, blockSize);
    buffer.setSize (2, blockSize);
    midi.ensureSize (256);

    // The period, 1e6 × 512 / 48000 rounded to 10667, is one block's length in microseconds.
    runner.start ([this]
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
        midi.clear();
    }, (int) std::lround (1.0e6 * blockSize / sampleRate));
}

PacedProcessor::~PacedProcessor()
{
    // Stopping the thread first means no block runs on a processor whose resources are released.
    runner.stop();
    processor.releaseResources();
}

} // namespace kelvotest
