// One bad input sample must not turn into permanent noise: after NaN, infinity or denormal input
// ends, the output is finite and sane again from the next block on, for every stage, the character
// modes and the whole chain, on the host-rate and the oversampled path.

#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

// Every stage bypassed and the character modes off: a case switches on only what it tests.
const Settings allOff{
    {ParamIDs::satBypass, 1.0f},      {ParamIDs::fetBypass, 1.0f},       {ParamIDs::optoBypass, 1.0f},
    {ParamIDs::preWidthBypass, 1.0f}, {ParamIDs::postWidthBypass, 1.0f}, {ParamIDs::zelGlue, 0.0f},
    {ParamIDs::zelSmear, 0.0f},       {ParamIDs::zelPush, 0.0f},         {ParamIDs::volMatch, 0.0f}};

struct Section
{
    const char* name;
    Settings settings;
};

const Section sections[]{
    {"Saturation", {{ParamIDs::satBypass, 0.0f}, {ParamIDs::drive, 60.0f}}},
    {"FET", {{ParamIDs::fetBypass, 0.0f}, {ParamIDs::fetInput, 12.0f}, {ParamIDs::fetRatio, 4.0f}}},
    {"FETSidechainListen", {{ParamIDs::fetBypass, 0.0f}, {ParamIDs::fetScListen, 1.0f}}},
    {"Opto", {{ParamIDs::optoBypass, 0.0f}, {ParamIDs::optoPeak, 80.0f}}},
    {"OptoSidechainListen", {{ParamIDs::optoBypass, 0.0f}, {ParamIDs::scListen, 1.0f}}},
    {"PreWidth", {{ParamIDs::preWidthBypass, 0.0f}, {ParamIDs::width, 60.0f}}},
    {"PostWidth", {{ParamIDs::postWidthBypass, 0.0f}, {ParamIDs::finalWidth, -40.0f}}},
    {"Glue", {{ParamIDs::zelGlue, 100.0f}}},
    {"Smear", {{ParamIDs::zelSmear, 100.0f}}},
    {"Push", {{ParamIDs::zelPush, 100.0f}}},
    {"VolumeMatch", {{ParamIDs::volMatch, 1.0f}, {ParamIDs::mix, 80.0f}}},
    {"WholeChain",
     {{ParamIDs::satBypass, 0.0f},
      {ParamIDs::drive, 40.0f},
      {ParamIDs::fetBypass, 0.0f},
      {ParamIDs::fetInput, 6.0f},
      {ParamIDs::optoBypass, 0.0f},
      {ParamIDs::optoPeak, 50.0f},
      {ParamIDs::preWidthBypass, 0.0f},
      {ParamIDs::width, 30.0f},
      {ParamIDs::postWidthBypass, 0.0f},
      {ParamIDs::finalWidth, 30.0f},
      {ParamIDs::zelGlue, 50.0f},
      {ParamIDs::zelSmear, 50.0f},
      {ParamIDs::zelPush, 50.0f},
      {ParamIDs::limitOn, 1.0f},
      {ParamIDs::limitCeil, -1.0f},
      {ParamIDs::mix, 80.0f}}},
};

struct BadInput
{
    const char* name;
    float value;
};

const BadInput badInputs[]{{"NaN", std::numeric_limits<float>::quiet_NaN()},
                           {"PlusInfinity", std::numeric_limits<float>::infinity()},
                           {"MinusInfinity", -std::numeric_limits<float>::infinity()},
                           {"Denormal", 1.0e-40f}};

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int warmUpBlocks = 8; // longer than the 20 ms bypass crossfades
constexpr int blocksAfter = 8;  // long enough for the 5 Hz DC blockers to settle after a reset

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite (buffer.getSample (c, i)))
                return false;

    return true;
}

// RMS of (a - b) relative to the RMS of b, over all channels.
double relativeDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    double difference = 0.0, reference = 0.0;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            const double d = (double) a.getSample (c, i) - b.getSample (c, i);
            difference += d * d;
            reference += (double) b.getSample (c, i) * b.getSample (c, i);
        }

    return std::sqrt (difference / std::max (1.0e-20, reference));
}

class HostileAudio : public ::testing::TestWithParam<std::tuple<int, bool, int>>
{
};

// A processor that met the bad input runs beside one that never did: the first is finite again from
// the block after, and some blocks later it plays the same tone as the untouched one, not noise, a
// stuck limiter or silence.
TEST_P (HostileAudio, OutputIsFiniteAgainInTheBlockAfterBadInput)
{
    const auto& section = sections[(size_t) std::get<0> (GetParam())];
    const bool oversampled = std::get<1> (GetParam());
    const int channels = std::get<2> (GetParam());

    for (const auto& bad : badInputs)
    {
        SCOPED_TRACE (bad.name);

        test::ProcessorFixture hit, untouched;

        for (auto* fixture : {&hit, &untouched})
        {
            auto& processor = *fixture->processor;

            for (const auto& [id, value] : allOff)
                test::setRaw (processor, id, value);

            for (const auto& [id, value] : section.settings)
                test::setRaw (processor, id, value);

            test::setRaw (processor, ParamIDs::osRender, oversampled ? 1.0f : 0.0f);
            fixture->prepare (sampleRate, blockSize, channels, oversampled);
        }

        juce::AudioBuffer<float> block (channels, blockSize), reference (channels, blockSize);

        // 750 and 1500 Hz fit whole cycles into a block, so every block gets the same input.
        auto playTone = [&]
        {
            for (int c = 0; c < channels; ++c)
                test::fillSine (block, c, 750.0 * (c + 1), sampleRate, 0.5f);

            reference.makeCopyOf (block, true);
        };

        for (int n = 0; n < warmUpBlocks; ++n)
        {
            playTone();
            hit.process (block);
            untouched.process (reference);
        }

        // One bad sample in the first channel, then a run of them in the last: a linked detector and
        // the width stages' mid/side sums spread either across channels.
        playTone();
        block.setSample (0, blockSize / 3, bad.value);

        for (int i = blockSize / 2; i < blockSize / 2 + 8; ++i)
            block.setSample (channels - 1, i, bad.value);

        hit.process (block);
        untouched.process (reference);

        for (int after = 0; after < blocksAfter; ++after)
        {
            playTone();
            hit.process (block);
            untouched.process (reference);
            ASSERT_TRUE (allFinite (block)) << "block " << after << " after the bad input";
        }

        EXPECT_LT (relativeDifference (block, reference), 0.2) << "the tone did not come back";
    }
}

// The guard walks the whole history, so every state there, and any added later, comes back finite after
// one block, whatever stage left it poisoned.
TEST (StateGuard, EveryHistoryValueIsFiniteAgainAfterOneBlock)
{
    using History = KestrelProcessor::AudioHistory;
    using Floats = std::array<float, sizeof (History) / sizeof (float)>;

    test::ProcessorFixture fixture;
    fixture.prepare (sampleRate, blockSize);
    auto& history = fixture.processor->history;

    for (const auto& bad : badInputs)
    {
        SCOPED_TRACE (bad.name);
        Floats poisoned;
        poisoned.fill (bad.value);
        history = std::bit_cast<History> (poisoned);

        juce::AudioBuffer<float> silence (2, blockSize);
        silence.clear();
        fixture.process (silence);

        const auto after = std::bit_cast<Floats> (history);
        for (size_t k = 0; k < after.size(); ++k)
            ASSERT_TRUE (std::isfinite (after[k])) << "float " << k << " of the history";
    }
}

double peakOf (const juce::AudioBuffer<float>& buffer)
{
    double peak = 0.0;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, (double) buffer.getMagnitude (c, 0, buffer.getNumSamples()));

    return peak;
}

// Levels far beyond any real signal, yet finite, come out finite: with the dry signal blended in, the output
// section's level measurements once overflowed at about 1e19 and every sample came out NaN.
TEST (HostileAudioLevels, HugeFiniteInputGivesFiniteOutputInEverySection)
{
    const float levels[] = {1.0e19f, 1.0e30f, -1.0e30f};

    for (const auto& section : sections)
        for (const bool oversampled : {false, true})
            for (const float level : levels)
            {
                SCOPED_TRACE (testing::Message()
                              << section.name << (oversampled ? " oversampled" : "") << " at " << level);
                test::ProcessorFixture fixture;
                auto& processor = *fixture.processor;

                for (const auto& [id, value] : allOff)
                    test::setRaw (processor, id, value);

                for (const auto& [id, value] : section.settings)
                    test::setRaw (processor, id, value);

                test::setRaw (processor, ParamIDs::mix, 50.0f);
                test::setRaw (processor, ParamIDs::osRender, oversampled ? 1.0f : 0.0f);
                fixture.prepare (sampleRate, blockSize, 2, oversampled);

                juce::AudioBuffer<float> block (2, blockSize);

                for (int n = 0; n < 4; ++n)
                {
                    for (int c = 0; c < 2; ++c)
                        test::fillSine (block, c, 750.0 * (c + 1), sampleRate, 1.0f);

                    block.applyGain (level);
                    fixture.process (block);
                    ASSERT_TRUE (allFinite (block)) << "block " << n;
                }
            }
}

// A host may run at any rate, and below a few hundred hertz the sidechain and side high-passes, the character
// modes' filters and the opto's charge leave the range their formulas hold for. The output stays finite and
// bounded on both paths, from 1 Hz to four times the highest rate hosts offer.
TEST (HostileAudioLevels, EverySampleRateGivesFiniteBoundedOutput)
{
    const auto& wholeChain = sections[std::size (sections) - 1];
    const double rates[] = {1.0, 10.0, 50.0, 100.0, 1000.0, 8000.0, 768000.0, 3072000.0};

    for (const double rate : rates)
        for (const bool oversampled : {false, true})
        {
            SCOPED_TRACE (testing::Message() << rate << " Hz" << (oversampled ? " oversampled" : ""));
            test::ProcessorFixture fixture;
            auto& processor = *fixture.processor;

            for (const auto& [id, value] : wholeChain.settings)
                test::setRaw (processor, id, value);

            test::setRaw (processor, ParamIDs::fetScHpf, 500.0f);
            test::setRaw (processor, ParamIDs::scHpf, 500.0f);
            test::setRaw (processor, ParamIDs::osRender, oversampled ? 1.0f : 0.0f);
            fixture.prepare (rate, blockSize, 2, oversampled);

            juce::AudioBuffer<float> block (2, blockSize);

            for (int n = 0; n < 64; ++n)
            {
                for (int c = 0; c < 2; ++c)
                    test::fillSine (block, c, rate / (8.0 + c), rate, 0.5f);

                fixture.process (block);
                ASSERT_TRUE (allFinite (block)) << "block " << n;
                ASSERT_LT (peakOf (block), 10.0) << "block " << n;
            }
        }
}

std::string caseName (const ::testing::TestParamInfo<HostileAudio::ParamType>& info)
{
    const auto& [sectionIndex, oversampled, channels] = info.param;
    return std::string (sections[(size_t) sectionIndex].name) + (oversampled ? "Oversampled" : "HostRate") +
           (channels == 1 ? "Mono" : "Stereo");
}

INSTANTIATE_TEST_SUITE_P (EveryStageAndModeOnBothPaths, HostileAudio,
                          ::testing::Combine (::testing::Range (0, (int) std::size (sections)),
                                              ::testing::Bool(), ::testing::Values (2)),
                          caseName);

INSTANTIATE_TEST_SUITE_P (WholeChainMono, HostileAudio,
                          ::testing::Combine (::testing::Values ((int) std::size (sections) - 1),
                                              ::testing::Bool(), ::testing::Values (1)),
                          caseName);
} // namespace
