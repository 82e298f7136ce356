// Continuous parameters glide: a value set at a block start is reached over a short straight line, not
// as a step in the waveform, and once there the stage renders exactly what it renders at that value.

#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

using test::ProcessorFixture;
using test::RawSetting;

namespace
{
constexpr double sampleRate = 48000.0;

// Every stage bypassed, volume match off: each case switches on the stage its parameter acts in.
const RawSetting neutral[] = {{"SAT_BYPASS", 1.0f},       {"FET_BYPASS", 1.0f},        {"OPTO_BYPASS", 1.0f},
                              {"PRE_WIDTH_BYPASS", 1.0f}, {"POST_WIDTH_BYPASS", 1.0f}, {"VOL_MATCH", 0.0f}};

struct Jump
{
    const char* id;
    float from, to;
    std::vector<RawSetting> stage;
    bool leftOnly = false; // a side signal, for the width stages
};

void PrintTo (const Jump& jump, std::ostream* os)
{
    *os << jump.id << " " << jump.from << " to " << jump.to;
}

// A 1 kHz sine at -10 dBFS, on the left channel only or on both.
juce::AudioBuffer<float> tone (int length, bool leftOnly)
{
    juce::AudioBuffer<float> signal (2, length);
    signal.clear();
    test::fillSine (signal, 0, 1000.0, sampleRate, 0.3f);

    if (!leftOnly)
        signal.copyFrom (1, 0, signal, 0, 0, length);

    return signal;
}

// The signal through a processor set to `from`, in blocks, with `to` set from the block at jumpAt on.
juce::AudioBuffer<float> render (const Jump& jump, float from, float to, int block, int jumpAt, int length)
{
    ProcessorFixture rig;
    test::setRaw (*rig.processor, neutral);
    test::setRaw (*rig.processor, jump.stage);
    test::setRaw (*rig.processor, jump.id, from);
    rig.prepare (sampleRate, block);

    auto signal = tone (length, jump.leftOnly);

    for (int start = 0; start < length; start += block)
    {
        if (start == jumpAt)
            test::setRaw (*rig.processor, jump.id, to);

        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start,
                                       std::min (block, length - start));
        rig.process (view);
    }

    return signal;
}

// The largest change from one sample to the next over [from, to), on either channel.
float largestStep (const juce::AudioBuffer<float>& signal, int from, int to)
{
    float largest = 0.0f;

    for (int c = 0; c < 2; ++c)
        for (int i = std::max (1, from); i < to; ++i)
            largest = std::max (largest, std::abs (signal.getSample (c, i) - signal.getSample (c, i - 1)));

    return largest;
}

// The first sample of [from, to) where the two differ, or -1.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int from, int to)
{
    for (int i = from; i < to; ++i)
        for (int c = 0; c < 2; ++c)
            if (a.getSample (c, i) != b.getSample (c, i))
                return i;

    return -1;
}

// A jump that leaves no step: no sample-to-sample change after it beyond the steady waveforms' on either
// side of it by more than 3 dB.
void expectNoStep (const juce::AudioBuffer<float>& jumped, const juce::AudioBuffer<float>& before,
                   const juce::AudioBuffer<float>& after, int jumpAt)
{
    const int length = jumped.getNumSamples();
    const float steady = std::max (largestStep (before, jumpAt, length), largestStep (after, jumpAt, length));
    EXPECT_LE (largestStep (jumped, jumpAt, length), steady * 1.4125f);
}

class MemorylessJump : public testing::TestWithParam<Jump>
{
};

class StatefulJump : public testing::TestWithParam<Jump>
{
};
} // namespace

// Gains, widths, the mix and the ceiling leave nothing behind in any stage's memory: once the glide is
// over, the output is bit for bit that of a processor set to the new value from the start. Before the
// jump nothing glides, so it is that of the old value. Host blocks longer and shorter than the glide.
TEST_P (MemorylessJump, GlidesWithoutAStepThenRendersExactlyAsTheNewValue)
{
    const auto& jump = GetParam();

    for (const int block : {512, 61})
    {
        SCOPED_TRACE ("block " + std::to_string (block));
        const int jumpAt = 40 * block;
        const int length = jumpAt + (int) (0.2 * sampleRate);
        const auto jumped = render (jump, jump.from, jump.to, block, jumpAt, length);
        const auto before = render (jump, jump.from, jump.from, block, jumpAt, length);
        const auto after = render (jump, jump.to, jump.to, block, jumpAt, length);

        EXPECT_EQ (firstDifference (jumped, before, 0, jumpAt), -1);
        EXPECT_NE (firstDifference (jumped, after, jumpAt, jumpAt + 1), -1) << "the new value came at once";

        // From the first block that starts after the glide has arrived.
        const int glideSamples = (int) (dsp::glideSeconds * sampleRate);
        const int settled = (jumpAt + glideSamples + block - 1) / block * block;
        EXPECT_EQ (firstDifference (jumped, after, settled, length), -1);

        expectNoStep (jumped, before, after, jumpAt);
    }
}

INSTANTIATE_TEST_SUITE_P (
    GainsWidthsMixAndCeiling, MemorylessJump,
    testing::Values (Jump{"INPUT", -24.0f, 0.0f, {}},
                     Jump{"FET_OUTPUT", -24.0f, 6.0f, {{"FET_BYPASS", 0.0f}}},
                     Jump{"OPTO_GAIN", 0.0f, 24.0f, {{"OPTO_BYPASS", 0.0f}}},
                     Jump{"WIDTH", -100.0f, 100.0f, {{"PRE_WIDTH_BYPASS", 0.0f}}, true},
                     Jump{"FINAL_WIDTH", 100.0f, -100.0f, {{"POST_WIDTH_BYPASS", 0.0f}}, true},
                     Jump{"MIX", 0.0f, 100.0f, {{"SAT_BYPASS", 0.0f}, {"DRIVE", 100.0f}}},
                     Jump{"OUTPUT", 6.0f, -24.0f, {}},
                     Jump{"LIMIT_CEIL", 0.0f, -24.0f, {{"LIMIT_ON", 1.0f}}}));

// Drive, the compressors' input gain, threshold and cutoffs, the width stages' cutoffs and the character
// amounts feed filters and envelopes, so a processor that jumped keeps a trace of the glide for a while.
// No step, and once those memories have decayed, the output of the new value.
TEST_P (StatefulJump, GlidesWithoutAStepThenSettlesOnTheNewValue)
{
    const auto& jump = GetParam();
    constexpr int block = 512;
    const int jumpAt = 40 * block;
    const int length = jumpAt + (int) sampleRate;
    const auto jumped = render (jump, jump.from, jump.to, block, jumpAt, length);
    const auto before = render (jump, jump.from, jump.from, block, jumpAt, length);
    const auto after = render (jump, jump.to, jump.to, block, jumpAt, length);

    EXPECT_NE (firstDifference (jumped, after, jumpAt, jumpAt + 1), -1) << "the new value came at once";
    expectNoStep (jumped, before, after, jumpAt);

    // The last 100 ms, against the steady render: within -80 dB of full scale.
    for (int c = 0; c < 2; ++c)
        for (int i = length - (int) (sampleRate / 10); i < length; ++i)
            ASSERT_NEAR (jumped.getSample (c, i), after.getSample (c, i), 1.0e-4f)
                << "channel " << c << ", sample " << i;
}

INSTANTIATE_TEST_SUITE_P (
    DriveCompressorsCutoffsAndCharacter, StatefulJump,
    testing::Values (
        Jump{"DRIVE", 0.0f, 100.0f, {{"SAT_BYPASS", 0.0f}}},
        Jump{"DRIVE", 100.0f, 20.0f, {{"SAT_BYPASS", 0.0f}, {"SAT_TYPE", 1.0f}}},
        Jump{"FET_INPUT", 0.0f, 24.0f, {{"FET_BYPASS", 0.0f}}},
        Jump{"FET_SC_HPF", 20.0f, 500.0f, {{"FET_BYPASS", 0.0f}, {"FET_INPUT", 12.0f}}},
        Jump{"OPTO_PEAK", 0.0f, 100.0f, {{"OPTO_BYPASS", 0.0f}}},
        Jump{"SC_HPF", 500.0f, 20.0f, {{"OPTO_BYPASS", 0.0f}, {"OPTO_PEAK", 80.0f}}},
        Jump{"PRE_WIDTH_HPF", 20.0f, 500.0f, {{"PRE_WIDTH_BYPASS", 0.0f}, {"WIDTH", -100.0f}}, true},
        Jump{"POST_WIDTH_HPF", 500.0f, 20.0f, {{"POST_WIDTH_BYPASS", 0.0f}, {"FINAL_WIDTH", 100.0f}}, true},
        Jump{"ZEL_GLUE", 0.0f, 100.0f, {}}, Jump{"ZEL_SMEAR", 100.0f, 0.0f, {}},
        Jump{"ZEL_PUSH", 0.0f, 100.0f, {}}));

// One answer per input: a value set just before prepareToPlay, or just before the host turns offline
// without preparing again, is where the glides start, not where they head from whatever ran before.
TEST (Glides, StartAtTheValuesSetBeforeAPrepareOrAPathSwitch)
{
    const std::pair<const char*, float> earlier[] = {
        {"INPUT", -12.0f},      {"DRIVE", 10.0f},       {"FET_INPUT", -6.0f},      {"FET_OUTPUT", 6.0f},
        {"FET_SC_HPF", 300.0f}, {"OPTO_PEAK", 10.0f},   {"OPTO_GAIN", 12.0f},      {"SC_HPF", 400.0f},
        {"WIDTH", -80.0f},      {"FINAL_WIDTH", 80.0f}, {"PRE_WIDTH_HPF", 400.0f}, {"POST_WIDTH_HPF", 30.0f},
        {"ZEL_GLUE", 0.0f},     {"ZEL_SMEAR", 90.0f},   {"ZEL_PUSH", 0.0f},        {"MIX", 20.0f},
        {"OUTPUT", -20.0f},     {"LIMIT_CEIL", -20.0f}};
    const std::pair<const char*, float> later[] = {
        {"INPUT", 6.0f},       {"DRIVE", 80.0f},        {"FET_INPUT", 12.0f},      {"FET_OUTPUT", -3.0f},
        {"FET_SC_HPF", 40.0f}, {"OPTO_PEAK", 70.0f},    {"OPTO_GAIN", 3.0f},       {"SC_HPF", 50.0f},
        {"WIDTH", 60.0f},      {"FINAL_WIDTH", -40.0f}, {"PRE_WIDTH_HPF", 100.0f}, {"POST_WIDTH_HPF", 250.0f},
        {"ZEL_GLUE", 80.0f},   {"ZEL_SMEAR", 0.0f},     {"ZEL_PUSH", 60.0f},       {"MIX", 90.0f},
        {"OUTPUT", 2.0f},      {"LIMIT_CEIL", -3.0f}};
    const RawSetting engaged[] = {
        {"SAT_BYPASS", 0.0f}, {"VOL_MATCH", 0.0f}, {"LIMIT_ON", 1.0f}, {"OS_RENDER", 1.0f}};

    for (const bool switchWithoutPrepare : {false, true})
    {
        SCOPED_TRACE (switchWithoutPrepare ? "path switch" : "prepareToPlay");
        constexpr int block = 256;
        ProcessorFixture used, fresh;

        for (auto* f : {&used, &fresh})
            test::setRaw (*f->processor, engaged);

        for (const auto& [id, value] : earlier)
            test::setRaw (*used.processor, id, value);

        for (const auto& [id, value] : later)
            test::setRaw (*fresh.processor, id, value);

        used.prepare (sampleRate, block, 2, false);
        auto signal = tone (8192, false);
        used.processInBlocks (signal, block);

        for (const auto& [id, value] : later)
            test::setRaw (*used.processor, id, value);

        if (switchWithoutPrepare)
            used.processor->setNonRealtime (true);
        else
            used.prepare (sampleRate, block, 2, true);

        fresh.prepare (sampleRate, block, 2, true);

        auto a = tone (8192, false);
        auto b = a;
        used.processInBlocks (a, block);
        fresh.processInBlocks (b, block);
        EXPECT_EQ (firstDifference (a, b, 0, a.getNumSamples()), -1);
    }
}
