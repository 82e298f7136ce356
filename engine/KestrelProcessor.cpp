#include "engine/KestrelProcessor.h"

#include "editor/KestrelEditor.h"
#include "engine/FetStage.h"
#include "engine/OptoStage.h"
#include "engine/OutputSection.h"
#include "engine/SaturationStage.h"
#include "engine/WidthStage.h"

#include <optional>

namespace
{
// One pass a channel; a mono signal reads the same on both of the meters' channels.
void publishPeaks (PeakFeed& feed, const juce::AudioBuffer<float>& block, int numChannels) noexcept
{
    if (numChannels <= 0)
        return;

    float peak = 0.0f;

    for (int c = 0; c < levelChannels; ++c)
    {
        if (c < numChannels)
            peak = dsp::peakMagnitude (block.getReadPointer (c), block.getNumSamples());
        feed.raise (c, peak);
    }
}
} // namespace

const std::array<StageFunction, stageCount> stageTable{
    processSaturationStage, processFetStage, processOptoStage, processPreWidthStage, processPostWidthStage};

namespace
{
// The settings the reported latency follows.
constexpr const char* latencyMovers[] = {ParamIDs::osRender, ParamIDs::osLive, ParamIDs::limitTruePeak};
} // namespace

KestrelProcessor::KestrelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "Parameters", createParameterLayout())
    , raw (lookUpRawParameters (parameters))
{
    jassert (pathLatency (maxOversamplingFactor) <= maxRenderHqLatency);
    for (auto* id : latencyMovers)
        parameters.addParameterListener (id, &latencyFollower);
}

KestrelProcessor::~KestrelProcessor()
{
    for (auto* id : latencyMovers)
        parameters.removeParameterListener (id, &latencyFollower);
}

const juce::String KestrelProcessor::getName() const
{
    return "Tallowbright";
}

int KestrelProcessor::liveFactor() const noexcept
{
    const float choice = raw.osLive.get();
    return choice > 2.5f ? 8 : choice > 1.5f ? 4 : choice > 0.5f ? 2 : 1;
}

// Render HQ never bounces at less than the live factor: what was monitored is what is bounced.
int KestrelProcessor::wantedFactor() const
{
    return isNonRealtime() && raw.osRender.isOn() ? std::max (4, liveFactor()) : liveFactor();
}

int KestrelProcessor::reportedFactor() const noexcept
{
    return raw.osRender.isOn() ? std::max (4, liveFactor()) : liveFactor();
}

int KestrelProcessor::stagesFor (int factor) noexcept
{
    return factor >= 8 ? 3 : factor >= 4 ? 2 : 1;
}

int KestrelProcessor::pathLatency (int factor) const noexcept
{
    return factor > 1 ? (int) oversampler.getLatencyInSamples (stagesFor (factor)) : 0;
}

int KestrelProcessor::renderHqLatency() const noexcept
{
    return pathLatency (4);
}

// Render HQ's latency is reported whenever the switch is on, not only while a block runs oversampled:
// a host that turns offline for a bounce without preparing again has then already compensated it. The
// true-peak limiter's look-ahead counts while its mode is chosen, limiter on or off, so that switching
// the limiter never moves the track in time.
void KestrelProcessor::updateLatency()
{
    setLatencySamples (pathLatency (reportedFactor()) +
                       (raw.limitTruePeak.isOn() ? truePeakLimiter.getLatencyInSamples() : 0));
}

void KestrelProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    samplesPerBlock = std::max (1, samplesPerBlock);
    preparedBlockSize = samplesPerBlock;
    hostSampleRate = sampleRate;

    oversampler.initProcessing ((size_t) samplesPerBlock);
    dryBuffer.setSize (getTotalNumInputChannels(), samplesPerBlock * maxOversamplingFactor);
    truePeakLimiter.prepare (sampleRate);

    updateLatency();
    startPath (wantedFactor());
}

void KestrelProcessor::startPath (int factor) noexcept
{
    oversamplingFactor = factor;
    oversampledThisBlock = factor > 1;
    processingRate = hostSampleRate * factor;
    const auto rate = (float) processingRate;

    oversampler.setStagesInUse (stagesFor (factor));
    oversampler.reset();
    dryBuffer.clear();
    truePeakLimiter.reset();

    // Every filter, envelope and delay at rest; the volume-match smoothing starts at unity, blend 0.
    history = AudioHistory{};

    satDcCoeff = dsp::highPassPole (dsp::dcBlockerCutoffHz, rate);
    optoRate = processingRate;
    optoRateRatio = (float) (44100.0 / processingRate);
    prepareCharacterModes();

    // Each glide starts at the value its stage reads first.
    glides.inputGain.restart (hostSampleRate);

    for (auto* glide :
         {&glides.satDrive, &glides.fetScHpfHz, &glides.optoThresholdDb, &glides.optoMakeUpDb,
          &glides.optoScHpfHz, &glides.preWidthScale, &glides.preWidthHpfHz, &glides.postWidthScale,
          &glides.postWidthHpfHz, &glides.glue, &glides.smear, &glides.push, &glides.wet})
        glide->restart (processingRate);

    for (auto* glide : {&glides.fetInputGain, &glides.fetOutputGain, &glides.outputGain, &glides.ceiling})
        glide->restart (processingRate);

    // A stage bypassed in the state is bypassed from the first sample, not faded out over 20 ms.
    const std::array<const RawParameter*, stageCount> bypassSwitches{
        &raw.satBypass, &raw.fetBypass, &raw.optoBypass, &raw.preWidthBypass, &raw.postWidthBypass};

    for (size_t i = 0; i < wetRamps.size(); ++i)
    {
        wetRamps[i].reset (processingRate, 0.02);
        wetRamps[i].setCurrentAndTargetValue (bypassSwitches[i]->isOn() ? 0.0f : 1.0f);
    }
}

void KestrelProcessor::releaseResources() {}

bool KestrelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

void KestrelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numInputs = getTotalNumInputChannels();
    const int numSamples = buffer.getNumSamples();

    for (int c = numInputs; c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, numSamples);

    // Nothing is sized before prepareToPlay; pass the audio through rather than touch unsized buffers.
    if (preparedBlockSize == 0 || numSamples == 0)
        return;

    // Hosts may send more than they announced: run in pieces that fit the prepared buffers.
    // The view refers to the host's channels (no copy, no allocation below 32 channels).
    const int numChannels = std::min (buffer.getNumChannels(), numInputs);

    publishPeaks (inputPeaks, buffer, numChannels);

    // The usual block fits as it is, and a view of it would only cost its making.
    if (numSamples <= preparedBlockSize && numChannels == buffer.getNumChannels())
    {
        processSubBlock (buffer);
    }
    else
    {
        for (int start = 0; start < numSamples; start += preparedBlockSize)
        {
            juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, start,
                                            std::min (preparedBlockSize, numSamples - start));
            processSubBlock (piece);
        }
    }

    publishPeaks (outputPeaks, buffer, numChannels);
}

void KestrelProcessor::processSubBlock (juce::AudioBuffer<float>& hostBlock)
{
    const int numInputs = std::min (hostBlock.getNumChannels(), dryBuffer.getNumChannels());

    // The non-realtime flag (or Render HQ while offline) changed without a new prepareToPlay.
    if (const int factor = wantedFactor(); factor != oversamplingFactor)
        startPath (factor);

    // After the path's start, which starts the glide at the value read here.
    glides.inputGain.aim (memos.inputGain (raw.input.get(), dsp::decibelsToGain));
    glides.inputGain.value.applyGain (hostBlock, hostBlock.getNumSamples());

    // Made only when the block runs oversampled: even empty, a buffer costs a free() when it goes.
    std::optional<juce::AudioBuffer<float>> oversampledView;
    juce::AudioBuffer<float>* workBuffer = &hostBlock;

    if (oversampledThisBlock)
    {
        juce::dsp::AudioBlock<float> hostAudio (hostBlock);
        auto upsampled = oversampler.processSamplesUp (hostAudio);

        // Only the channels that came in were up-sampled; a mono input gets a one-channel view so that
        // no stage reads the oversampler's unused second channel.
        float* channels[2] = {upsampled.getChannelPointer (0),
                              upsampled.getNumChannels() > 1 ? upsampled.getChannelPointer (1) : nullptr};
        const int viewChannels = std::min ({2, (int) upsampled.getNumChannels(), hostBlock.getNumChannels()});
        workBuffer = &oversampledView.emplace (channels, viewChannels, (int) upsampled.getNumSamples());
    }

    auto& work = *workBuffer;
    const int workLength = work.getNumSamples();
    const int dryChannels = std::min (numInputs, work.getNumChannels());

    // The input level and the dry copy in one pass over the input.
    double sumOfSquares = 0.0;

    for (int c = 0; c < dryChannels; ++c)
        sumOfSquares +=
            dsp::copyAndSumSquares (work.getReadPointer (c), dryBuffer.getWritePointer (c), workLength);

    history.inputRms = (float) std::sqrt (sumOfSquares / std::max (1, dryChannels * workLength));

    if (!std::isfinite (history.inputRms))
        history.inputRms =
            dsp::rootMeanSquareInDouble (work.getArrayOfReadPointers(), dryChannels, workLength);

    const auto order = decodeRoutingOrder (routingCodeFromRaw (raw.routingState.get()));

    // An opto stage at the end of the chain runs with the character modes, which can fold it into their loop.
    const bool optoLast = order.back() == optoStage;

    for (auto stage : order)
        if (!(optoLast && stage == optoStage))
            stageTable[(size_t) stage](*this, work);

    if (optoLast)
        processOptoAndCharacterModes (work);
    else
        processCharacterModes (work);
    processOutputSection (*this, work, dryChannels);

    if (oversampledThisBlock)
    {
        juce::dsp::AudioBlock<float> hostAudio (hostBlock);
        oversampler.processSamplesDown (hostAudio);
        // The down-sampling filter rings past a clip made at the higher rate.
        clipToLimiterCeiling (*this, hostBlock, dryChannels);
    }

    alignToReportedLatency (hostBlock);
    limitTruePeak (hostBlock, dryChannels);
    resetNonFiniteStates (hostBlock);
}

// A path that lags less than the host was told (the real-time path while Render HQ is on, or one that
// oversamples less) is held back by the difference, so that every path lines up with the track.
// Switching a path moves the output in time anyway; the few samples the line then holds from before are
// part of that one discontinuity.
void KestrelProcessor::alignToReportedLatency (juce::AudioBuffer<float>& hostBlock) noexcept
{
    // The usual case, and one that needs no latencies looked up.
    if (reportedFactor() == oversamplingFactor)
        return;

    const int delay =
        std::min (pathLatency (reportedFactor()) - pathLatency (oversamplingFactor), maxRenderHqLatency);

    if (delay <= 0)
        return;

    const int length = hostBlock.getNumSamples();
    const int channels = std::min (hostBlock.getNumChannels(), 2);

    for (int c = 0; c < channels; ++c)
    {
        float* data = hostBlock.getWritePointer (c);
        float* line = history.renderHqDelay[c];

        // line holds the last maxRenderHqLatency samples; joined with this block they form one stream.
        float stream[maxRenderHqLatency * 2];
        const int head = std::min (length, maxRenderHqLatency);
        std::copy (line, line + maxRenderHqLatency, stream);
        std::copy (data + length - head, data + length, stream + maxRenderHqLatency);

        // Output sample i is stream sample i - delay: shift the block, then fill its start from the line.
        std::copy_backward (data, data + length - std::min (delay, length), data + length);
        std::copy (line + maxRenderHqLatency - delay,
                   line + maxRenderHqLatency - delay + std::min (delay, length), data);

        std::copy (stream + head, stream + head + maxRenderHqLatency, line);
    }
}

// The true-peak mode delays the signal by its look-ahead whenever it is chosen (see updateLatency) and
// reduces it only while the limiter is on.
void KestrelProcessor::limitTruePeak (juce::AudioBuffer<float>& hostBlock, int numChannels) noexcept
{
    if (!raw.limitTruePeak.isOn())
    {
        truePeakLimiterRunning = false;
        return;
    }

    // Whatever the limiter held from when it last ran is not this signal.
    if (!truePeakLimiterRunning)
        truePeakLimiter.reset();
    truePeakLimiterRunning = true;

    const float ceiling = raw.limitOn.isOn() ? memos.ceiling (raw.limitCeil.get(), dsp::decibelsToGain)
                                             : std::numeric_limits<float>::max();
    truePeakLimiter.process (hostBlock.getArrayOfWritePointers(), std::min (numChannels, 2),
                             hostBlock.getNumSamples(), ceiling);
}

double KestrelProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool KestrelProcessor::acceptsMidi() const
{
    return false;
}
bool KestrelProcessor::producesMidi() const
{
    return false;
}
bool KestrelProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* KestrelProcessor::createEditor()
{
    return new KestrelEditor (*this);
}
bool KestrelProcessor::hasEditor() const
{
    return true;
}
