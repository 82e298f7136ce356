#include "engine/KestrelProcessor.h"

#include "editor/KestrelEditor.h"
#include "engine/FetStage.h"
#include "engine/OptoStage.h"
#include "engine/OutputSection.h"
#include "engine/SaturationStage.h"
#include "engine/WidthStage.h"

const std::array<StageFunction, stageCount> stageTable{
    processSaturationStage, processFetStage, processOptoStage, processPreWidthStage, processPostWidthStage};

namespace
{
float rootMeanSquare (const juce::AudioBuffer<float>& buffer, int numChannels)
{
    const int length = buffer.getNumSamples();
    double sum = 0.0;

    for (int c = 0; c < numChannels; ++c)
        sum += dsp::sumOfSquares (buffer.getReadPointer (c), length);

    return (float) std::sqrt (sum / std::max (1, numChannels * length));
}
} // namespace

KestrelProcessor::KestrelProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "Parameters", createParameterLayout())
    , raw (lookUpRawParameters (parameters))
{
}

KestrelProcessor::~KestrelProcessor() = default;

const juce::String KestrelProcessor::getName() const
{
    return "Tallowbright";
}

bool KestrelProcessor::wantsOversampling() const
{
    return isNonRealtime() && raw.osRender.isOn();
}

void KestrelProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    samplesPerBlock = std::max (1, samplesPerBlock);
    preparedBlockSize = samplesPerBlock;

    oversampler.initProcessing ((size_t) samplesPerBlock);

    oversampledThisBlock = wantsOversampling();
    processingRate = oversampledThisBlock ? sampleRate * 4.0 : sampleRate;
    setLatencySamples (oversampledThisBlock ? (int) oversampler.getLatencyInSamples() : 0);

    const auto rate = (float) processingRate;

    satDcCoeff = dsp::highPassPole (dsp::dcBlockerCutoffHz, rate);
    std::fill (std::begin (history.satDcX), std::end (history.satDcX), 0.0f);
    std::fill (std::begin (history.satDcY), std::end (history.satDcY), 0.0f);

    history.fetEnvelopeDb = 0.0f;
    history.optoEnvelopeDb = 0.0f;
    optoRate = processingRate;
    optoRateRatio = (float) (44100.0 / processingRate);
    history.optoCharge = 0.0f;
    history.optoScPrevIn = history.optoScPrevOut = 0.0f;

    for (auto& ramp : wetRamps)
        ramp.reset (processingRate, 0.02);

    dryBuffer.setSize (getTotalNumInputChannels(), samplesPerBlock * 4);
    dryBuffer.clear();

    prepareCharacterModes();

    history.volumeMatchGain = 1.0f;
    history.volumeMatchBlend = 0.0f;
    history.inputRms = 0.0f;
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

    for (int start = 0; start < numSamples; start += preparedBlockSize)
    {
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), numChannels, start,
                                        std::min (preparedBlockSize, numSamples - start));
        processSubBlock (piece);
    }
}

void KestrelProcessor::processSubBlock (juce::AudioBuffer<float>& hostBlock)
{
    const int numInputs = std::min (hostBlock.getNumChannels(), dryBuffer.getNumChannels());

    hostBlock.applyGain (memos.inputGain (raw.input.get(), dsp::decibelsToGain));

    oversampledThisBlock = wantsOversampling();

    juce::AudioBuffer<float> oversampledView;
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
        oversampledView.setDataToReferTo (channels, viewChannels, (int) upsampled.getNumSamples());
        workBuffer = &oversampledView;
    }

    auto& work = *workBuffer;
    const int workLength = work.getNumSamples();
    const int dryChannels = std::min (numInputs, work.getNumChannels());

    history.inputRms = rootMeanSquare (work, dryChannels);

    for (int c = 0; c < dryChannels; ++c)
        dryBuffer.copyFrom (c, 0, work, c, 0, workLength);

    const auto order = decodeRoutingOrder (routingCodeFromRaw (raw.routingState.get()));

    for (auto stage : order)
        stageTable[(size_t) stage](*this, work);

    processCharacterModes (work);
    processOutputSection (*this, work, dryChannels);

    if (oversampledThisBlock)
    {
        juce::dsp::AudioBlock<float> hostAudio (hostBlock);
        oversampler.processSamplesDown (hostAudio);
    }

    resetNonFiniteStates (hostBlock);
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

int KestrelProcessor::getNumPrograms()
{
    return 1;
}
int KestrelProcessor::getCurrentProgram()
{
    return 0;
}
void KestrelProcessor::setCurrentProgram (int) {}
const juce::String KestrelProcessor::getProgramName (int)
{
    return "Default";
}
void KestrelProcessor::changeProgramName (int, const juce::String&) {}
