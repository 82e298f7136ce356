/*
 * Computes the expected sound of the processor one sample at a time, in plain scalar code. A Chain
 * is built for one rate, largest block and channel count, then process() is called block after
 * block, with filters, envelopes, glides and crossfades carrying over between calls. Audio takes
 * the input gain, optional up-sampling, a dry copy, five stages in the order of the routing code,
 * the character modes and the output section, and is then down-sampled if needed. Settings moves
 * parameter values to and from the processor through one table. Functions supplies the maths used
 * on the signal, so that its rounding can be varied.
 */
#include "tests/support/ReferenceChain.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace reference
{
namespace
{
constexpr float pi = 3.14159265f;
constexpr float twoPi = 2.0f * pi;

// 10^(dB / 20), for the parameters in decibels.
float gainOf (float db)
{
    return std::pow (10.0f, db / 20.0f);
}

bool isOn (float raw)
{
    return raw > 0.5f;
}

// The stage order of a routing code 0..119: its digits in the factorial number system pick, in turn, one of
// the stages not yet placed, in index order.
std::array<int, stageCount> stageOrder (float routingState)
{
    // The clamp protects the indexing below: a code of 120 would make the first pick 5, past the
    // end of the five stages.
    int code = std::clamp ((int) std::lround (routingState), 0, 119);
    std::vector<int> left{0, 1, 2, 3, 4};
    std::array<int, stageCount> order{};
    int weight = 24; // 4!

    // Code 33 gives picks 1, 1, 1, 1, 0 and so the order 1, 2, 3, 4, 0. Code 0 leaves the stages
    // in index order and 119 reverses them.
    for (int k = 0; k < stageCount; ++k)
    {
        const int pick = code / weight;
        code %= weight;
        order[(size_t) k] = left[(size_t) pick];
        left.erase (left.begin() + pick);
        // The weight runs 24, 6, 2, 1, 1. The lower bound of 1 avoids a division by zero in the
        // last pass, where stageCount - 1 - k is 0.
        weight /= std::max (1, stageCount - 1 - k);
    }

    return order;
}

// Points a crossfade at its switch. False once a bypassed stage has faded out: it then does nothing.
bool stillAudible (Crossfade& crossfade, bool bypassed)
{
    crossfade.setTargetValue (bypassed ? 0.0f : 1.0f);
    // A stage that has just been bypassed keeps running until its crossfade is below 0.001, so
    // that it fades out instead of stopping with a click.
    return !(bypassed && crossfade.getCurrentValue() < 0.001f);
}

// The character modes' shaper, which maps +-1 to +-1.
float shape (const Functions& f, float v)
{
    // The second factor is about 1.105 and uses the standard tanh, so a variation in f affects the
    // signal but not the normalisation.
    return f.tanh (1.5f * v) * (1.0f / std::tanh (1.5f));
}
} // namespace

// Both readFrom() and writeTo() walk this table, so a setting missing here is neither read nor
// written. SC_HPF and SC_LISTEN, without a stage in their names, belong to the opto stage.
// Switches and choices are held as raw floats too.
const std::array<SettingField, 34> settingFields{{
    {"INPUT", &Settings::input},
    {"DRIVE", &Settings::drive},
    {"SAT_TYPE", &Settings::satType},
    {"SAT_BYPASS", &Settings::satBypass},
    {"FET_INPUT", &Settings::fetInput},
    {"FET_OUTPUT", &Settings::fetOutput},
    {"FET_ATTACK", &Settings::fetAttack},
    {"FET_RELEASE", &Settings::fetRelease},
    {"FET_RATIO", &Settings::fetRatio},
    {"FET_SC_HPF", &Settings::fetScHpf},
    {"FET_SC_LISTEN", &Settings::fetScListen},
    {"FET_BYPASS", &Settings::fetBypass},
    {"OPTO_PEAK", &Settings::optoPeak},
    {"OPTO_GAIN", &Settings::optoGain},
    {"SC_HPF", &Settings::scHpf},
    {"SC_LISTEN", &Settings::scListen},
    {"OPTO_BYPASS", &Settings::optoBypass},
    {"WIDTH", &Settings::width},
    {"PRE_WIDTH_HPF", &Settings::preWidthHpf},
    {"PRE_WIDTH_SC_LISTEN", &Settings::preWidthScListen},
    {"PRE_WIDTH_BYPASS", &Settings::preWidthBypass},
    {"FINAL_WIDTH", &Settings::finalWidth},
    {"POST_WIDTH_HPF", &Settings::postWidthHpf},
    {"POST_WIDTH_SC_LISTEN", &Settings::postWidthScListen},
    {"POST_WIDTH_BYPASS", &Settings::postWidthBypass},
    {"ZEL_GLUE", &Settings::zelGlue},
    {"ZEL_SMEAR", &Settings::zelSmear},
    {"ZEL_PUSH", &Settings::zelPush},
    {"MIX", &Settings::mix},
    {"OUTPUT", &Settings::output},
    {"VOL_MATCH", &Settings::volMatch},
    {"LIMIT_ON", &Settings::limitOn},
    {"LIMIT_CEIL", &Settings::limitCeil},
    {"ROUTING_STATE", &Settings::routingState},
}};

Settings Settings::readFrom (KestrelProcessor& processor)
{
    Settings s;

    // The pointer returned for an id is dereferenced unchecked, so the ids in the table must all
    // exist in the processor.
    for (const auto& field : settingFields)
        s.*field.value = processor.parameters.getRawParameterValue (field.id)->load();

    return s;
}

void Settings::writeTo (KestrelProcessor& processor) const
{
    for (const auto& field : settingFields)
    {
        auto* parameter = processor.parameters.getParameter (field.id);
        // The host-facing setter takes a value from 0 to 1, whereas Settings holds raw units such
        // as decibels or hertz, hence the conversion.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (this->*field.value));
    }
}

float Functions::round (float v) const noexcept
{
    if (rounding == Rounding::exact)
        return v;

    // Moves the value one representable float away from zero, the smallest change a different
    // rounding could make. Zero itself, of either sign, moves to the smallest positive float.
    return std::nextafter (v, v >= 0.0f ? std::numeric_limits<float>::infinity()
                                        : -std::numeric_limits<float>::infinity());
}

float highPassPole (float cutoffHz, float rate) noexcept
{
    // At 48 kHz a 5 Hz cutoff gives about 0.99935. Above rate / (2 pi), about 7.6 kHz at that
    // rate, the formula would go negative, so the pole stays at 0.
    return std::max (0.0f, 1.0f - twoPi * cutoffHz / rate);
}

Chain::Chain (double hostSampleRate, int maxBlockSize, int numChannels, bool renderHq, const Settings& first,
              Functions functions)
    : f (functions)
    , hostRate (hostSampleRate)
    , rate ((float) (hostSampleRate * (renderHq ? 4 : 1)))
    , numInputs (numChannels)
{
    if (renderHq)
    {
        // The second 2 is an exponent: two doublings make the factor of 4 that rate assumes. The
        // oversampler has two channels even when the chain has one.
        oversampling = std::make_unique<juce::dsp::Oversampling<float>> (
            2, 2, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
        oversampling->initProcessing ((size_t) maxBlockSize);
        oversampling->reset();
    }

    // Sized for the up-sampled length in both modes, so a host block must not exceed maxBlockSize.
    dry.setSize (numChannels, maxBlockSize * 4);

    // The order here must follow the stage indices, because the stages look up their crossfades by
    // index.
    const std::array<float, stageCount> bypassSwitches{first.satBypass, first.fetBypass, first.optoBypass,
                                                       first.preWidthBypass, first.postWidthBypass};

    for (size_t i = 0; i < crossfades.size(); ++i)
    {
        crossfades[i].reset (rate, 0.02);
        // Starting at the end position means the first block has no fade: a stage bypassed from
        // the outset is silent at once, and an active one is fully in.
        crossfades[i].setCurrentAndTargetValue (isOn (bypassSwitches[i]) ? 0.0f : 1.0f);
    }

    // This glide steps once per host sample, as the input gain comes before up-sampling. The
    // glides below step at the working rate.
    inputGain.restart (hostRate);

    for (auto* glide : {&satDrive, &fetScHpf, &optoThresholdDb, &optoMakeUpDb, &optoScHpf, &preWidth.scale,
                        &preWidth.cutoff, &postWidth.scale, &postWidth.cutoff, &glue, &smear, &push, &wet})
        glide->restart (rate);

    for (auto* glide : {&fetInputGain, &fetOutputGain, &outputGain, &ceiling})
        glide->restart (rate);

    // Glue: a +12 dB high shelf at 4 kHz ahead of the shaper, its exact inverse after it, a +3 dB bump at
    // 50 Hz (cookbook formulas; the angles stop at 0.9 pi, below the Nyquist frequency).
    const float shelfW0 = std::min (0.9f * pi, twoPi * 4000.0f / rate);
    const float c = std::cos (shelfW0);
    // The cookbook's alpha is sin(w0) / (2Q), so dividing by 1.414 means a Q of about 0.707.
    const float alpha = std::sin (shelfW0) / 1.414f;
    // The cookbook's amplitude is 10^(dB / 40), so 3 dB gives 10^0.075, about 1.19. The sine taken
    // as alpha below amounts to a Q of 0.5.
    const float bumpA = std::pow (10.0f, 0.075f);
    const float bumpW0 = std::min (0.9f * pi, twoPi * 50.0f / rate);
    const float bumpC = std::cos (bumpW0);
    const float bumpS = std::sin (bumpW0);

    for (auto& m : modes)
    {
        // The shelf's amplitude 10^(12 / 40) is taken as exactly 2, which turns A + 1 and A - 1
        // into the 3 and 1 seen here. Coefficients are stored as b0, b1, b2, a1, a2, all divided
        // by a0.
        const float beta = 2.0f * std::sqrt (2.0f) * alpha;
        const float n = 3.0f - c + beta;
        m.preEmphasis = {2.0f * (3.0f + c + beta) / n, -4.0f * (1.0f + 3.0f * c) / n,
                         2.0f * (3.0f + c - beta) / n, 2.0f * (1.0f - 3.0f * c) / n, (3.0f - c - beta) / n};

        // The same shelf with an amplitude of 0.5, so A + 1 is 1.5 and A - 1 is -0.5. Changing one
        // shelf without the other would stop them cancelling.
        const float betaDown = 2.0f * std::sqrt (0.5f) * alpha;
        const float nDown = 1.5f + 0.5f * c + betaDown;
        m.deEmphasis = {0.5f * (1.5f - 0.5f * c + betaDown) / nDown, -(1.5f * c - 0.5f) / nDown,
                        0.5f * (1.5f - 0.5f * c - betaDown) / nDown, 2.0f * (-0.5f - 1.5f * c) / nDown,
                        (1.5f + 0.5f * c - betaDown) / nDown};

        const float nBump = 1.0f + bumpS / bumpA;
        m.bump = {(1.0f + bumpS * bumpA) / nBump, -2.0f * bumpC / nBump, (1.0f - bumpS * bumpA) / nBump,
                  -2.0f * bumpC / nBump, (1.0f - bumpS / bumpA) / nBump};
    }

    // One-pole coefficients: the weight kept from the previous value at each sample. Smear's
    // low-pass sits at 1 kHz, and Push's follower rises with a 2 ms time constant and falls with
    // 50 ms.
    smearCoeff = std::exp (-twoPi * 1000.0f / rate);
    pushAttack = std::exp (-1.0f / (rate * 0.002f));
    pushRelease = std::exp (-1.0f / (rate * 0.05f));
}

Chain::~Chain() = default;

void Chain::process (juce::AudioBuffer<float>& block, const Settings& s)
{
    // Channels beyond the inputs still get the gains and the stages, but have no dry copy, no
    // share in the level measurement and no ceiling clip.
    const int inputs = std::min (block.getNumChannels(), numInputs);

    // Input gain at the host rate, ahead of any up-sampling.
    inputGain.aim (gainOf (s.input));

    for (int i = 0; i < block.getNumSamples(); ++i)
    {
        const float g = inputGain.next();

        for (int c = 0; c < block.getNumChannels(); ++c)
            block.setSample (c, i, block.getSample (c, i) * g);
    }

    // Declared outside the branch because workBuffer points into it for the rest of the call.
    std::optional<juce::AudioBuffer<float>> upsampledView;
    juce::AudioBuffer<float>* workBuffer = &block;

    if (oversampling != nullptr)
    {
        auto up = oversampling->processSamplesUp (juce::dsp::AudioBlock<float> (block));
        float* channels[2] = {up.getChannelPointer (0),
                              up.getNumChannels() > 1 ? up.getChannelPointer (1) : nullptr};
        const int viewChannels = std::min ({2, (int) up.getNumChannels(), block.getNumChannels()});
        // The view refers to the oversampler's own memory, so what the stages write here is what
        // processSamplesDown() reads later. A mono block gets a one-channel view.
        workBuffer = &upsampledView.emplace (channels, viewChannels, (int) up.getNumSamples());
    }

    auto& work = *workBuffer;
    const int length = work.getNumSamples();
    const int dryChannels = std::min (inputs, work.getNumChannels());

    // The input level and the dry copy, after the input gain.
    double sumOfSquares = 0.0;

    for (int c = 0; c < dryChannels; ++c)
        for (int i = 0; i < length; ++i)
        {
            const float x = work.getSample (c, i);
            sumOfSquares += (double) x * x;
            dry.setSample (c, i, x);
        }

    // The lower bound of 1 keeps an empty block from dividing by zero; its level is then 0.
    inputRms = (float) std::sqrt (sumOfSquares / std::max (1, dryChannels * length));

    // The order is worked out anew for every block, so a changed routing code takes effect at the
    // next block boundary, without a crossfade between orders.
    for (const int stage : stageOrder (s.routingState))
    {
        if (stage == saturationStage)
            saturation (work, s);
        else if (stage == fetStage)
            fet (work, s);
        else if (stage == optoStage)
            opto (work, s);
        else if (stage == preWidthStage)
            width (preWidth, work, s.width, s.preWidthHpf, isOn (s.preWidthScListen),
                   isOn (s.preWidthBypass));
        else
            width (postWidth, work, s.finalWidth, s.postWidthHpf, isOn (s.postWidthScListen),
                   isOn (s.postWidthBypass));
    }

    characterModes (work, s);

    // Must follow the character modes, since the dry/wet blend and the volume match work on the
    // finished wet signal.
    const float highestCeiling = outputSection (work, dryChannels, s);

    if (oversampling != nullptr)
    {
        juce::dsp::AudioBlock<float> hostAudio (block);
        oversampling->processSamplesDown (hostAudio);

        if (isOn (s.limitOn))
        {
            // The down-sampling filter rings past the clip made at the higher rate.
            for (int c = 0; c < dryChannels; ++c)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (c, i,
                                     std::clamp (block.getSample (c, i), -highestCeiling, highestCeiling));
        }
    }
}

// A tanh shaper normalised so that full scale stays full scale, with an "Even" bend ahead of it; a 5 Hz
// DC blocker after it on channels 0 and 1.
void Chain::saturation (juce::AudioBuffer<float>& work, const Settings& s)
{
    auto& crossfade = crossfades[saturationStage];
    // Drive 0 gives a factor of 1 and drive 100 a factor of 5.
    const float driveRead = 1.0f + 4.0f * s.drive / 100.0f;

    if (!stillAudible (crossfade, isOn (s.satBypass)))
    {
        // While bypassed, the drive follows its setting directly, so the stage does not come back
        // gliding from an old value.
        satDrive.jumpTo (driveRead);
        return;
    }

    satDrive.aim (driveRead);
    const bool odd = isOn (s.satType);
    const float dcPole = highPassPole (5.0f, rate);

    for (int i = 0; i < work.getNumSamples(); ++i)
    {
        // One step of the crossfade and the drive a sample, shared by every channel.
        const float w = crossfade.getNextValue();
        const float d = satDrive.next();
        const float k = 1.0f / std::max (0.001f, std::tanh (d));

        for (int c = 0; c < work.getNumChannels(); ++c)
        {
            const float x = work.getSample (c, i);
            float u = d * x;

            // The square makes the curve lopsided: a u of 1 becomes 1.2 and a u of -1 becomes
            // -0.8. The resulting offset is why the DC blocker follows.
            if (!odd)
                u = u + 0.2f * u * u;

            float y = f.tanh (u) * k;

            if (c < 2)
                y = satDc[c].process (y, dcPole);

            work.setSample (c, i, (1.0f - w) * x + w * y);
        }
    }
}

// Hard knee at -20 dB, driven by an input gain; the detector is the high-passed, linked peak.
void Chain::fet (juce::AudioBuffer<float>& work, const Settings& s)
{
    auto& crossfade = crossfades[fetStage];

    if (!stillAudible (crossfade, isOn (s.fetBypass)))
    {
        // The glides keep up with the settings while the stage is out. Just the meter is cleared;
        // the envelope and the sidechain filter keep their last state.
        fetInputGain.jumpTo (gainOf (s.fetInput));
        fetOutputGain.jumpTo (gainOf (s.fetOutput));
        fetScHpf.jumpTo (s.fetScHpf);
        fetMeter = 0.0f;
        return;
    }

    fetInputGain.aim (gainOf (s.fetInput));
    fetOutputGain.aim (gainOf (s.fetOutput));
    fetScHpf.aim (s.fetScHpf);

    // Higher settings are faster: from 1 to 7 the attack goes from 0.8 ms to 0.02 ms, and the
    // release on the next line from 1.1 s to 0.05 s.
    const float attackSeconds = 0.0008f - (s.fetAttack - 1.0f) * 0.00078f / 6.0f;
    const float releaseSeconds = 1.1f - (s.fetRelease - 1.0f) * 1.05f / 6.0f;
    const float attack = std::exp (-1.0f / (attackSeconds * rate));
    const float release = std::exp (-1.0f / (releaseSeconds * rate));
    constexpr float ratios[5] = {4.0f, 8.0f, 12.0f, 20.0f, 100.0f};
    const float ratio = ratios[std::clamp ((int) s.fetRatio, 0, 4)];
    const bool listen = isOn (s.fetScListen);

    for (int i = 0; i < work.getNumSamples(); ++i)
    {
        // The glides advance before the listen branch, so they keep moving while the sidechain is
        // being heard.
        const float gIn = fetInputGain.next();
        const float gOut = fetOutputGain.next();
        const float pole = highPassPole (fetScHpf.next(), rate);

        float peak = 0.0f;

        for (int c = 0; c < work.getNumChannels(); ++c)
            peak = std::max (peak, std::abs (gIn * work.getSample (c, i)));

        const float h = fetSidechain.process (peak, pole);

        // Listening: the detector itself; the envelope and the crossfade hold still.
        if (listen)
        {
            for (int c = 0; c < work.getNumChannels(); ++c)
                work.setSample (c, i, h);
            continue;
        }

        // 8.685889 is 20 / ln 10. The high-passed peak can be negative, hence the absolute value,
        // and the floor of 0.000001 limits silence to -120 dB instead of the logarithm of 0.
        const float levelDb = 8.685889f * f.log (std::max (0.000001f, std::abs (h)));
        // The gain change wanted, in dB and never above 0 for these ratios. At 4:1 a level of -8
        // dB is 12 dB over, should come out at -17 dB, and so needs -9 dB.
        const float targetDb = levelDb > -20.0f ? (levelDb + 20.0f) / ratio - 20.0f - levelDb : 0.0f;
        // The envelope is a negative gain, so moving down to the target means more compression and
        // uses the attack.
        const float a = fetEnvelopeDb > targetDb ? attack : release;
        fetEnvelopeDb = (1.0f - a) * targetDb + a * fetEnvelopeDb;
        const float g = f.exp (fetEnvelopeDb * 0.115129255f);
        const float w = crossfade.getNextValue();

        for (int c = 0; c < work.getNumChannels(); ++c)
        {
            const float x = work.getSample (c, i);
            // Both the input and output gains belong to the wet side, so a bypass fades them out
            // along with the compression.
            work.setSample (c, i, x * gIn * g * gOut * w + (1.0f - w) * x);
        }
    }
    fetMeter = fetEnvelopeDb;
}

// 3:1 below a threshold the peak reduction lowers; the release slows with a charge built up while
// compressing.
void Chain::opto (juce::AudioBuffer<float>& work, const Settings& s)
{
    auto& crossfade = crossfades[optoStage];
    // Peak reduction 0 puts the threshold at 0 dB, and 100 puts it at -40 dB.
    const float thresholdRead = 0.0f - s.optoPeak * 40.0f / 100.0f;

    if (!stillAudible (crossfade, isOn (s.optoBypass)))
    {
        optoThresholdDb.jumpTo (thresholdRead);
        optoMakeUpDb.jumpTo (s.optoGain);
        optoScHpf.jumpTo (s.scHpf);
        optoMeter = 0.0f;
        return;
    }

    optoThresholdDb.aim (thresholdRead);
    optoMakeUpDb.aim (s.optoGain);
    optoScHpf.aim (s.scHpf);

    // The charge's rates are per sample at 44.1 kHz.
    const float rateRatio = (float) (44100.0 / (double) rate);
    const bool listen = isOn (s.scListen);

    for (int i = 0; i < work.getNumSamples(); ++i)
    {
        const float thresholdDb = optoThresholdDb.next();
        const float makeUpDb = optoMakeUpDb.next();
        const float pole = highPassPole (optoScHpf.next(), rate);

        float peak = 0.0f;

        for (int c = 0; c < work.getNumChannels(); ++c)
            peak = std::max (peak, std::abs (work.getSample (c, i)));

        const float h = optoSidechain.process (peak, pole);

        if (listen)
        {
            for (int c = 0; c < work.getNumChannels(); ++c)
                work.setSample (c, i, h);
            continue;
        }

        const float levelDb = 8.685889f * f.log (std::max (0.000001f, std::abs (h)));
        // With a threshold of -20 dB, a level of -8 dB is 12 dB over; a third of that is kept,
        // which makes the target -8 dB.
        const float targetDb =
            levelDb > thresholdDb ? (levelDb - thresholdDb) / 3.0f + thresholdDb - levelDb : 0.0f;
        const bool attacking = optoEnvelopeDb > targetDb;

        // At a target of -20 dB the charge grows by 0.002 per sample at 44.1 kHz and is full after
        // about 500. Otherwise it decays in proportion to what is left, by 0.05 percent a sample.
        if (attacking)
            optoCharge += rateRatio * 0.002f * std::abs (targetDb) / 20.0f;
        else
            optoCharge += rateRatio * 0.0005f * -optoCharge;

        optoCharge = std::clamp (optoCharge, 0.0f, 1.0f);

        // The attack is fixed at 10 ms. The release runs from 60 ms with no charge to 2060 ms at
        // full charge, so its coefficient has to be worked out per sample.
        const float timeMs = attacking ? 10.0f : optoCharge * 2000.0f + 60.0f;
        const float coeff = f.exp (-1.0f / (rate * timeMs / 1000.0f));
        optoEnvelopeDb = coeff * (optoEnvelopeDb - targetDb) + targetDb;
        // The make-up gain is added in decibels, so one exponential covers both it and the
        // compression.
        const float g = f.exp ((optoEnvelopeDb + makeUpDb) * 0.115129255f);
        const float w = crossfade.getNextValue();

        for (int c = 0; c < work.getNumChannels(); ++c)
        {
            const float x = work.getSample (c, i);
            work.setSample (c, i, x * g * w + x * (1.0f - w));
        }
    }
    optoMeter = optoEnvelopeDb;
}

// Mid/side: the side above the cutoff scaled by the width, the side below it as it was. Channels 0 and 1.
void Chain::width (Width& stage, juce::AudioBuffer<float>& work, float widthPercent, float cutoffHz,
                   bool listen, bool bypassed)
{
    if (work.getNumChannels() < 2)
        return;

    auto& crossfade = crossfades[(size_t) stage.index];
    // There is no early return for a bypassed stage here: its filter and glides keep running, and
    // listening still works.
    crossfade.setTargetValue (bypassed ? 0.0f : 1.0f);
    // A width of -100 removes the side above the cutoff, 0 leaves it as it was and 100 doubles it.
    stage.scale.aim (widthPercent / 100.0f + 1.0f);
    stage.cutoff.aim (cutoffHz);

    for (int i = 0; i < work.getNumSamples(); ++i)
    {
        const float k = stage.scale.next();
        const float pole = highPassPole (stage.cutoff.next(), rate);
        const float l = work.getSample (0, i);
        const float r = work.getSample (1, i);
        const float side = (l - r) * 0.5f;
        const float h = stage.side.process (side, pole);

        // Listening, bypassed or not: the high-passed side on both channels; the crossfade holds still.
        if (listen)
        {
            work.setSample (0, i, h);
            work.setSample (1, i, h);
            continue;
        }

        const float mid = (l + r) * 0.5f;
        // At k = 1 this is the original side again, and mid plus or minus side then restores left
        // and right.
        const float newSide = (side - h) + h * k;
        const float w = crossfade.getNextValue();
        work.setSample (0, i, l * (1.0f - w) + (mid + newSide) * w);
        work.setSample (1, i, r * (1.0f - w) + (mid - newSide) * w);
    }
}

// Glue, Smear and Push in series, each blended in by its amount, then a 5 Hz DC blocker; channels 0 and 1.
void Chain::characterModes (juce::AudioBuffer<float>& work, const Settings& s)
{
    const float glueRead = glue.aim (s.zelGlue / 100.0f);
    const float smearRead = smear.aim (s.zelSmear / 100.0f);
    const float pushRead = push.aim (s.zelPush / 100.0f);
    const bool gliding = glue.isGliding() || smear.isGliding() || push.isGliding();

    // A mode runs when its amount is on, or while it glides from a value that is: an amount gliding to or
    // from nothing passes through every value between.
    const auto runs = [] (const dsp::LinearGlide& g, float amount)
    { return amount > 0.001f || (g.isGliding() && g.value.getCurrentValue() > 0.001f); };
    const bool glueRuns = runs (glue, glueRead);
    const bool smearRuns = runs (smear, smearRead);
    const bool pushRuns = runs (push, pushRead);

    // All off: nothing runs, the DC blocker included.
    if (!gliding && glueRead < 0.001f && smearRead < 0.001f && pushRead < 0.001f)
        return;

    // Some amount is still gliding, but between values too small to hear. The glides are settled
    // here because the sample loop that would advance them is skipped.
    if (!glueRuns && !smearRuns && !pushRuns)
    {
        for (auto* g : {&glue, &smear, &push})
            g->settle();
        return;
    }

    const int channels = std::min (work.getNumChannels(), 2);
    const float dcPole = highPassPole (5.0f, rate);

    for (int i = 0; i < work.getNumSamples(); ++i)
    {
        // Stepped once per sample, outside the channel loop, so that both channels get the same
        // amounts.
        const float glueAmount = glue.next();
        const float smearAmount = smear.next();
        const float pushAmount = push.next();

        for (int c = 0; c < channels; ++c)
        {
            auto& m = modes[c];
            float x = work.getSample (c, i);

            if (glueRuns)
            {
                const float shaped = shape (f, m.preEmphasis.process (x));
                const float g = m.bump.process (m.deEmphasis.process (shaped));
                // An amount of 0 leaves x alone and 1 replaces it with the scaled result. Smear
                // and Push blend the same way, each on the output of the mode before.
                x = x + glueAmount * (0.95f * g - x);
            }

            if (smearRuns)
            {
                // The low-pass must be updated before the feedback value is overwritten: it takes
                // in the shaped output of the previous sample, which gives the loop its one-sample
                // delay.
                m.smearLowpass = (1.0f - smearCoeff) * m.smearFeedback + smearCoeff * m.smearLowpass;
                m.smearFeedback = shape (f, x + 0.3f * m.smearLowpass);
                x = x + smearAmount * (0.98f * m.smearFeedback - x);
            }

            if (pushRuns)
            {
                const float level = std::abs (x);
                const float coeff = level > m.pushEnvelope ? pushAttack : pushRelease;
                m.pushEnvelope = level + (m.pushEnvelope - level) * coeff;
                // The envelope is never negative, so adding half of it pushes the waveform upwards
                // into the shaper. The DC blocker below removes the offset this leaves.
                x = x + pushAmount * (0.92f * shape (f, x + 0.5f * m.pushEnvelope) - x);
            }

            work.setSample (c, i, m.dc.process (x, dcPole));
        }
    }
}

// Dry/wet blend, then the output gain or the volume-match gain, then the ceiling clip.
float Chain::outputSection (juce::AudioBuffer<float>& work, int inputs, const Settings& s)
{
    const int length = work.getNumSamples();
    wet.aim (s.mix / 100.0f);

    for (int i = 0; i < length; ++i)
    {
        const float w = wet.next();

        for (int c = 0; c < inputs; ++c)
            work.setSample (c, i, work.getSample (c, i) * w + dry.getSample (c, i) * (1.0f - w));
    }

    // Measured after the blend but before the output gain, so the volume match compares the
    // chain's sound with its input whatever the output setting.
    double sumOfSquares = 0.0;

    for (int c = 0; c < inputs; ++c)
        for (int i = 0; i < length; ++i)
            sumOfSquares += (double) work.getSample (c, i) * work.getSample (c, i);

    const auto outputRms = (float) std::sqrt (sumOfSquares / std::max (1, inputs * length));
    // The limits are about -24 dB and +24 dB. Near silence on either side the ratio means little,
    // so the target falls back to unity.
    const float target =
        outputRms > 0.0001f && inputRms > 0.0001f ? std::clamp (inputRms / outputRms, 0.0631f, 15.85f) : 1.0f;

    // Block-rate one-poles of 0.3 s and 0.05 s: rate / length is the block rate.
    const float gainCoeff = 1.0f - std::exp (-1.0f / (rate * 0.3f / (float) length));
    const float switchCoeff = 1.0f - std::exp (-1.0f / (rate * 0.05f / (float) length));
    // One step per block: at 48 kHz with 512 samples the gain covers about 3.5 percent of the
    // remaining distance. For an empty block both coefficients come out as 0 and nothing moves.
    volumeMatchGain += gainCoeff * (target - volumeMatchGain);
    volumeMatchBlend += switchCoeff * ((isOn (s.volMatch) ? 1.0f : 0.0f) - volumeMatchBlend);

    outputGain.aim (gainOf (s.output));
    const bool limit = isOn (s.limitOn);

    // Off, the ceiling is not heard; switched on, it starts where it is set.
    if (limit)
        ceiling.aim (gainOf (s.limitCeil));
    else
        ceiling.jumpTo (gainOf (s.limitCeil));

    // A ceiling gliding down clips the start of the block higher than its end.
    const float highest = std::max (gainOf (s.limitCeil), ceiling.value.getCurrentValue());

    for (int i = 0; i < length; ++i)
    {
        // A blend of 0 uses the output gain and 1 the volume-match gain. The output glide advances
        // either way, so it is up to date when the match is switched off.
        const float g = (1.0f - volumeMatchBlend) * outputGain.next() + volumeMatchBlend * volumeMatchGain;
        const float c = ceiling.next();

        for (int ch = 0; ch < work.getNumChannels(); ++ch)
        {
            float x = work.getSample (ch, i) * g;

            if (limit && ch < inputs)
                x = std::clamp (x, -c, c);

            work.setSample (ch, i, x);
        }
    }

    // After down-sampling, process() clips to this value, so the second clip is never tighter than
    // the ceiling used within the block.
    return highest;
}
} // namespace reference
