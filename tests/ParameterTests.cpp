/*
 * Pins the plug-in's parameter set and the numbering of its stage orders, so that a changed id,
 * range, default or choice shows up as a failing test. The ParameterSet tests build a fresh
 * KestrelProcessor and question its live parameters, mostly against values written out here; the
 * gain test instead walks the program's own parameterTable. The RoutingCode tests need no
 * processor: they call the free encode, decode and rounding functions directly. The two groups
 * meet at ROUTING_STATE, whose raw value is the routing code and whose default, 13, appears in
 * both.
 */
#include "tests/support/SignalKit.h"

#include <gtest/gtest.h>
#include <set>

namespace
{
enum class Kind
{
    floating,
    toggle,
    choice
};

// One expected parameter. The numbers are raw values in the parameter's own units, not 0 to 1
// positions; for a choice they are indices, so ROUTING_STATE runs from 0 to 119 for 120 entries.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    float start, end, interval, skew;
    float defaultValue;
};

constexpr Kind F = Kind::floating, B = Kind::toggle, C = Kind::choice;

// The host-visible parameter set, in host order.
const ParameterRow expectedParameters[] = {
    {"INPUT", "Input Gain", F, -24, 24, 0.01f, 1, 0},
    {"DRIVE", "Saturation Drive", F, 0, 100, 0.1f, 1, 0},
    {"SAT_TYPE", "Sat Character", B, 0, 1, 1, 1, 0},
    {"FET_INPUT", "FET Input", F, -24, 24, 0.01f, 1, 0},
    {"FET_ATTACK", "FET Attack", F, 1, 7, 0.1f, 1, 4},
    {"FET_RELEASE", "FET Release", F, 1, 7, 0.1f, 1, 4},
    {"FET_RATIO", "FET Ratio", C, 0, 4, 1, 1, 0},
    {"FET_OUTPUT", "FET Output", F, -24, 24, 0.01f, 1, 0},
    {"FET_BYPASS", "FET Bypass", B, 0, 1, 1, 1, 0},
    {"FET_SC_HPF", "FET Sidechain HPF", F, 20, 500, 1, 0.3f, 20},
    {"FET_SC_LISTEN", "FET SC Listen", B, 0, 1, 1, 1, 0},
    {"OPTO_PEAK", "Peak Reduction", F, 0, 100, 0.1f, 1, 0},
    {"OPTO_GAIN", "Opto Gain", F, 0, 24, 0.01f, 1, 0},
    {"SC_HPF", "Sidechain HPF", F, 20, 500, 1, 0.3f, 20},
    {"OPTO_MODE", "Opto Mode", B, 0, 1, 1, 1, 0},
    {"OPTO_BYPASS", "Opto Bypass", B, 0, 1, 1, 1, 0},
    {"SC_LISTEN", "SC Listen", B, 0, 1, 1, 1, 0},
    {"ZEL_GLUE", "ZEL! Glue", F, 0, 100, 0.1f, 1, 0},
    {"ZEL_SMEAR", "ZEL! Smear", F, 0, 100, 0.1f, 1, 0},
    {"ZEL_PUSH", "ZEL! Push", F, 0, 100, 0.1f, 1, 0},
    {"WIDTH", "Stereo Width", F, -100, 100, 0.1f, 1, 0},
    {"FINAL_WIDTH", "Final Width", F, -100, 100, 0.1f, 1, 0},
    {"PRE_WIDTH_HPF", "Pre Width HPF", F, 20, 500, 1, 0.3f, 20},
    {"POST_WIDTH_HPF", "Post Width HPF", F, 20, 500, 1, 0.3f, 20},
    {"SAT_BYPASS", "Sat Bypass", B, 0, 1, 1, 1, 0},
    {"PRE_WIDTH_BYPASS", "Pre Width Bypass", B, 0, 1, 1, 1, 0},
    {"POST_WIDTH_BYPASS", "Post Width Bypass", B, 0, 1, 1, 1, 0},
    {"PRE_WIDTH_SC_LISTEN", "Pre Width SC Listen", B, 0, 1, 1, 1, 0},
    {"POST_WIDTH_SC_LISTEN", "Post Width SC Listen", B, 0, 1, 1, 1, 0},
    {"VOL_MATCH", "Volume Match", B, 0, 1, 1, 1, 1},
    {"LIMIT_ON", "Limiter On", B, 0, 1, 1, 1, 0},
    {"LIMIT_CEIL", "Limiter Ceiling", F, -24, 0, 0.01f, 1, 0},
    {"OS_RENDER", "Render HQ", B, 0, 1, 1, 1, 0},
    {"MIX", "Dry/Wet Mix", F, 0, 100, 0.1f, 1, 100},
    {"OUTPUT", "Master Output", F, -24, 24, 0.01f, 1, 0},
    {"ROUTING_STATE", "Routing Order", C, 0, 119, 1, 1, 13},
    {"LIMIT_TP", "Limiter True Peak", B, 0, 1, 1, 1, 0},
    {"OS_LIVE", "Live Oversampling", C, 0, 3, 1, 1, 0},
};
} // namespace

TEST (ParameterSet, FreshProcessorReportsItsParametersInHostOrder)
{
    KestrelProcessor processor;
    const auto& parameters = processor.getParameters();
    // Fatal, because the loop below indexes the expected table by the processor's count and would
    // read past its end if a parameter had been added.
    ASSERT_EQ (parameters.size(), (int) std::size (expectedParameters));

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto& row = expectedParameters[index];
        SCOPED_TRACE (row.id);

        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[index]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_EQ (ranged->getLabel(), "");

        // Ids and ranges alone can't tell the classes apart, so the concrete type is checked too:
        // only the branch of the row's own kind can come true.
        const bool kindMatches =
            (row.kind == Kind::floating && dynamic_cast<juce::AudioParameterFloat*> (ranged)) ||
            (row.kind == Kind::toggle && dynamic_cast<juce::AudioParameterBool*> (ranged)) ||
            (row.kind == Kind::choice && dynamic_cast<juce::AudioParameterChoice*> (ranged));
        EXPECT_TRUE (kindMatches);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);

        // The interval of 1 in the toggle and choice rows is not compared.
        if (row.kind == Kind::floating)
        {
            EXPECT_FLOAT_EQ (range.interval, row.interval);
        }

        // getDefaultValue gives a 0 to 1 position, so it is converted back before comparing: 13 /
        // 119, about 0.109, becomes 13 again. The next check reads the live raw value, which shows
        // that a new processor really starts at its defaults.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (processor.parameters.getRawParameterValue (row.id)->load(), row.defaultValue);
    }
}

TEST (ParameterSet, HighPassKnobsUseTheSkewedFrequencyScale)
{
    KestrelProcessor processor;
    auto* hpf = processor.parameters.getParameter ("FET_SC_HPF");
    // Normalised position = ((f - 20) / 480) ^ 0.3.
    EXPECT_NEAR (hpf->convertTo0to1 (140.0f), std::pow (120.0f / 480.0f, 0.3f), 1.0e-5f);
    // The middle of the knob's travel: 0.5 ^ (1 / 0.3) is about 0.0992, so 20 + 47.6 = 67.6, which
    // the interval of 1 snaps to 68. A linear scale would give 260.
    EXPECT_FLOAT_EQ (hpf->convertFrom0to1 (0.5f),
                     (float) juce::roundToInt (20.0f + 480.0f * std::pow (0.5f, 1.0f / 0.3f)));
}

// The gains step in 0.01 dB. A state saved while they stepped in 0.1 dB holds values on that grid, and
// each loads to the very float it loaded to then (start + 0.1f * n, the framework's snap at 0.1), so
// that old sessions and the presets render bit for bit as before; anything else lands on 0.01 dB.
TEST (ParameterSet, GainsStepInHundredthsOfADbAndLoadTenthsAsTheyAlwaysDid)
{
    KestrelProcessor processor;
    int gains = 0;

    for (const auto& spec : parameterTable)
    {
        if (spec.unit != ParameterUnit::decibels)
            continue;

        SCOPED_TRACE (spec.id);
        ++gains;
        auto* parameter = processor.parameters.getParameter (spec.id);
        // Sends a raw value to its 0 to 1 position and back, so the result carries the range's
        // snapping and clamping.
        const auto stored = [parameter] (float value)
        { return parameter->convertFrom0to1 (parameter->convertTo0to1 (value)); };

        EXPECT_FLOAT_EQ (spec.interval, 0.01f);
        // From -24 to 24 this is 480 steps, and the loop checks 481 values, both ends included.
        // Rounded because 0.1f is not exactly a tenth.
        const int tenths = juce::roundToInt ((spec.end - spec.start) / 0.1f);

        for (int n = 0; n <= tenths; ++n)
        {
            // As a state file writes it: the value's shortest decimal text, read back.
            const float saved = juce::String (spec.start + 0.1f * (float) n).getFloatValue();
            // Exact equality on purpose: EXPECT_FLOAT_EQ would let through a value a few float
            // steps away, which is enough to break bit for bit rendering.
            ASSERT_EQ (stored (saved), spec.start + 0.1f * (float) n) << saved;
        }

        // Values off the old grid go to the nearest hundredth: with a start of -24, -22.766 lands
        // on -22.77 and -22.764 on -22.76.
        EXPECT_NEAR (stored (spec.start + 1.23f), spec.start + 1.23f, 1.0e-5f);
        EXPECT_NEAR (stored (spec.start + 1.234f), spec.start + 1.23f, 1.0e-5f);
        EXPECT_NEAR (stored (spec.start + 1.236f), spec.start + 1.24f, 1.0e-5f);
        EXPECT_EQ (stored (spec.end + 1.0f), spec.end);
        EXPECT_EQ (stored (spec.start - 1.0f), spec.start);
    }

    // Without this count the test would pass with nothing checked if no entry were marked as
    // decibels. A new gain parameter has to raise it.
    EXPECT_EQ (gains, 6);
}

TEST (ParameterSet, ChoiceListsAreSpelledAsShown)
{
    KestrelProcessor processor;
    auto* ratio = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("FET_RATIO"));
    ASSERT_NE (ratio, nullptr);
    EXPECT_EQ (ratio->choices, (juce::StringArray{"4:1", "8:1", "12:1", "20:1", "All"}));

    auto* routing =
        dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("ROUTING_STATE"));
    ASSERT_NE (routing, nullptr);
    // Five stages can be ordered in 5! = 120 ways. The count also fixes the host's scale: one more
    // entry would move code 13 away from position 13 / 119.
    ASSERT_EQ (routing->choices.size(), 120);
    EXPECT_EQ (routing->getCurrentChoiceName(), "Sat>PreW>FET>PostW>Opto");
    EXPECT_FLOAT_EQ (routing->convertTo0to1 (13.0f), 13.0f / 119.0f);
}

TEST (RoutingCode, EncodeAndDecodeAreInversesOverAllOrders)
{
    std::set<StageOrder> seen;

    for (int code = 0; code < routingCodeCount; ++code)
    {
        const auto order = decodeRoutingOrder (code);
        auto sorted = order;
        std::sort (sorted.begin(), sorted.end());
        // Sorting must give 0 to 4 once each, which proves that no stage is dropped or doubled.
        EXPECT_EQ (sorted, (StageOrder{0, 1, 2, 3, 4})) << "code " << code;
        EXPECT_EQ (encodeRoutingOrder (order), code);
        seen.insert (order);

        if (code > 0)
        {
            // Strictly rising orders also rule out duplicates.
            EXPECT_TRUE (decodeRoutingOrder (code - 1) < order)
                << "codes must number orders lexicographically";
        }
    }

    EXPECT_EQ (seen.size(), 120u);
}

TEST (RoutingCode, TellingRowsDecodeToTheirOrderAndChoiceString)
{
    struct Row
    {
        int code;
        // Stage numbers in the order they run. Code 0 shows the numbering: 0 Sat, 1 FET, 2 Opto, 3
        // PreW, 4 PostW.
        StageOrder order;
        const char* text;
    };

    // Code 13 by hand: 13 = 0 * 24 + 2 * 6 + 0 * 2 + 1 * 1. Digit 0 picks stage 0; digit 2 picks 3
    // from {1, 2, 4, 3} once sorted; digit 0 picks 1 from {1, 2, 4}; digit 1 picks 4 from {2, 4};
    // 2 is left over.
    const Row rows[] = {
        {0, {0, 1, 2, 3, 4}, "Sat>FET>Opto>PreW>PostW"},   {1, {0, 1, 2, 4, 3}, "Sat>FET>Opto>PostW>PreW"},
        {2, {0, 1, 3, 2, 4}, "Sat>FET>PreW>Opto>PostW"},   {6, {0, 2, 1, 3, 4}, "Sat>Opto>FET>PreW>PostW"},
        {13, {0, 3, 1, 4, 2}, "Sat>PreW>FET>PostW>Opto"},  {24, {1, 0, 2, 3, 4}, "FET>Sat>Opto>PreW>PostW"},
        {119, {4, 3, 2, 1, 0}, "PostW>PreW>Opto>FET>Sat"},
    };

    const auto choices = routingChoiceStrings();

    for (const auto& row : rows)
    {
        EXPECT_EQ (decodeRoutingOrder (row.code), row.order) << row.code;
        EXPECT_EQ (encodeRoutingOrder (row.order), row.code);
        EXPECT_EQ (choices[row.code], row.text);
    }

    for (int code = 0; code < routingCodeCount; ++code)
    {
        const auto names = juce::StringArray::fromTokens (choices[code], ">", {});
        ASSERT_EQ (names.size(), 5);
        EXPECT_FALSE (choices[code].containsChar (' '));
        // Only the first name of each string is compared with the decoded order; full strings are
        // covered by the rows above.
        EXPECT_EQ (names[0], stageShortName (decodeRoutingOrder (code)[0]));
    }
}

TEST (RoutingCode, RawValuesAreRoundedAndClamped)
{
    // 1.0e30f lies outside the range of int, where a direct cast is undefined, so clamping has to
    // come before conversion. NaN compares false with every number, so range checks alone may miss
    // it; it must give 0.
    const std::pair<float, int> cases[] = {
        {12.6f, 13},    {12.4f, 12},   {-3.0f, 0},
        {119.4f, 119},  {500.0f, 119}, {0.0f, 0},
        {1.0e30f, 119}, {-1.0e30f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};

    for (auto [raw, code] : cases)
        EXPECT_EQ (routingCodeFromRaw (raw), code) << raw;
}
