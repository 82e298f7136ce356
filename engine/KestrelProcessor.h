#pragma once

#include "engine/DisplayFeed.h"
#include "engine/DspHelpers.h"
#include "engine/EditHistory.h"
#include "engine/Oversampler.h"
#include "engine/Parameters.h"
#include "engine/Presets.h"
#include "engine/TruePeakLimiter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

class KestrelProcessor;

// A reorderable stage: processes the working buffer in place.
using StageFunction = void (*) (KestrelProcessor&, juce::AudioBuffer<float>&);

// The stage functions, indexed by StageIndex.
extern const std::array<StageFunction, stageCount> stageTable;

// The processor. Its audio state is plain public members, grouped and prefixed by stage,
// so that each stage function in its own source file can own its part of it.
class KestrelProcessor : public juce::AudioProcessor
{
public:
    KestrelProcessor();
    ~KestrelProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // Presets: a whole state, every parameter and the stage order, loaded as one change (each parameter
    // between a begin and an end of gesture, all at once). The factory's presets are the programs.
    void loadPreset (const juce::XmlElement& state, const juce::String& name);
    // A factory preset as its program, a user's from its file; fails with the file's problem.
    juce::Result loadPreset (const PresetEntry& entry);
    juce::String getPresetName() const;
    // True once a parameter has moved away from the loaded preset's value.
    bool isPresetChanged() const;
    // The current settings as a preset document, and as a user preset file of that name.
    std::unique_ptr<juce::XmlElement> createPresetState (const juce::String& name) const;
    juce::Result saveUserPreset (const juce::String& name, bool overwrite);
    // A user's preset renamed (its file and the name inside it) or deleted; the settings stay as they are.
    juce::Result renameUserPreset (const juce::String& name, const juce::String& newName);
    juce::Result deleteUserPreset (const juce::String& name);
    // True when no preset is named and the settings are those of the factory's "Default".
    bool hasDefaultSettings();

    // Settings as createPresetState writes them, put back whole with the preset's name and its mark.
    void restoreSettings (const juce::XmlElement& state);

    // A/B compare: two settings to switch between. The inactive one is kept with the saved state.
    void switchCompareSlot();
    bool isCompareSlotB() const;
    // The inactive slot's settings (none before the first switch), for undo to put back as they were.
    std::unique_ptr<juce::XmlElement> copyOtherCompareSlot() const;
    void setOtherCompareSlot (std::unique_ptr<juce::XmlElement> settings);

    // The editor's size as the user chose it, a scale of its layout. Not a parameter: it is saved
    // beside them as an attribute of the state's root, which a version without it ignores, and only
    // when it is not 1, so a state at the standard size reads exactly as before.
    static constexpr float minEditorScale = 0.75f;
    static constexpr float maxEditorScale = 2.0f;
    static float limitEditorScale (float scale) noexcept;
    std::atomic<float> editorScale{1.0f};

    // Character modes (Glue, Smear, Push) and the closing DC blocker, after the stage chain.
    void processCharacterModes (juce::AudioBuffer<float>& workBuffer);
    // The opto stage, then the character modes: the same as the two in turn, in one loop where it can.
    void processOptoAndCharacterModes (juce::AudioBuffer<float>& workBuffer);
    void prepareCharacterModes();

    //==============================================================================
    juce::AudioProcessorValueTreeState parameters;

    using RawParameter = ::RawParameter;
    using RawParameters = ::RawParameters;
    const RawParameters raw;

    // The user's undo and redo; kept here so that it outlives the editor's window.
    EditHistory editHistory{*this};

    // Display feed, read by the editor's timer.
    std::atomic<float> fetGainReductionDb{0.0f};
    std::atomic<float> optoGainReductionDb{0.0f};
    DisplayRing satScopeRing{};
    std::atomic<int> satScopeWriteIndex{0};
    std::atomic<int> satScopeBlockCounter{0};
    DisplayRing preWidthRingL{}, preWidthRingR{};
    std::atomic<int> preWidthRingWriteIndex{0};
    DisplayRing postWidthRingL{}, postWidthRingR{};
    std::atomic<int> postWidthRingWriteIndex{0};
    // Levels as the host hands the block over and as it gets it back.
    PeakFeed inputPeaks, outputPeaks;

    // The rings cost a store a sample each and room in the cache, for nobody while no editor is open. The
    // plug-in formats have them written only while one is (a DisplayFeedSubscription lives); a processor
    // made directly, as the renderer and the tests make it, writes them always. The gain reductions, a
    // store a block, are published either way.
    void feedDisplayOnlyToEditors() noexcept { displayFeedOnlyToEditors.store (true); }
    bool displayRingsWanted() const noexcept
    {
        return displayOpenEditors.load (std::memory_order_relaxed) > 0 ||
               !displayFeedOnlyToEditors.load (std::memory_order_relaxed);
    }
    std::atomic<bool> displayFeedOnlyToEditors{false};
    std::atomic<int> displayOpenEditors{0};

    // Rates and coefficients, worked out in prepareToPlay.
    float satDcCoeff = 0.995f;
    double optoRate = 44100.0;
    float optoRateRatio = 1.0f;
    float smearCoeff[2]{};
    float pushAttackCoeff[2]{};
    float pushReleaseCoeff[2]{};
    float outDcCoeff = 0.995f;

    // Bypass crossfades, one per stage, indexed by StageIndex: 0 = input, 1 = processed.
    std::array<juce::SmoothedValue<float>, stageCount> wetRamps{1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

    juce::AudioBuffer<float> dryBuffer;

    // Render HQ's latency in host samples, and room for it in the real-time path's delay.
    static constexpr int maxRenderHqLatency = 16;
    int renderHqLatency() const noexcept;
    // The latency of the path that oversamples by this factor (1, 2, 4 or 8), in host samples.
    int pathLatency (int factor) const noexcept;
    static int stagesFor (int factor) noexcept;
    static constexpr int maxOversamplingFactor = 8;

    // Character modes, channels 0 and 1.
    struct GlueChannel
    {
        dsp::Biquad preEmphasis, deEmphasis, bump;
    };

    // What the sample loops carry from sample to sample and block to block: floats only, and each default
    // value is the value it rests at. The non-finite guard walks this struct float by float, so a state
    // added here is guarded with no further code. (The Glue biquads bring their coefficients along; those
    // are finite by construction, so the guard never changes them.)
    struct AudioHistory
    {
        // Saturation: the DC blocker of channels 0 and 1.
        float satDcX[2]{};
        float satDcY[2]{};

        // Compressors: envelopes, the opto's charge, and the sidechain high-passes.
        float fetEnvelopeDb = 0.0f;
        float fetScPrevIn = 0.0f, fetScPrevOut = 0.0f;
        float optoEnvelopeDb = 0.0f;
        float optoCharge = 0.0f;
        float optoScPrevIn = 0.0f, optoScPrevOut = 0.0f;

        // Width stages: the side high-passes.
        float preWidthSidePrev = 0.0f, preWidthSideHp = 0.0f;
        float postWidthSidePrev = 0.0f, postWidthSideHp = 0.0f;

        // Character modes, channels 0 and 1.
        GlueChannel glueState[2]{};
        float smearLowpass[2]{};
        float smearFeedback[2]{};
        float pushEnvelope[2]{};
        float outDcX[2]{};
        float outDcY[2]{};

        // Output section.
        float volumeMatchGain = 1.0f;
        float volumeMatchBlend = 0.0f;
        float inputRms = 0.0f;

        // The last output samples of a path that lags less than the reported latency, held back by the
        // difference (the real-time path while Render HQ is on, say).
        float renderHqDelay[2][maxRenderHqLatency]{};
    };
    AudioHistory history;

    dsp::HalfBandOversampler oversampler;
    double processingRate = 44100.0;
    bool oversampledThisBlock = false;
    int oversamplingFactor = 1; // of the path the blocks run on: 1, 2, 4 or 8

    // The limiter's true-peak mode, at the host rate after everything else.
    dsp::TruePeakLimiter truePeakLimiter;
    bool truePeakLimiterRunning = false;

    // Every continuous parameter, in the unit its stage works in, gliding to the value read at each block.
    // A stage none of whose glides moves runs its steady kernels, on exactly the values read.
    struct ParameterGlides
    {
        dsp::GainGlide inputGain; // at the host rate, ahead of any up-sampling
        dsp::LinearGlide satDrive;
        dsp::GainGlide fetInputGain, fetOutputGain;
        dsp::LinearGlide fetScHpfHz;
        dsp::LinearGlide optoThresholdDb, optoMakeUpDb, optoScHpfHz;
        dsp::LinearGlide preWidthScale, preWidthHpfHz, postWidthScale, postWidthHpfHz;
        dsp::LinearGlide glue, smear, push;
        dsp::LinearGlide wet;
        dsp::GainGlide outputGain, ceiling;
        // The highest ceiling the output section clipped at in the last block, for the clip after the
        // down-sampling filter.
        float blockCeiling = 1.0f;
    };
    ParameterGlides glides;

    // Per-block coefficients from parameters, kept until the parameter moves.
    struct CoefficientMemos
    {
        dsp::Memo inputGain, satNormaliser, fetInputGain, fetOutputGain, fetAttack, fetRelease, optoAttack,
            outputGain, ceiling, volumeMatchGain, volumeMatchSwitch;
    };
    CoefficientMemos memos;

    // Largest host block prepareToPlay sized the buffers for; longer blocks run in pieces.
    int preparedBlockSize = 0;
    double hostSampleRate = 44100.0;

private:
    using ParameterValues = std::array<float, parameterCount>;
    void applyParameters (const juce::XmlElement& state);
    void snapParametersToSteps();
    void setPresetReference (const juce::String& name, std::optional<ParameterValues> values);
    std::optional<ParameterValues> referenceValuesFor (const juce::String& name);
    ParameterValues currentParameterValues() const;

    // Presets and A/B, on the message thread or the host's program calls; never touched by the audio.
    juce::CriticalSection presetLock;
    juce::String presetName;
    std::optional<ParameterValues> presetValues;
    std::unique_ptr<juce::XmlElement> otherCompareSlot;
    bool compareSlotB = false;
    int currentProgram = 0;

    // Starts the path a block must run on from nothing, as prepareToPlay does: rate, coefficients, every
    // filter and envelope, the oversampler's filters, each bypass crossfade at its switch. Allocates
    // nothing, so a block whose path differs from the prepared one (a host that turns offline for a
    // bounce without preparing again) can call it on the audio thread.
    void startPath (int factor) noexcept;
    void updateLatency();
    void alignToReportedLatency (juce::AudioBuffer<float>& hostBlock) noexcept;
    void limitTruePeak (juce::AudioBuffer<float>& hostBlock, int numChannels) noexcept;
    void processSubBlock (juce::AudioBuffer<float>& hostBlock);
    void resetNonFiniteStates (const juce::AudioBuffer<float>& hostBlock) noexcept;
    // The factor a block runs at: Render HQ's while offline, else the live choice's.
    int wantedFactor() const;
    int liveFactor() const noexcept;
    // The factor whose path lags most, so that every path lines up with it.
    int reportedFactor() const noexcept;

    // Reports the latency when a setting that moves it changes, on the thread that changed it.
    struct LatencyFollower : juce::AudioProcessorValueTreeState::Listener
    {
        KestrelProcessor& processor;
        explicit LatencyFollower (KestrelProcessor& p)
            : processor (p)
        {
        }
        void parameterChanged (const juce::String&, float) override { processor.updateLatency(); }
    };
    LatencyFollower latencyFollower{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestrelProcessor)
};
