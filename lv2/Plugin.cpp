/*
 * Adapts a KestrelProcessor to the LV2 C interface: the static descriptor's lambdas cast the
 * host's handle back to a PluginInstance and forward each call. The host first connects buffers by
 * port index; activate and each run then carry changed control values into the processor's
 * parameters, and run processes audio in place on the output buffers. State travels as one text
 * property holding the processor's own state, while restore also accepts a bare program index. A
 * successful restore sets a flag that the next pass over the control ports consumes, so old port
 * values do not overwrite what was restored.
 */
#include "lv2/Plugin.h"

#include "lv2/Features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace lv2
{
namespace
{
// What the processor is prepared for when the host does not say; longer blocks it runs in pieces.
constexpr int defaultMaxBlockLength = 4096;
// Caps what the host announces: 512 prepares for 512, 65536 for 8192, and 0 or less falls back to
// the default above.
constexpr int largestPreparedBlock = 8192;

std::unique_ptr<KestrelProcessor> makeProcessor()
{
    // A static the framework reports as the format it was loaded as, so it is set before the
    // processor's constructor could ask.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_LV2;
    auto processor = std::make_unique<KestrelProcessor>();
    processor->feedDisplayOnlyToEditors();
    return processor;
}

// Keeps the table's order, so one row number addresses the parameter, its control port, its last
// host value and its held flag. The pointers are used unchecked later, so every id in the table
// must exist in the processor.
RangedAudioParameterList findParameters (KestrelProcessor& processor)
{
    RangedAudioParameterList list{};
    for (size_t row = 0; row < parameterTable.size(); ++row)
        list[row] = processor.parameters.getParameter (parameterTable[row].id);
    return list;
}

juce::String uriWith (const char* suffix)
{
    return juce::String (JucePlugin_LV2URI) + suffix;
}
} // namespace

// The URID map is used only here; save and restore work from the stored numbers.
PluginInstance::PluginInstance (double rate, const LV2_URID_Map& map, int maxBlock)
    : processor (makeProcessor())
    , parameters (findParameters (*processor))
    , sampleRate (rate)
    , maxBlockLength (maxBlock > 0 ? std::min (maxBlock, largestPreparedBlock) : defaultMaxBlockLength)
    , stateKey (map.map (map.handle, uriWith (stateKeySuffix).toRawUTF8()))
    , programKey (map.map (map.handle, uriWith (programKeySuffix).toRawUTF8()))
    , atomString (map.map (map.handle, LV2_ATOM__String))
    , atomInt (map.map (map.handle, LV2_ATOM__Int))
{
    // NaN differs from every number, so the first finite value on each port counts as a change.
    for (auto& value : hostValues)
        value.store (std::numeric_limits<float>::quiet_NaN());

    processor->setRateAndBufferSizeDetails (sampleRate, maxBlockLength);
}

PluginInstance::~PluginInstance() = default;

// Hosts may connect every port before every run (Ardour does): one store, sorted out where it is read.
void PluginInstance::connect (uint32_t port, void* data) noexcept
{
    if (port < portCount)
        ports[port] = static_cast<float*> (data);
}

void PluginInstance::activate()
{
    // Settings the host gave before starting are in place when the processor prepares, as the renderer
    // sets them before its first block.
    applyHostValues();
    processor->prepareToPlay (sampleRate, maxBlockLength);
}

// Compares each port with the host's previous value, not with the parameter. If the port stays at
// 0.5 while a preset sets 0.8, the preset stands until the port moves, say to 0.6.
void PluginInstance::applyHostValues() noexcept
{
    for (size_t row = 0; row < parameterCount; ++row)
    {
        const auto* port = ports[parameterPort (row)];
        if (port == nullptr)
            continue;

        const float value = *port;
        // NaN compares unequal to itself, so a port that reads NaN is taken once and never applied.
        if (value == hostValues[row].load (std::memory_order_relaxed) || !std::isfinite (value))
            continue;

        // Recorded before the test below, so a value that arrives during an editor gesture or just
        // after a restore counts as seen and is not applied late.
        hostValues[row].store (value, std::memory_order_relaxed);
        if (adoptHostValues || heldByEditor[row].load())
            continue;

        // The same calls the framework's own wrappers make for a host's change: the value, snapped to
        // the parameter's steps, then its listeners, but not the host, which made it.
        auto* parameter = parameters[row];
        // Converting back to raw units is what snaps: with a range of 0 to 10 in steps of 1, a
        // port at 3.4 becomes 3, then 0.3.
        const auto normalised =
            parameter->convertTo0to1 (parameter->convertFrom0to1 (parameter->convertTo0to1 (value)));
        if (normalised != parameter->getValue())
        {
            parameter->setValue (normalised);
            parameter->sendValueChangedMessageToListeners (normalised);
        }
    }
    adoptHostValues = false;
}

void PluginInstance::run (uint32_t frames) noexcept
{
    applyHostValues();
    const auto* freeWheeling = ports[freeWheelingPort];
    const auto* enabled = ports[enabledPort];
    // An unconnected switch port means the ordinary case: real time here, and processing rather
    // than bypass below.
    processor->setNonRealtime (freeWheeling != nullptr && *freeWheeling > 0.5f);

    const float* audioIn[2]{ports[audioInputPort[0]], ports[audioInputPort[1]]};
    float* audioOut[2]{ports[audioOutputPort[0]], ports[audioOutputPort[1]]};

    // Without all four audio buffers the audio is skipped, but control values were already applied
    // and latency is still reported.
    if (audioIn[0] != nullptr && audioIn[1] != nullptr && audioOut[0] != nullptr && audioOut[1] != nullptr)
    {
        // In place on the output buffers, which a host may also have given as the inputs.
        for (int c = 0; c < 2; ++c)
            if (audioOut[c] != audioIn[c])
                std::memmove (audioOut[c], audioIn[c], frames * sizeof (float));

        hostBlock.setDataToReferTo (audioOut, 2, (int) frames);
        if (enabled == nullptr || *enabled > 0.5f)
            processor->processBlock (hostBlock, noMidi);
        else
            processor->processBlockBypassed (hostBlock, noMidi);
    }

    // Written after processing, so a latency changed during this block is reported in the same
    // run.
    if (auto* latency = ports[latencyPort])
        *latency = (float) processor->getLatencySamples();
}

LV2_State_Status PluginInstance::save (LV2_State_Store_Function store, LV2_State_Handle handle)
{
    juce::MemoryBlock block;
    processor->getStateInformation (block);
    const auto text = block.toBase64Encoding();
    // The byte count leaves out the terminator, which an LV2 string includes: 10 characters are
    // stored as 11 bytes.
    return store (handle, stateKey, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, atomString,
                  LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
}

// The full state wins over the program index. A wrong type or a missing property returns before
// the processor or the adopt flag is touched.
LV2_State_Status PluginInstance::restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
{
    size_t size = 0;
    uint32_t type = 0, flags = 0;

    if (const auto* data = retrieve (handle, stateKey, &size, &type, &flags))
    {
        if (type != atomString)
            return LV2_STATE_ERR_BAD_TYPE;

        // The read is bounded by the stored size, whether or not a terminator is present. The
        // decoder must stay the counterpart of toBase64Encoding in save, as JUCE's format differs
        // from standard base64.
        juce::MemoryBlock block;
        block.fromBase64Encoding (juce::String::fromUTF8 (
            static_cast<const char*> (data), (int) strnlen (static_cast<const char*> (data), size)));
        processor->setStateInformation (block.getData(), (int) block.getSize());
    }
    else if (const auto* program = retrieve (handle, programKey, &size, &type, &flags))
    {
        if (type != atomInt || size != sizeof (int32_t))
            return LV2_STATE_ERR_BAD_TYPE;

        int32_t index = 0;
        // Copied rather than dereferenced, since the host's untyped pointer promises no alignment
        // for an int32_t.
        std::memcpy (&index, program, sizeof (index));
        processor->setCurrentProgram (index);
    }
    else
        return LV2_STATE_ERR_NO_PROPERTY;

    // Plain bool shared with run: LV2 forbids calling restore concurrently with the instance's
    // other functions.
    adoptHostValues = true;
    return LV2_STATE_SUCCESS;
}

namespace
{
// bufsz:maxBlockLength from the options, when the host gives it; 0 otherwise.
int findMaxBlockLength (const LV2_Feature* const* features, const LV2_URID_Map& map)
{
    const auto* options = findFeature<const LV2_Options_Option> (features, LV2_OPTIONS__options);
    if (options == nullptr)
        return 0;

    const auto key = map.map (map.handle, LV2_BUF_SIZE__maxBlockLength);
    const auto intType = map.map (map.handle, LV2_ATOM__Int);
    // The options array ends with a zero key. Type and size are both checked before the value is
    // read as an int32_t.
    for (auto* option = options; option->key != 0; ++option)
        if (option->key == key && option->type == intType && option->size == sizeof (int32_t))
            return *static_cast<const int32_t*> (option->value);
    return 0;
}

PluginInstance& self (LV2_Handle handle)
{
    return *static_cast<PluginInstance*> (handle);
}

const LV2_State_Interface stateInterface{
    [] (LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t,
        const LV2_Feature* const*) { return self (h).save (store, state); },
    [] (LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
        const LV2_Feature* const*) { return self (h).restore (retrieve, state); }};

// Fields are positional and must follow LV2_Descriptor's order. Deactivate does nothing, so what
// activate prepared stays until the next activate or cleanup.
const LV2_Descriptor descriptor{
    JucePlugin_LV2URI,
    [] (const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        const auto* map = findFeature<const LV2_URID_Map> (features, LV2_URID__map);
        // Written as a negation so that a NaN rate is refused along with zero and negative ones.
        if (map == nullptr || !(rate > 0.0))
            return nullptr;
        // The host holds the only pointer to the instance; the cleanup entry below deletes it.
        return new PluginInstance (rate, *map, findMaxBlockLength (features, *map));
    },
    [] (LV2_Handle h, uint32_t port, void* data) { self (h).connect (port, data); },
    [] (LV2_Handle h) { self (h).activate(); },
    [] (LV2_Handle h, uint32_t frames) { self (h).run (frames); },
    [] (LV2_Handle) {},
    [] (LV2_Handle h) { delete &self (h); },
    [] (const char* uri) -> const void*
    { return std::strcmp (uri, LV2_STATE__interface) == 0 ? &stateInterface : nullptr; }};
} // namespace
} // namespace lv2

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    // Hosts count up from 0 until they get null, so this announces exactly one plug-in.
    return index == 0 ? &lv2::descriptor : nullptr;
}
