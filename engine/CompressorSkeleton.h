#pragma once

#include "engine/CpuFeatures.h"
#include "engine/KestrelProcessor.h"

// What the FET and opto stages share: the bypass crossfade, the linked peak detector and its high-pass,
// listening to the detector, the hard knee, and the gain applied with a steady or a moving crossfade.
// Each stage supplies a Compressor type with:
// - static Members members (KestrelProcessor&): the processor members and parameters it works on;
// - a constructor from the processor, run after the bypass check, that works out the block constants
//   detectorGain, sidechainPole, thresholdDb and ratio;
// - followEnvelope (float* values, int count): gain-reduction targets in, envelope values out, in place;
// - gain (envelopeDb): the wet gain for envelope values, on Lanes or WideLanes;
// - store(): writes the envelope state back to the processor;
// - glides(): whether one of its parameters glides this block, detectorGlides(): one the detector
//   reads (gain, cutoff, threshold); glide (GlidingConstants&, count): the
//   block constants of the next count samples while it does; glidingGains (values, constants, count):
//   envelope values in, the wet gains then out; settleGlides(): its glides at their targets, for a
//   bypassed block.
namespace compressor
{
// The block constants sample by sample, for a chunk in which a parameter glides; gainFactors are the
// compressor's own (the FET's input and output gains, the opto's make-up).
struct GlidingConstants
{
    std::array<float, dsp::fast::chunkSize> detectorGain, sidechainPole, thresholdDb;
    std::array<float, dsp::fast::chunkSize> gainFactor, secondGainFactor;
};

struct Members
{
    juce::SmoothedValue<float>& wetRamp;
    const KestrelProcessor::RawParameter& bypass;
    const KestrelProcessor::RawParameter& listen;
    float& sidechainPreviousInput;
    float& sidechainPreviousOutput;
    const float& envelopeDb;
    std::atomic<float>& gainReductionDb;
};

// x * gain * wet + dry * x for each sample: a plain loop, which the compiler vectorises.
inline void applyGains (float* x, const float* gains, int count, float wet) noexcept
{
    const float dry = 1.0f - wet;

    for (int k = 0; k < count; ++k)
        x[k] = x[k] * (gains[k] * wet) + dry * x[k];
}

// Whether the stage runs this block at a steady wet level and not listening to its detector: then its chunks
// may be run one at a time by a caller that steps the envelope itself (Chunks below). Points the bypass
// crossfade at its switch, as process does.
template <typename Compressor>
bool runsSteady (KestrelProcessor& processor) noexcept
{
    const Members m = Compressor::members (processor);
    return dsp::crossfadeToSwitch (m.wetRamp, m.bypass.isOn()) && !m.listen.isOn() &&
           !m.wetRamp.isSmoothing() && !Compressor (processor).glides();
}

// The stage over a block in chunks: the detector's passes into gain-reduction targets, the envelope (the
// caller's, in place), then the gains. The sidechain filter and the envelope depend on the previous sample;
// the peak, the log, the exp and the gain do not, so their passes run four at a time.
template <typename Compressor>
class Chunks
{
public:
    Chunks (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer) noexcept
        : m (Compressor::members (processor))
        , compressor (processor)
        , channels (workBuffer.getArrayOfWritePointers())
        , numChannels (workBuffer.getNumChannels())
        , sidechain{m.sidechainPreviousInput, m.sidechainPreviousOutput}
    {
    }

    // The gain-reduction targets of count samples from start.
    void detect (int start, int count, float* values) noexcept
    {
        dsp::linkedPeaks (channels, numChannels, start, count, compressor.detectorGain, values);

        // The high-pass acts on the rectified peak, so low-frequency content pumps the detector less.
        dsp::highPass (sidechain, values, values, count, compressor.sidechainPole);

        // Above the threshold the reduction is negative, below it the same formula is positive: the
        // minimum with 0 is the knee without a branch.
        dsp::fast::mapLanes (values, values, count,
                             [thresholdDb = compressor.thresholdDb, ratio = compressor.ratio] (auto v)
                             {
                                 const auto levelDb = dsp::levelDb (v);
                                 return dsp::fast::min (decltype (v){}, (levelDb - thresholdDb) / ratio +
                                                                            thresholdDb - levelDb);
                             });
    }

    // Envelope values in, the wet gains out, in place.
    void gains (float* values, int count) noexcept
    {
        dsp::fast::mapLanes (values, values, count, [this] (auto v) { return compressor.gain (v); });
    }

    // The envelope values of count samples from start applied at the ramp's steady wet level.
    void applySteady (int start, int count, float* values) noexcept
    {
        gains (values, count);

        for (int c = 0; c < numChannels; ++c)
            applyGains (channels[c] + start, values, count, m.wetRamp.getTargetValue());
    }

    // The same while the ramp moves, a step of it a sample.
    void applyRamped (int start, int count, float* values) noexcept
    {
        gains (values, count);
        applyRampedGains (start, count, values);
    }

    // The wet gains of count samples from start, with the ramp's next steps.
    void applyRampedGains (int start, int count, const float* values) noexcept
    {
        for (int k = 0; k < count; ++k)
        {
            const float wet = m.wetRamp.getNextValue();
            const float wetGain = values[k] * wet;
            const float dryGain = 1.0f - wet;

            for (int c = 0; c < numChannels; ++c)
            {
                const float x = channels[c][start + k];
                channels[c][start + k] = x * wetGain + dryGain * x;
            }
        }
    }

    // The whole stage over count samples from start: detector, the compressor's own envelope, gains.
    void run (int start, int count, float* values, bool steady) noexcept
    {
        detect (start, count, values);
        compressor.followEnvelope (values, count);

        if (steady)
            applySteady (start, count, values);
        else
            applyRamped (start, count, values);
    }

    // run while a parameter glides: the same steps, with the block constants sample by sample.
    void runGliding (int start, int count, float* values, bool steady) noexcept
    {
        GlidingConstants constants;
        compressor.glide (constants, count);

        // A detector whose own constants hold runs as when nothing glides, and rounds the same.
        if (!compressor.detectorGlides())
            detect (start, count, values);
        else
        {
            // The gains are positive, so the largest |gain x| is gain times the largest |x|.
            dsp::linkedPeaks (channels, numChannels, start, count, 1.0f, values);

            for (int k = 0; k < count; ++k)
                values[k] = sidechain.process (values[k] * constants.detectorGain[(size_t) k],
                                               constants.sidechainPole[(size_t) k]);

            dsp::fast::mapLanes (values, values, count, [] (auto v) { return dsp::levelDb (v); });

            for (int k = 0; k < count; ++k)
            {
                const float levelDb = values[k];
                const float thresholdDb = constants.thresholdDb[(size_t) k];
                values[k] =
                    std::min (0.0f, (levelDb - thresholdDb) / compressor.ratio + thresholdDb - levelDb);
            }
        }

        compressor.followEnvelope (values, count);
        compressor.glidingGains (values, constants, count);

        if (steady)
            for (int c = 0; c < numChannels; ++c)
                applyGains (channels[c] + start, values, count, m.wetRamp.getTargetValue());
        else
            applyRampedGains (start, count, values);
    }

    // listen while a parameter glides.
    void listenGliding (int numSamples) noexcept
    {
        for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
        {
            const int count = std::min (dsp::fast::chunkSize, numSamples - start);
            GlidingConstants constants;
            compressor.glide (constants, count);

            for (int k = 0; k < count; ++k)
            {
                const int i = start + k;
                const float detector = sidechain.process (
                    dsp::linkedPeak (channels, numChannels, i, constants.detectorGain[(size_t) k]),
                    constants.sidechainPole[(size_t) k]);

                for (int c = 0; c < numChannels; ++c)
                    channels[c][i] = detector;
            }
        }
    }

    // Audition the filtered detector over the block instead; the envelope and the crossfade hold still.
    void listen (int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float detector =
                sidechain.process (dsp::linkedPeak (channels, numChannels, i, compressor.detectorGain),
                                   compressor.sidechainPole);

            for (int c = 0; c < numChannels; ++c)
                channels[c][i] = detector;
        }
    }

    // Writes the state back to the processor; the block's last step.
    void finish() noexcept
    {
        compressor.store();
        m.sidechainPreviousInput = sidechain.previousInput;
        m.sidechainPreviousOutput = sidechain.previousOutput;
        // A meter value: relaxed, because a sequentially consistent store is a full barrier on every block.
        m.gainReductionDb.store (m.envelopeDb, std::memory_order_relaxed);
    }

    const Members m;
    Compressor compressor;

private:
    float* const* channels;
    int numChannels;
    dsp::DcBlocker sidechain;
};

// The chunks of a block in which a parameter glides; a kernel of its own, so that the steady path's code
// stays as compact as it was.
template <typename Compressor>
void runGliding (Chunks<Compressor>& chunks, int numSamples, bool steady) noexcept
{
    for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
    {
        std::array<float, dsp::fast::chunkSize> values;
        chunks.runGliding (start, std::min (dsp::fast::chunkSize, numSamples - start), values.data(), steady);
    }
}

template <typename Compressor>
void process (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    const Members m = Compressor::members (processor);
    auto& wetRamp = m.wetRamp;

    if (!dsp::crossfadeToSwitch (wetRamp, m.bypass.isOn()))
    {
        // Fully bypassed: the meter falls back to no reduction, and nothing is left to glide.
        m.gainReductionDb.store (0.0f, std::memory_order_relaxed);
        Compressor (processor).settleGlides();
        return;
    }

    const int numSamples = workBuffer.getNumSamples();
    Chunks<Compressor> chunks (processor, workBuffer);
    const bool gliding = chunks.compressor.glides();

    if (m.listen.isOn())
    {
        if (gliding)
            chunks.listenGliding (numSamples);
        else
            chunks.listen (numSamples);
    }
    else
    {
        const bool steady = !wetRamp.isSmoothing();

        if (gliding)
            dsp::cpu::runKernel<runGliding<Compressor>> (chunks, numSamples, steady);
        else
            for (int start = 0; start < numSamples; start += dsp::fast::chunkSize)
            {
                std::array<float, dsp::fast::chunkSize> values;
                chunks.run (start, std::min (dsp::fast::chunkSize, numSamples - start), values.data(),
                            steady);
            }
    }

    chunks.finish();
}

// The stage function: the skeleton in the kernel build this processor takes.
template <typename Compressor>
void processStage (KestrelProcessor& processor, juce::AudioBuffer<float>& workBuffer)
{
    dsp::cpu::runKernel<process<Compressor>> (processor, workBuffer);
}
} // namespace compressor
