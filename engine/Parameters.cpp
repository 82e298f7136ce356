/*
 * Describes the plug-in's parameters in one constant table and numbers the orders its five stages
 * can run in. createParameterLayout turns the rows into host parameters; once a value tree has
 * been built from that layout, lookUpRawParameters binds each row's member to the tree's atomic
 * value. For routing, a raw value goes through routingCodeFromRaw and then decodeRoutingOrder, and
 * the choice list is made by the same decoding, so list index and code agree.
 */
#include "engine/Parameters.h"

namespace
{
// The weight of each position in a routing code: factorials[k] is the number of ways to arrange
// the stages after position k, from 4! = 24 down to 0! = 1. Five first stages times 24 make the
// 120 codes, so a change of stageCount needs new weights here and a new routingCodeCount.
constexpr int factorials[stageCount] = {24, 6, 2, 1, 1};

// A range and unit that rows can share. A formerInterval above 0 makes floatRange keep the older
// grid's floats, and skew then has to be 1.
struct FloatRange
{
    float start, end, interval, skew;
    ParameterUnit unit;
    float formerInterval = 0.0f;
};

// Gains move in steps of 0.01 dB (they moved in 0.1 dB): fine enough that automation set at every sample
// leaves no stair in the level, which the glide alone would not smooth away.
constexpr float formerDbInterval = 0.1f;
constexpr FloatRange gainDb{-24.0f, 24.0f, 0.01f, 1.0f, ParameterUnit::decibels, formerDbInterval};
// Drive and peak reduction are amounts on a scale of 0 to 100, not shares of something.
constexpr FloatRange amount{0.0f, 100.0f, 0.1f, 1.0f, ParameterUnit::none};
constexpr FloatRange percent{0.0f, 100.0f, 0.1f, 1.0f, ParameterUnit::percent};
constexpr FloatRange widthPercent{-100.0f, 100.0f, 0.1f, 1.0f, ParameterUnit::percent};
constexpr FloatRange timeScale{1.0f, 7.0f, 0.1f, 1.0f, ParameterUnit::none};
// A skew below 1 gives low frequencies more of the control's travel: its middle lies at 20 + 480 *
// 0.5^(1/0.3), about 68 Hz, where a linear range would have 260 Hz.
constexpr FloatRange highPassHz{20.0f, 500.0f, 1.0f, 0.3f, ParameterUnit::hertz};
constexpr FloatRange makeUpDb{0.0f, 24.0f, 0.01f, 1.0f, ParameterUnit::decibels, formerDbInterval};
constexpr FloatRange ceilingDb{-24.0f, 0.0f, 0.01f, 1.0f, ParameterUnit::decibels, formerDbInterval};

using Raw = RawParameter RawParameters::*;

// The initialisers here and in the two helpers below go by position, in the order ParameterSpec
// declares its fields. Neighbours of one type, such as start and end, can trade places without a
// compile error.
constexpr ParameterSpec floating (const char* id, const char* name, FloatRange range, float defaultValue,
                                  Raw raw)
{
    return {id,
            name,
            ParameterType::floating,
            range.start,
            range.end,
            range.interval,
            range.skew,
            defaultValue,
            nullptr,
            raw,
            range.unit,
            nullptr,
            nullptr,
            range.formerInterval};
}

constexpr ParameterSpec toggle (const char* id, const char* name, bool defaultOn, Raw raw,
                                const char* offLabel = nullptr, const char* onLabel = nullptr)
{
    return {id,      name, ParameterType::toggle, 0.0f,     1.0f,   1.0f, 1.0f, defaultOn ? 1.0f : 0.0f,
            nullptr, raw,  ParameterUnit::none,   offLabel, onLabel};
}

// The choices come as a function because a juce::StringArray cannot sit in a constexpr table;
// createParameterLayout calls it. Start and end stay 0, as the host parameter takes its range from
// the list.
constexpr ParameterSpec choice (const char* id, const char* name, juce::StringArray (*choices)(),
                                int defaultIndex, Raw raw)
{
    return {id, name, ParameterType::choice, 0.0f, 0.0f, 1.0f, 1.0f, (float) defaultIndex, choices, raw};
}

juce::StringArray fetRatioChoices()
{
    return {"4:1", "8:1", "12:1", "20:1", "All"};
}

juce::StringArray liveOversamplingChoices()
{
    return {"Off", "2x", "4x", "8x"};
}
} // namespace

const char* stageShortName (int stageIndex)
{
    // In the order of StageIndex, which the clamped index below relies on.
    static constexpr const char* names[stageCount] = {"Sat", "FET", "Opto", "PreW", "PostW"};
    return names[juce::jlimit (0, stageCount - 1, stageIndex)];
}

namespace
{
// Reads the code in the factorial number system: each digit picks one of the stages still unused,
// kept in ascending order, which makes the numbering lexicographic. Code 13 has the digits 0, 2,
// 0, 1, 0: 0 from {0,1,2,3,4}, 3 from {1,2,3,4}, 1 from {1,2,4}, 4 from {2,4}, then 2. The code
// must be 0 to 119, or a digit would index outside the pool.
constexpr StageOrder computeRoutingOrder (int code)
{
    int pool[stageCount] = {0, 1, 2, 3, 4};
    int poolSize = stageCount;
    int remainder = code;
    StageOrder order{};

    for (int k = 0; k < stageCount; ++k)
    {
        const int digit = remainder / factorials[k];
        remainder %= factorials[k];
        order[(size_t) k] = pool[digit];

        // Closes the gap so that the unused stages stay ascending. The stale last entry is out of
        // reach, since the next digit is below the reduced pool size.
        for (int j = digit; j < poolSize - 1; ++j)
            pool[j] = pool[j + 1];

        --poolSize;
    }

    return order;
}

// Worked out at compile time: the audio thread looks its order up every block.
constexpr auto routingOrders = []
{
    std::array<StageOrder, routingCodeCount> orders{};

    for (int code = 0; code < routingCodeCount; ++code)
        orders[(size_t) code] = computeRoutingOrder (code);

    return orders;
}();
} // namespace

StageOrder decodeRoutingOrder (int code)
{
    return routingOrders[(size_t) juce::jlimit (0, routingCodeCount - 1, code)];
}

// The inverse of computeRoutingOrder: the digit at position k counts the smaller stages that come
// later, which is the place order[k] had in the pool. For 0, 3, 1, 4, 2 the digits are 0, 2, 0, 1,
// 0, so the code is 2 * 6 + 1 * 1 = 13.
int encodeRoutingOrder (const StageOrder& order)
{
    int code = 0;

    for (size_t k = 0; k < (size_t) stageCount; ++k)
    {
        int smallerAfter = 0;

        for (size_t j = k + 1; j < (size_t) stageCount; ++j)
            if (order[j] < order[k])
                ++smallerAfter;

        code += smallerAfter * factorials[k];
    }

    return code;
}

int routingCodeFromRaw (float rawValue)
{
    // NaN would make roundToInt undefined; treat it as the lowest code.
    if (!(rawValue == rawValue))
        return 0;

    // The inner limit has to come first, because a float beyond int's range has no defined
    // conversion: infinity becomes 1.0e6 and then 119.
    return juce::jlimit (0, routingCodeCount - 1,
                         juce::roundToInt (juce::jlimit (-1.0e6f, 1.0e6f, rawValue)));
}

juce::StringArray routingChoiceStrings()
{
    juce::StringArray choices;

    // Entry n has to describe code n, because the choice parameter's raw value is the index of the
    // entry.
    for (int code = 0; code < routingCodeCount; ++code)
    {
        juce::StringArray names;

        for (auto stage : decodeRoutingOrder (code))
            names.add (stageShortName (stage));

        choices.add (names.joinIntoString (">"));
    }

    return choices;
}

using namespace ParamIDs;
using R = RawParameters;

// Row order matters: the processor's value arrays are indexed by it, and the first 36 rows are
// those that older states hold. A new parameter therefore goes at the end, with a member in
// RawParameters and a higher parameterCount.
constexpr std::array<ParameterSpec, parameterCount> parameterTable{{
    floating (input, "Input Gain", gainDb, 0.0f, &R::input),
    floating (drive, "Saturation Drive", amount, 0.0f, &R::drive),
    toggle (satType, "Sat Character", false, &R::satType, "Even", "Odd"),
    floating (fetInput, "FET Input", gainDb, 0.0f, &R::fetInput),
    floating (fetAttack, "FET Attack", timeScale, 4.0f, &R::fetAttack),
    floating (fetRelease, "FET Release", timeScale, 4.0f, &R::fetRelease),
    choice (fetRatio, "FET Ratio", fetRatioChoices, 0, &R::fetRatio),
    floating (fetOutput, "FET Output", gainDb, 0.0f, &R::fetOutput),
    toggle (fetBypass, "FET Bypass", false, &R::fetBypass),
    floating (fetScHpf, "FET Sidechain HPF", highPassHz, 20.0f, &R::fetScHpf),
    toggle (fetScListen, "FET SC Listen", false, &R::fetScListen),
    floating (optoPeak, "Peak Reduction", amount, 0.0f, &R::optoPeak),
    floating (optoGain, "Opto Gain", makeUpDb, 0.0f, &R::optoGain),
    floating (scHpf, "Sidechain HPF", highPassHz, 20.0f, &R::scHpf),
    toggle (optoMode, "Opto Mode", false, &R::optoMode),
    toggle (optoBypass, "Opto Bypass", false, &R::optoBypass),
    toggle (scListen, "SC Listen", false, &R::scListen),
    floating (zelGlue, "ZEL! Glue", percent, 0.0f, &R::zelGlue),
    floating (zelSmear, "ZEL! Smear", percent, 0.0f, &R::zelSmear),
    floating (zelPush, "ZEL! Push", percent, 0.0f, &R::zelPush),
    floating (width, "Stereo Width", widthPercent, 0.0f, &R::width),
    floating (finalWidth, "Final Width", widthPercent, 0.0f, &R::finalWidth),
    floating (preWidthHpf, "Pre Width HPF", highPassHz, 20.0f, &R::preWidthHpf),
    floating (postWidthHpf, "Post Width HPF", highPassHz, 20.0f, &R::postWidthHpf),
    toggle (satBypass, "Sat Bypass", false, &R::satBypass),
    toggle (preWidthBypass, "Pre Width Bypass", false, &R::preWidthBypass),
    toggle (postWidthBypass, "Post Width Bypass", false, &R::postWidthBypass),
    toggle (preWidthScListen, "Pre Width SC Listen", false, &R::preWidthScListen),
    toggle (postWidthScListen, "Post Width SC Listen", false, &R::postWidthScListen),
    toggle (volMatch, "Volume Match", true, &R::volMatch),
    toggle (limitOn, "Limiter On", false, &R::limitOn),
    floating (limitCeil, "Limiter Ceiling", ceilingDb, 0.0f, &R::limitCeil),
    toggle (osRender, "Render HQ", false, &R::osRender),
    floating (mix, "Dry/Wet Mix", percent, 100.0f, &R::mix),
    floating (output, "Master Output", gainDb, 0.0f, &R::output),
    choice (routingState, "Routing Order", routingChoiceStrings, defaultRoutingCode, &R::routingState),
    toggle (limitTruePeak, "Limiter True Peak", false, &R::limitTruePeak),
    choice (osLive, "Live Oversampling", liveOversamplingChoices, 0, &R::osLive),
}};

// Each raw value is filled by exactly one row: with as many rows as members and no member twice, none is
// left unbound.
static_assert (sizeof (RawParameters) == parameterCount * sizeof (RawParameter));
// Compares each pair of rows once at compile time, so a row copied with its old member left in
// stops the build.
static_assert (
    []
    {
        for (size_t i = 0; i < parameterTable.size(); ++i)
            for (size_t j = i + 1; j < parameterTable.size(); ++j)
                if (parameterTable[i].raw == parameterTable[j].raw)
                    return false;
        return true;
    }());

namespace
{
// The framework's snap onto the interval (rounding as it rounds, in float), except that a value on the
// former, coarser grid lands where that grid put it: the two products round differently.
float snapOntoSteps (float start, float end, float value, float interval, float formerInterval) noexcept
{
    // On the gain range, 1.2 dB is 2520 fine steps and 252 former ones above -24; as 2520 is 252 *
    // 10, the result is start + 0.1f * 252, the float the former grid gave. 1.23 dB is 2523 fine
    // steps, which matches no former step, so it becomes start + 0.01f * 2523.
    const float steps = std::floor ((value - start) / interval + 0.5f);
    const float formerSteps = std::floor ((value - start) / formerInterval + 0.5f);
    const float stepsPerFormer = std::round (formerInterval / interval);
    value = steps == formerSteps * stepsPerFormer ? start + formerInterval * formerSteps
                                                  : start + interval * steps;
    return (value <= start || end <= start) ? start : (value >= end ? end : value);
}

juce::NormalisableRange<float> floatRange (const ParameterSpec& spec)
{
    if (spec.formerInterval <= 0.0f)
        return {spec.start, spec.end, spec.interval, spec.skew};

    // Linear, as the plain range with skew 1 maps.
    jassert (spec.skew == 1.0f);
    // The snap function captures both intervals by value, so the range holds no reference to spec.
    juce::NormalisableRange<float> range{
        spec.start, spec.end,
        [] (float start, float end, float proportion) { return start + (end - start) * proportion; },
        [] (float start, float end, float value) { return (value - start) / (end - start); },
        [interval = spec.interval, former = spec.formerInterval] (float start, float end, float value)
        { return snapOntoSteps (start, end, value, interval, former); }};
    // The constructor that takes functions leaves this field at 0. Snapping goes through the
    // function above; the field serves code that reads it, such as AudioParameterFloat when it
    // chooses how many decimals to show.
    range.interval = spec.interval;
    return range;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> p;

    for (const auto& spec : parameterTable)
    {
        const juce::ParameterID id{spec.id, 1};

        // Only floats use the row's range; the other two JUCE classes bring their own.
        switch (spec.type)
        {
            case ParameterType::floating:
                p.push_back (std::make_unique<juce::AudioParameterFloat> (id, spec.name, floatRange (spec),
                                                                          spec.defaultValue));
                break;
            case ParameterType::toggle:
                p.push_back (
                    std::make_unique<juce::AudioParameterBool> (id, spec.name, spec.defaultValue > 0.5f));
                break;
            case ParameterType::choice:
                p.push_back (std::make_unique<juce::AudioParameterChoice> (id, spec.name, spec.choices(),
                                                                           (int) spec.defaultValue));
                break;
        }
    }

    // The layout moves the pointers out of the vector and owns the parameters from here on.
    return {p.begin(), p.end()};
}

const ParameterSpec* findParameterSpec (const juce::String& id)
{
    for (const auto& spec : parameterTable)
        if (id == spec.id)
            return &spec;

    return nullptr;
}

// The tree must have been built from createParameterLayout, since getRawParameterValue returns
// null for an ID it does not know and RawParameter::get reads through the pointer unchecked. The
// result points into the tree and must not outlive it.
RawParameters lookUpRawParameters (juce::AudioProcessorValueTreeState& tree)
{
    RawParameters raw;

    for (const auto& spec : parameterTable)
        raw.*(spec.raw) = RawParameter{tree.getRawParameterValue (spec.id)};

    return raw;
}
