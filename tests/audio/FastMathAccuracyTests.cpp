/*
 * Sweeps the fast functions, compares a run-wise high-pass with its one-sample form, then runs
 * whole stages next to plain sample-by-sample references on generated signals. In a stage
 * comparison one Settings value feeds both sides: apply writes it into a processor and the
 * reference computes from it directly, so a change on one side has to be made on the other. The
 * references start from zeroed envelopes and high-pass states, so each pairing of case and signal
 * gets a newly prepared processor. A second reference pass with slightly shifted function results
 * measures sensitivity to rounding, which sets the limit where Glue runs.
 */
#include "tests/support/SignalKit.h"

#include "engine/CpuFeatures.h"
#include "engine/DspHelpers.h"
#include "engine/FastMath.h"
#include "engine/FetStage.h"
#include "engine/OptoStage.h"
#include "engine/SaturationStage.h"

#include <gtest/gtest.h>

// The stages use branch-free approximations of tanh, log and exp. These tests hold them to the exact
// formulas: the functions over their whole useful range, and each stage that uses them against a plain
// reference written here with the standard library, within -100 dBFS on the same signals.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
// 10^(-100 / 20) = 1e-5, as a linear sample difference with full scale at 1.0.
constexpr float minus100Dbfs = 1.0e-5f;

TEST (FastMath, FunctionsMatchTheStandardLibraryOverTheirRange)
{
    struct Case
    {
        const char* name;
        // A step of 0 asks for geometric steps of 0.01 %: log then gets about 207,000 points
        // spread evenly over its nine decades, instead of nearly all of them in the top one.
        float from, to, step;
        std::function<double (float)> fast, exact;
        // Relative error divides by the exact value itself, not its magnitude, so it suits
        // functions with positive results such as exp.
        bool relative;
        double tolerance;
    };

    // The exp range stays inside the normal floats: e^-87 is about 1.6e-38 and e^88 about 1.7e38,
    // so a relative error keeps its meaning at both ends.
    const Case cases[]{
        {"tanh", -20.0f, 20.0f, 1.0e-4f, [] (float x) { return (double) dsp::fast::tanh (x); },
         [] (float x) { return std::tanh ((double) x); }, false, 5.0e-7},
        {"tanh on loops", -20.0f, 20.0f, 1.0e-4f, [] (float x) { return (double) dsp::fast::tanhOnLoop (x); },
         [] (float x) { return std::tanh ((double) x); }, false, 5.0e-7},
        {"exp", -87.0f, 88.0f, 1.0e-3f, [] (float x) { return (double) dsp::fast::exp (x); },
         [] (float x) { return std::exp ((double) x); }, true, 3.0e-7},
        // From the compressors' -120 dB floor to far above full scale.
        {"log", 1.0e-6f, 1000.0f, 0.0f, [] (float x) { return (double) dsp::fast::log (x); },
         [] (float x) { return std::log ((double) x); }, false, 6.0e-7},
    };

    for (const auto& c : cases)
    {
        double worst = 0.0;
        float worstAt = 0.0f;

        // Rounding builds up in x over the sweep, but both functions receive the same x, so it
        // shifts the test points without adding to the error.
        for (float x = c.from; x <= c.to; x = c.step > 0.0f ? x + c.step : x * 1.0001f)
        {
            const double exact = c.exact (x);
            const double error = std::abs (c.fast (x) - exact) / (c.relative ? exact : 1.0);

            if (error > worst)
            {
                worst = error;
                worstAt = x;
            }
        }

        EXPECT_LT (worst, c.tolerance) << c.name << " at " << worstAt;
    }
}

#if TALLOWBRIGHT_HAS_WIDE_KERNELS
// The AVX2/FMA kernels run where the processor has both, unless the environment asks for the portable
// ones: the audio tests' second CTest run (Portable.*) relies on that to test them on this machine too.
TEST (FastMath, KernelChoiceFollowsTheProcessorAndTheEnvironment)
{
    __builtin_cpu_init();
    const bool capable = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    // Presence alone counts: getenv returns non-null for a variable set to an empty string or to 0
    // as well.
    const bool portableAsked = std::getenv ("TALLOWBRIGHT_PORTABLE_KERNELS") != nullptr;
    EXPECT_EQ (dsp::cpu::wideKernels, capable && !portableAsked);
}
#endif

// The four-at-a-time high-pass against the one-sample filter, over run lengths that leave every remainder,
// carried across calls as the stages carry it across chunks.
TEST (FastMath, HighPassRunsMatchTheOneSampleFilter)
{
    juce::Random random (7);
    // Both filters keep their state through the whole list of runs, so an error in what one run
    // hands on also shows in the runs after it.
    dsp::DcBlocker fast, reference;
    std::vector<float> input, output;
    const float pole = dsp::highPassPole (20.0f, 48000.0f);
    float worst = 0.0f;

    // The empty run comes first and must leave the state as it was; 1 to 3 are too short for a
    // group of four, and 63 after 64 changes from no remainder to three.
    for (int count : {0, 1, 2, 3, 4, 5, 7, 8, 13, 64, 63, 17, 4, 1})
    {
        input.resize ((size_t) count);
        output.resize ((size_t) count);

        for (auto& x : input)
            x = random.nextFloat() * 2.0f - 1.0f + 0.3f; // with an offset for the filter to remove

        dsp::highPass (fast, input.data(), output.data(), count, pole);

        for (int k = 0; k < count; ++k)
            worst =
                std::max (worst, std::abs (output[(size_t) k] - reference.process (input[(size_t) k], pole)));

        // The previous input is a sample carried over without arithmetic, so it must match
        // exactly; the previous output has been through the feedback sum, where another grouping
        // rounds differently.
        EXPECT_EQ (fast.previousInput, reference.previousInput) << "after " << count;
        EXPECT_NEAR (fast.previousOutput, reference.previousOutput, 1.0e-6f) << "after " << count;
    }

    EXPECT_LT (worst, 1.0e-6f);
}

TEST (FastMath, ExtremeArgumentsStayFinite)
{
    EXPECT_NEAR (dsp::fast::tanh (1.0e30f), 1.0f, 5.0e-7f);
    EXPECT_NEAR (dsp::fast::tanh (-1.0e30f), -1.0f, 5.0e-7f);
    // Strictly above zero, where std::exp would underflow to 0; the next line likewise expects a
    // finite value where std::exp gives infinity.
    EXPECT_GT (dsp::fast::exp (-1.0e30f), 0.0f);
    EXPECT_TRUE (std::isfinite (dsp::fast::exp (1.0e30f)));
    // The smallest normal float, with a logarithm near -87.3. Floats there lie about 7.6e-6 apart,
    // so the limit of 1e-5 leaves room for a single step.
    EXPECT_NEAR (dsp::fast::log (std::numeric_limits<float>::min()),
                 std::log (std::numeric_limits<float>::min()), 1.0e-5f);
}

//==============================================================================
// Signals the stages are compared on.
juce::AudioBuffer<float> makeSignal (const std::string& name)
{
    const int length = (int) sampleRate; // one second
    juce::AudioBuffer<float> buffer (2, length);
    // The fixed seed makes a signal name give the same samples on each call. Noise draws alternate
    // between the channels, so left and right differ and a stage that links them has to pick the
    // louder.
    juce::Random random (42);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const auto tone = [t] (double hz) { return (float) std::sin (2.0 * test::pi * hz * t); };

        for (int c = 0; c < 2; ++c)
        {
            float x = 0.0f;

            if (name == "bursts")
            {
                // Loud and quiet stretches of 0.1 s, so the compressors attack and release.
                const float level = (i / 4800) % 2 == 0 ? 0.9f : 0.03f;
                x = level * (0.7f * tone (c == 0 ? 1000.0 : 1500.0) + 0.3f * tone (60.0));
            }
            else if (name == "noise")
            {
                x = random.nextFloat() * 2.0f - 1.0f;
            }
            else if (name == "loud")
            {
                x = 8.0f * (random.nextFloat() * 2.0f - 1.0f); // up to +18 dBFS, past every shaper's knee
            }
            else
            {
                // Any name not matched above ends up here, "quiet" included.
                x = 0.01f * tone (c == 0 ? 440.0 : 7000.0); // -40 dBFS
            }

            buffer.setSample (c, i, x);
        }
    }

    return buffer;
}

// Largest absolute sample difference over all channels. The loops take their bounds from a, so b
// needs at least as many channels and samples.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));

    return worst;
}

//==============================================================================
// Reference implementations: the stages' formulas, one sample at a time, with std::tanh, log and exp.
// With nudge set, every result of those functions moves by one float ulp: the output's response to that
// is the rounding floor of the stage's own float arithmetic, which no approximation can get under.
struct Exact
{
    bool nudge = false;

    // The target 2v + 1 lies above v when v > -1 and below it when v < -1: 0.5 aims at 2 and steps
    // up, -8 aims at -15 and steps down.
    float round (float v) const { return nudge ? std::nextafter (v, 2.0f * v + 1.0f) : v; }
    float tanh (float v) const { return round (std::tanh (v)); }
    float log (float v) const { return round (std::log (v)); }
    float exp (float v) const { return round (std::exp (v)); }
};

// The defaults are themselves test cases: an empty initialiser means FET ratio 8 at +12 dB or opto
// peak 60. The mode amounts default to 0, so a case runs just the modes it names.
struct Settings
{
    float drive = 50.0f;
    bool odd = false;
    float fetInputDb = 12.0f;
    // Index into the ratio table in referenceFet: 1 is 8:1, and 4 is the entry of 100.
    int fetRatioIndex = 1;
    float optoPeak = 60.0f;
    float glue = 0.0f, smear = 0.0f, push = 0.0f;
};

// One-pole DC blocker. A step passes at full height on its first sample, then shrinks by the
// factor pole per sample. The caller owns the two state values and must keep one pair per filtered
// signal.
float highPass (float x, float& previousIn, float& previousOut, float pole)
{
    const float y = x - previousIn + pole * previousOut;
    previousIn = x;
    previousOut = y;
    return y;
}

void referenceSaturation (juce::AudioBuffer<float>& buffer, const Settings& s, const Exact& exact)
{
    // 0 to 100 % maps to a gain of 1 to 5, so the default 50 gives 3.
    const float drive = 1.0f + 4.0f * s.drive / 100.0f;
    // Scales the odd curve so that an input of 1.0 comes out as 1.0 before the high-pass. It calls
    // std::tanh directly, which keeps this constant out of the nudging.
    const float normaliser = 1.0f / std::max (0.001f, std::tanh (drive));
    const float pole = 1.0f - 31.415928f / (float) sampleRate;

    for (int c = 0; c < 2; ++c)
    {
        float previousIn = 0.0f, previousOut = 0.0f;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float u = drive * buffer.getSample (c, i);
            // The square term lifts both half-waves, which makes the curve asymmetric: u = 1.5
            // becomes 1.95 and -1.5 becomes -1.05. The high-pass after the shaper removes the
            // offset this creates.
            if (!s.odd)
                u += 0.2f * u * u;
            buffer.setSample (c, i, highPass (exact.tanh (u) * normaliser, previousIn, previousOut, pole));
        }
    }
}

void referenceFet (juce::AudioBuffer<float>& buffer, const Settings& s, const Exact& exact)
{
    const auto rate = (float) sampleRate;
    const float inputGain = std::pow (10.0f, s.fetInputDb / 20.0f);
    // Position 4 gives 0.8 ms - 3 * 0.13 ms = 0.41 ms, about 19.7 samples. Settings has no attack
    // or release and apply writes neither, so both constants must agree with what the processor
    // already holds.
    const float attackCoeff =
        std::exp (-1.0f / ((0.0008f - 3.0f * 0.00078f / 6.0f) * rate));                  // "FET_ATTACK" 4
    const float releaseCoeff = std::exp (-1.0f / ((1.1f - 3.0f * 1.05f / 6.0f) * rate)); // "FET_RELEASE" 4
    const float ratio = std::array{4.0f, 8.0f, 12.0f, 20.0f, 100.0f}[(size_t) s.fetRatioIndex];
    const float pole = 1.0f - 20.0f * 6.2831853f / rate;
    float previousIn = 0.0f, previousOut = 0.0f, envelopeDb = 0.0f;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // One detector serves both channels, fed by the louder one after the input gain, so the
        // two get the same gain and the stereo image stays put.
        const float peak = std::max (std::abs (inputGain * buffer.getSample (0, i)),
                                     std::abs (inputGain * buffer.getSample (1, i)));
        const float detector = highPass (peak, previousIn, previousOut, pole);
        // 8.685889 is 20 / ln 10, turning a natural logarithm into decibels. The floor of 0.000001
        // keeps log away from zero and limits silence to -120 dB.
        const float levelDb = 8.685889f * exact.log (std::max (0.000001f, std::abs (detector)));
        // The target is the gain change, zero or negative. At -4 dB with ratio 8 it is 16 / 8 - 20
        // + 4 = -14 dB, which brings the level to -18 dB.
        const float targetDb = levelDb > -20.0f ? (levelDb + 20.0f) / ratio - 20.0f - levelDb : 0.0f;
        // The envelope is negative while reducing, so lying above the target means more reduction
        // is needed, and that takes the attack time.
        const float coeff = envelopeDb > targetDb ? attackCoeff : releaseCoeff;
        envelopeDb = (1.0f - coeff) * targetDb + coeff * envelopeDb;
        const float gain = inputGain * exact.exp (envelopeDb * 0.115129255f);

        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, buffer.getSample (c, i) * gain);
    }
}

void referenceOpto (juce::AudioBuffer<float>& buffer, const Settings& s, const Exact& exact)
{
    const auto rate = (float) sampleRate;
    // Peak 60 puts the threshold at -24 dB, and 100 at -40 dB.
    const float thresholdDb = -s.optoPeak * 40.0f / 100.0f;
    const float pole = 1.0f - 20.0f * 6.2831853f / rate;
    const auto coeffFor = [rate, &exact] (float ms) { return exact.exp (-1.0f / (rate * ms / 1000.0f)); };
    // The charge steps below are amounts per sample at 44.1 kHz; this factor, 0.91875 at 48 kHz,
    // keeps their speed in seconds the same.
    const float rateRatio = (float) (44100.0 / sampleRate);
    float previousIn = 0.0f, previousOut = 0.0f, envelopeDb = 0.0f, charge = 0.0f;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float peak = std::max (std::abs (buffer.getSample (0, i)), std::abs (buffer.getSample (1, i)));
        const float detector = highPass (peak, previousIn, previousOut, pole);
        const float levelDb = 8.685889f * exact.log (std::max (0.000001f, std::abs (detector)));
        const float targetDb =
            levelDb > thresholdDb ? (levelDb - thresholdDb) / 3.0f + thresholdDb - levelDb : 0.0f;
        const bool attacking = envelopeDb > targetDb;
        // Charge remembers recent compression: it grows with the reduction asked for and leaks in
        // proportion to itself. A target of -8 dB adds about 0.000735 a sample.
        charge +=
            attacking ? rateRatio * 0.002f * std::abs (targetDb) / 20.0f : rateRatio * 0.0005f * -charge;
        charge = std::clamp (charge, 0.0f, 1.0f);
        // Attack is fixed at 10 ms, while release stretches with the charge from 60 ms when empty
        // to 2060 ms when full. The charge must be updated and clamped first, as this sample's
        // release already uses it.
        const float coeff = attacking ? coeffFor (10.0f) : coeffFor (charge * 2000.0f + 60.0f);
        envelopeDb = coeff * (envelopeDb - targetDb) + targetDb;
        const float gain = exact.exp (envelopeDb * 0.115129255f);

        for (int c = 0; c < 2; ++c)
            buffer.setSample (c, i, buffer.getSample (c, i) * gain);
    }
}

// The filters' coefficients come from the prepared processor: what is checked here is the shaping.
void referenceCharacterModes (juce::AudioBuffer<float>& buffer, const Settings& s,
                              const KestrelProcessor& prepared, const Exact& exact)
{
    const float normaliser = 1.0f / std::tanh (1.5f);
    // Maps -1 to -1 and 1 to 1; quiet signals gain about 1.66, which is 1.5 / tanh (1.5).
    const auto shape = [&] (float v) { return exact.tanh (1.5f * v) * normaliser; };
    const float glue = s.glue / 100.0f, smear = s.smear / 100.0f, push = s.push / 100.0f;

    for (int c = 0; c < 2; ++c)
    {
        // A copy, so filtering here leaves the processor untouched. It also takes whatever state
        // the filters hold, so the reference has to run before the stage processes audio.
        auto filters = prepared.history.glueState[c];
        const float smearCoeff = prepared.smearCoeff[c];
        const float attack = prepared.pushAttackCoeff[c], release = prepared.pushReleaseCoeff[c];
        float lowpass = 0.0f, feedback = 0.0f, envelope = 0.0f, previousIn = 0.0f, previousOut = 0.0f;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float x = buffer.getSample (c, i);

            if (glue > 0.001f)
            {
                const float g = filters.bump.process (
                    filters.deEmphasis.process (shape (filters.preEmphasis.process (x))));
                // Crossfade from dry to wet: at 60 % this is 0.4 * x + 0.57 * g. The modes run in
                // series, so Smear and Push work on the result of the mode before.
                x += glue * (0.95f * g - x);
            }

            if (smear > 0.001f)
            {
                // Reads feedback before the next line overwrites it, so the loop is one sample
                // long. What returns is the shaper's output, before the 0.98 gain and the mix.
                lowpass = (1.0f - smearCoeff) * feedback + smearCoeff * lowpass;
                feedback = shape (x + 0.3f * lowpass);
                x += smear * (0.98f * feedback - x);
            }

            if (push > 0.001f)
            {
                const float level = std::abs (x);
                // Peak follower: moves towards the level with the attack coefficient when rising
                // and the release coefficient otherwise. It is never negative, so half of it,
                // added before the shaper, pushes the positive half-wave into the ceiling first.
                envelope = level + (envelope - level) * (level > envelope ? attack : release);
                x += push * (0.92f * shape (x + 0.5f * envelope) - x);
            }

            buffer.setSample (c, i, highPass (x, previousIn, previousOut, prepared.outDcCoeff));
        }
    }
}

struct StageCase
{
    const char* name;
    Settings settings;
    std::function<void (KestrelProcessor&, juce::AudioBuffer<float>&)> stage;
    std::function<void (juce::AudioBuffer<float>&, const Settings&, const KestrelProcessor&, const Exact&)>
        reference;
    // Set this for a case with Glue on; it allows the limit to rise to twice the rounding floor.
    bool runsGlue = false;
};

void apply (KestrelProcessor& p, const Settings& s)
{
    test::setRaw (p, "DRIVE", s.drive);
    test::setRaw (p, "SAT_TYPE", s.odd ? 1.0f : 0.0f);
    test::setRaw (p, "FET_INPUT", s.fetInputDb);
    test::setRaw (p, "FET_RATIO", (float) s.fetRatioIndex);
    test::setRaw (p, "OPTO_PEAK", s.optoPeak);
    test::setRaw (p, "ZEL_GLUE", s.glue);
    test::setRaw (p, "ZEL_SMEAR", s.smear);
    test::setRaw (p, "ZEL_PUSH", s.push);
}
} // namespace

TEST (FastMath, StagesStayWithinMinus100DbfsOfTheExactFormulas)
{
    using Prepared = const KestrelProcessor&;
    // These wrappers give the references one common signature; just the character modes need the
    // prepared processor, for its coefficients.
    const auto saturation = [] (auto& b, const Settings& s, Prepared, const Exact& e)
    { referenceSaturation (b, s, e); };
    const auto fet = [] (auto& b, const Settings& s, Prepared, const Exact& e) { referenceFet (b, s, e); };
    const auto opto = [] (auto& b, const Settings& s, Prepared, const Exact& e) { referenceOpto (b, s, e); };
    const auto modes = [] (KestrelProcessor& p, juce::AudioBuffer<float>& b) { p.processCharacterModes (b); };

    const StageCase cases[]{
        {"saturation even, drive 50", {.drive = 50.0f}, processSaturationStage, saturation},
        {"saturation even, drive 100", {.drive = 100.0f}, processSaturationStage, saturation},
        {"saturation odd, drive 0", {.drive = 0.0f, .odd = true}, processSaturationStage, saturation},
        {"FET ratio 8", {}, processFetStage, fet},
        {"FET all, +24 dB in", {.fetInputDb = 24.0f, .fetRatioIndex = 4}, processFetStage, fet},
        {"opto peak 60", {}, processOptoStage, opto},
        {"opto peak 100", {.optoPeak = 100.0f}, processOptoStage, opto},
        {"glue", {.glue = 100.0f}, modes, referenceCharacterModes, true},
        {"smear", {.smear = 100.0f}, modes, referenceCharacterModes},
        {"push", {.push = 100.0f}, modes, referenceCharacterModes},
        {"all modes",
         {.glue = 100.0f, .smear = 100.0f, .push = 100.0f},
         modes,
         referenceCharacterModes,
         true},
        {"all modes at 60 %",
         {.glue = 60.0f, .smear = 60.0f, .push = 60.0f},
         modes,
         referenceCharacterModes,
         true},
    };

    for (const auto& stageCase : cases)
    {
        for (const std::string signal : {"bursts", "noise", "quiet", "loud"})
        {
            test::ProcessorFixture f;
            apply (*f.processor, stageCase.settings);
            f.prepare (sampleRate, blockSize);

            auto expected = makeSignal (signal);
            auto actual = expected;
            auto nudged = expected;
            stageCase.reference (expected, stageCase.settings, *f.processor, Exact{});
            stageCase.reference (nudged, stageCase.settings, *f.processor, Exact{.nudge = true});

            {
                juce::ScopedNoDenormals noDenormals; // as in processBlock
                // One second is 93 full blocks and a last one of 384 samples. The reference takes
                // the signal in one pass, so state lost between blocks would show as a difference.
                for (int start = 0; start < actual.getNumSamples(); start += blockSize)
                {
                    // Refers to the samples of actual without copying them, so the stage writes
                    // its output straight into it.
                    juce::AudioBuffer<float> block (actual.getArrayOfWritePointers(), 2, start,
                                                    std::min (blockSize, actual.getNumSamples() - start));
                    stageCase.stage (*f.processor, block);
                }
            }

            // Glue's 50 Hz bump is a float direct-form-I biquad with poles close to z = 1: it lifts any
            // one-ulp change of its input to about -75 dBFS near DC. There the bar is that floor, doubled.
            const float roundingFloor = maxDifference (nudged, expected);
            const float tolerance =
                stageCase.runsGlue ? std::max (minus100Dbfs, 2.0f * roundingFloor) : minus100Dbfs;
            EXPECT_LT (maxDifference (actual, expected), tolerance)
                << stageCase.name << ", " << signal << " (rounding floor " << roundingFloor << ")";
        }
    }
}
