#pragma once

#include <array>
#include <juce_audio_processors/juce_audio_processors.h>

// Parameter IDs: the automation and state keys. Never rename one.
namespace ParamIDs
{
inline constexpr auto input = "INPUT";
inline constexpr auto drive = "DRIVE";
inline constexpr auto satType = "SAT_TYPE";
inline constexpr auto fetInput = "FET_INPUT";
inline constexpr auto fetAttack = "FET_ATTACK";
inline constexpr auto fetRelease = "FET_RELEASE";
inline constexpr auto fetRatio = "FET_RATIO";
inline constexpr auto fetOutput = "FET_OUTPUT";
inline constexpr auto fetBypass = "FET_BYPASS";
inline constexpr auto fetScHpf = "FET_SC_HPF";
inline constexpr auto fetScListen = "FET_SC_LISTEN";
inline constexpr auto optoPeak = "OPTO_PEAK";
inline constexpr auto optoGain = "OPTO_GAIN";
inline constexpr auto scHpf = "SC_HPF";
inline constexpr auto optoMode = "OPTO_MODE";
inline constexpr auto optoBypass = "OPTO_BYPASS";
inline constexpr auto scListen = "SC_LISTEN";
inline constexpr auto zelGlue = "ZEL_GLUE";
inline constexpr auto zelSmear = "ZEL_SMEAR";
inline constexpr auto zelPush = "ZEL_PUSH";
inline constexpr auto width = "WIDTH";
inline constexpr auto finalWidth = "FINAL_WIDTH";
inline constexpr auto preWidthHpf = "PRE_WIDTH_HPF";
inline constexpr auto postWidthHpf = "POST_WIDTH_HPF";
inline constexpr auto satBypass = "SAT_BYPASS";
inline constexpr auto preWidthBypass = "PRE_WIDTH_BYPASS";
inline constexpr auto postWidthBypass = "POST_WIDTH_BYPASS";
inline constexpr auto preWidthScListen = "PRE_WIDTH_SC_LISTEN";
inline constexpr auto postWidthScListen = "POST_WIDTH_SC_LISTEN";
inline constexpr auto volMatch = "VOL_MATCH";
inline constexpr auto limitOn = "LIMIT_ON";
inline constexpr auto limitCeil = "LIMIT_CEIL";
inline constexpr auto osRender = "OS_RENDER";
inline constexpr auto mix = "MIX";
inline constexpr auto output = "OUTPUT";
inline constexpr auto routingState = "ROUTING_STATE";
// Added after the first release's 36; their defaults keep the sound a state without them had.
inline constexpr auto limitTruePeak = "LIMIT_TP";
inline constexpr auto osLive = "OS_LIVE";
} // namespace ParamIDs

// A parameter's raw value as the framework keeps it (atomic), looked up once so that the audio thread never
// searches by ID.
struct RawParameter
{
    const std::atomic<float>* value = nullptr;
    float get() const noexcept { return value->load (std::memory_order_relaxed); }
    bool isOn() const noexcept { return get() > 0.5f; }
};

// Every parameter's raw value, by name. Bound to the IDs by parameterTable.
struct RawParameters
{
    RawParameter input, drive, satType, fetInput, fetAttack, fetRelease, fetRatio, fetOutput, fetBypass,
        fetScHpf, fetScListen, optoPeak, optoGain, scHpf, optoMode, optoBypass, scListen, zelGlue, zelSmear,
        zelPush, width, finalWidth, preWidthHpf, postWidthHpf, satBypass, preWidthBypass, postWidthBypass,
        preWidthScListen, postWidthScListen, volMatch, limitOn, limitCeil, osRender, mix, output,
        routingState, limitTruePeak, osLive;
};

enum class ParameterType
{
    floating,
    toggle,
    choice
};

// The unit a float parameter's raw value is in, for the plug-in descriptions and the renderer's listing.
// The parameters themselves carry no unit label: the editor's controls show their own.
enum class ParameterUnit
{
    none,
    decibels,
    hertz,
    percent
};

// One parameter: its ID, name, type, range (start, end, interval, skew, for floats), default (0 or 1 for a
// toggle, the index for a choice), choice list, the raw value it fills and its unit.
struct ParameterSpec
{
    const char* id;
    const char* name;
    ParameterType type;
    float start, end, interval, skew;
    float defaultValue;
    juce::StringArray (*choices)();
    RawParameter RawParameters::*raw;
    ParameterUnit unit = ParameterUnit::none;
    // A switch's two states as the editor names them, where it names them ("Even" and "Odd").
    const char* offLabel = nullptr;
    const char* onLabel = nullptr;
    // The coarser step a float parameter had before its present one, or 0: a value on that grid keeps the
    // float it snapped to then, so that states and presets saved then load exactly as they did.
    float formerInterval = 0.0f;
};

inline constexpr int parameterCount = 38;
// The first release had the first 36; states and sessions it saved hold only those.
inline constexpr int firstReleaseParameterCount = 36;

// The parameters in the order the host sees them: the layout, the raw-value lookup and the tests read this.
extern const std::array<ParameterSpec, parameterCount> parameterTable;

// The row of parameterTable with this ID, or nullptr.
const ParameterSpec* findParameterSpec (const juce::String& id);

RawParameters lookUpRawParameters (juce::AudioProcessorValueTreeState& tree);

// A normalised value moved onto the parameter's nearest step: what a host should read back of it.
inline float onItsStep (const juce::RangedAudioParameter& parameter, float normalised)
{
    return parameter.convertTo0to1 (parameter.convertFrom0to1 (normalised));
}

// The reorderable stages, in the order the stage table and routing code index them.
enum StageIndex : int
{
    saturationStage = 0,
    fetStage = 1,
    optoStage = 2,
    preWidthStage = 3,
    postWidthStage = 4
};

inline constexpr int stageCount = 5;
inline constexpr int routingCodeCount = 120;
inline constexpr int defaultRoutingCode = 13;

using StageOrder = std::array<int, stageCount>;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

// Code 0..119 -> order of stage indices (lexicographic numbering); a code out of range is clamped.
StageOrder decodeRoutingOrder (int code);

// Order (a permutation of 0..4) -> code 0..119.
int encodeRoutingOrder (const StageOrder& order);

// How every reader turns the raw "ROUTING_STATE" value into a code: round, then clamp.
int routingCodeFromRaw (float rawValue);

// "Sat>PreW>FET>PostW>Opto" and so on, in code order.
juce::StringArray routingChoiceStrings();

const char* stageShortName (int stageIndex);
