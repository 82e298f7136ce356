#pragma once

// One LV2 instance: the processor, the ports it reads, and what it last saw of the host's values.
//
// The host owns the control ports. A value the host writes there is applied to the processor's parameter
// when it changes, so the state the host restores, a preset and the editor's own changes stay until the
// host itself moves that control. The editor (lv2/Ui.cpp) reaches this object through instance-access.

#include "engine/KestrelProcessor.h"
#include "lv2/Ports.h"

#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <array>
#include <atomic>
#include <memory>

namespace lv2
{
using RangedAudioParameterList = std::array<juce::RangedAudioParameter*, parameterCount>;

class PluginInstance
{
public:
    PluginInstance (double sampleRate, const LV2_URID_Map& map, int maxBlockLength);
    ~PluginInstance();

    void connect (uint32_t port, void* data) noexcept;
    void activate();
    void run (uint32_t frames) noexcept;

    LV2_State_Status save (LV2_State_Store_Function store, LV2_State_Handle handle);
    LV2_State_Status restore (LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle);

    KestrelProcessor& getProcessor() noexcept { return *processor; }
    const RangedAudioParameterList& getParameters() const noexcept { return parameters; }

    // The host's value of a parameter as the last run read it; NaN before the first run.
    float lastHostValue (size_t row) const noexcept
    {
        return hostValues[row].load (std::memory_order_relaxed);
    }

    // While the editor holds a gesture on a parameter, the host's port still carries the values from
    // before it; they must not pull the control back under the user's hand.
    void setHeldByEditor (size_t row, bool held) noexcept { heldByEditor[row].store (held); }

private:
    void applyHostValues() noexcept;

    // First: the framework's message manager and timers outlive the processor, and go with the last
    // instance, so that no thread of ours is left when a host unloads the library.
    juce::SharedResourcePointer<juce::ScopedJuceInitialiser_GUI> runtime;
    std::unique_ptr<KestrelProcessor> processor;
    RangedAudioParameterList parameters;
    double sampleRate;
    int maxBlockLength;

    LV2_URID stateKey, programKey, atomString, atomInt;

    // Each port's buffer as the host connected it, by port index (lv2/Ports.h); null until it does.
    std::array<float*, portCount> ports{};

    std::array<std::atomic<float>, parameterCount> hostValues;
    std::array<std::atomic<bool>, parameterCount> heldByEditor{};
    // After a restore, the ports the host already holds are taken as seen, not as changes.
    bool adoptHostValues = false;
    juce::MidiBuffer noMidi;
    // A view of the output ports, pointed at them each run rather than made and freed every call.
    juce::AudioBuffer<float> hostBlock;
};
} // namespace lv2
