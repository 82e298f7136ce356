/*
 * Binds the compressor stage template to the opto model at compile time.
 */
#include "engine/OptoStage.h"

#include "engine/OptoCompressor.h"

void processOptoStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    compressor::processStage<opto::OptoCompressor> (processor, workBuffer);
}
