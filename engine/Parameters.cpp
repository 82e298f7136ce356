#include "engine/Parameters.h"

namespace
{
constexpr int factorials[stageCount] = { 24, 6, 2, 1, 1 };

using Range = juce::NormalisableRange<float>;

std::unique_ptr<juce::AudioParameterFloat> makeFloat (const char* id, const char* name, Range range,
                                                      float defaultValue)
{
    return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range,
                                                        defaultValue);
}

std::unique_ptr<juce::AudioParameterBool> makeBool (const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
}

Range gainDbRange() { return { -24.0f, 24.0f, 0.1f, 1.0f }; }
Range percentRange() { return { 0.0f, 100.0f, 0.1f, 1.0f }; }
Range widthRange() { return { -100.0f, 100.0f, 0.1f, 1.0f }; }
Range timeScaleRange() { return { 1.0f, 7.0f, 0.1f, 1.0f }; }
Range highPassRange() { return { 20.0f, 500.0f, 1.0f, 0.3f }; }
} // namespace

const char* stageShortName (int stageIndex)
{
    static constexpr const char* names[stageCount] = { "Sat", "FET", "Opto", "PreW", "PostW" };
    return names[juce::jlimit (0, stageCount - 1, stageIndex)];
}

StageOrder decodeRoutingOrder (int code)
{
    int pool[stageCount] = { 0, 1, 2, 3, 4 };
    int poolSize = stageCount;
    int remainder = code;
    StageOrder order {};

    for (int k = 0; k < stageCount; ++k)
    {
        const int digit = remainder / factorials[k];
        remainder %= factorials[k];
        order[(size_t) k] = pool[digit];

        for (int j = digit; j < poolSize - 1; ++j)
            pool[j] = pool[j + 1];

        --poolSize;
    }

    return order;
}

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
    if (! (rawValue == rawValue))
        return 0;

    return juce::jlimit (0, routingCodeCount - 1, juce::roundToInt (juce::jlimit (-1.0e6f, 1.0e6f, rawValue)));
}

juce::StringArray routingChoiceStrings()
{
    juce::StringArray choices;

    for (int code = 0; code < routingCodeCount; ++code)
    {
        juce::StringArray names;

        for (auto stage : decodeRoutingOrder (code))
            names.add (stageShortName (stage));

        choices.add (names.joinIntoString (">"));
    }

    return choices;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace ParamIDs;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> p;

    p.push_back (makeFloat (input, "Input Gain", gainDbRange(), 0.0f));
    p.push_back (makeFloat (drive, "Saturation Drive", percentRange(), 0.0f));
    p.push_back (makeBool (satType, "Sat Character", false));
    p.push_back (makeFloat (fetInput, "FET Input", gainDbRange(), 0.0f));
    p.push_back (makeFloat (fetAttack, "FET Attack", timeScaleRange(), 4.0f));
    p.push_back (makeFloat (fetRelease, "FET Release", timeScaleRange(), 4.0f));
    p.push_back (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { fetRatio, 1 }, "FET Ratio",
        juce::StringArray { "4:1", "8:1", "12:1", "20:1", "All" }, 0));
    p.push_back (makeFloat (fetOutput, "FET Output", gainDbRange(), 0.0f));
    p.push_back (makeBool (fetBypass, "FET Bypass", false));
    p.push_back (makeFloat (fetScHpf, "FET Sidechain HPF", highPassRange(), 20.0f));
    p.push_back (makeBool (fetScListen, "FET SC Listen", false));
    p.push_back (makeFloat (optoPeak, "Peak Reduction", percentRange(), 0.0f));
    p.push_back (makeFloat (optoGain, "Opto Gain", { 0.0f, 24.0f, 0.1f, 1.0f }, 0.0f));
    p.push_back (makeFloat (scHpf, "Sidechain HPF", highPassRange(), 20.0f));
    p.push_back (makeBool (optoMode, "Opto Mode", false));
    p.push_back (makeBool (optoBypass, "Opto Bypass", false));
    p.push_back (makeBool (scListen, "SC Listen", false));
    p.push_back (makeFloat (zelGlue, "ZEL! Glue", percentRange(), 0.0f));
    p.push_back (makeFloat (zelSmear, "ZEL! Smear", percentRange(), 0.0f));
    p.push_back (makeFloat (zelPush, "ZEL! Push", percentRange(), 0.0f));
    p.push_back (makeFloat (width, "Stereo Width", widthRange(), 0.0f));
    p.push_back (makeFloat (finalWidth, "Final Width", widthRange(), 0.0f));
    p.push_back (makeFloat (preWidthHpf, "Pre Width HPF", highPassRange(), 20.0f));
    p.push_back (makeFloat (postWidthHpf, "Post Width HPF", highPassRange(), 20.0f));
    p.push_back (makeBool (satBypass, "Sat Bypass", false));
    p.push_back (makeBool (preWidthBypass, "Pre Width Bypass", false));
    p.push_back (makeBool (postWidthBypass, "Post Width Bypass", false));
    p.push_back (makeBool (preWidthScListen, "Pre Width SC Listen", false));
    p.push_back (makeBool (postWidthScListen, "Post Width SC Listen", false));
    p.push_back (makeBool (volMatch, "Volume Match", true));
    p.push_back (makeBool (limitOn, "Limiter On", false));
    p.push_back (makeFloat (limitCeil, "Limiter Ceiling", { -24.0f, 0.0f, 0.1f, 1.0f }, 0.0f));
    p.push_back (makeBool (osRender, "Render HQ", false));
    p.push_back (makeFloat (mix, "Dry/Wet Mix", percentRange(), 100.0f));
    p.push_back (makeFloat (output, "Master Output", gainDbRange(), 0.0f));
    p.push_back (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID { routingState, 1 }, "Routing Order", routingChoiceStrings(), defaultRoutingCode));

    return { p.begin(), p.end() };
}
