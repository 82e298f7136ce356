// The LV2 entry point: the framework's plug-in, plus an answer to a host's patch:Get.
//
// Hosts ask a plug-in for its current parameter values with a patch:Get message on its control port
// (jalv's and Ardour's user interfaces do so when they open). JUCE 7.0.5's LV2 wrapper sends a
// patch:Set only when a value changes, so such a host would show defaults instead of the session's
// values. This wrapper passes everything to the framework and, after the framework's run, appends one
// patch:Set per parameter to the notification port when a patch:Get arrived in that block. The
// instance handle stays the framework's, so state, presets and the editor are untouched.
//
// It relies on three details of that wrapper: its port numbering and parameter URIs (lv2/Conventions.h),
// and that it calls the factory inside instantiate, on the calling thread. The patch:Get test
// (tests/lv2/PatchGetTest.cpp) checks each by name: the first two against the installed description,
// the third by instantiating on a thread of its own.

#include "engine/KestrelProcessor.h"
#include "lv2/Conventions.h"

// The LV2 headers' own loops trip GCC's parentheses warning; they are not ours to change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wparentheses"
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#pragma GCC diagnostic pop

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// The framework's descriptor, renamed when its wrapper is compiled (see cmake/Lv2.cmake).
extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);

namespace
{
// The processor the factory made last on this thread: the framework's instantiate calls the factory, and
// the instance it returns is paired with the processor made for it.
thread_local KestrelProcessor* processorJustCreated = nullptr;

KestrelProcessor* takeProcessorJustCreated()
{
    return std::exchange (processorJustCreated, nullptr);
}

struct ParameterUrid
{
    const juce::RangedAudioParameter* parameter;
    LV2_URID urid;
};

// Made outside the audio thread for each instance: what answering needs that the framework keeps private.
struct GetResponder
{
    std::vector<ParameterUrid> parameters;
    LV2_Atom_Forge forge{};
    LV2_URID patchGet = 0, patchSet = 0, patchProperty = 0, patchValue = 0;
    uint32_t controlPort = 0, notifyPort = 0;
    const LV2_Atom_Sequence* control = nullptr;
    LV2_Atom_Sequence* notify = nullptr;
};

// Instances are looked up by handle on the audio thread without locks. Instances are made and freed on
// other threads while other instances run, so a run reads only the key of a slot that is not its own.
constexpr size_t maxInstances = 256;
std::array<std::atomic<bool>, maxInstances> slotTaken{};
std::array<std::atomic<LV2_Handle>, maxInstances> slotInstance{};
std::array<GetResponder*, maxInstances> slotResponder{};

GetResponder* findResponder (LV2_Handle instance)
{
    for (size_t i = 0; i < maxInstances; ++i)
        if (slotInstance[i].load (std::memory_order_acquire) == instance)
            return slotResponder[i];
    return nullptr;
}

void addResponder (LV2_Handle instance, std::unique_ptr<GetResponder> responder)
{
    for (size_t i = 0; i < maxInstances; ++i)
    {
        bool expected = false;
        if (slotTaken[i].compare_exchange_strong (expected, true, std::memory_order_acq_rel))
        {
            slotResponder[i] = responder.release();
            slotInstance[i].store (instance, std::memory_order_release);
            return;
        }
    }
    // More instances than slots: the extra ones work as before, without answering patch:Get.
}

void removeResponder (LV2_Handle instance)
{
    for (size_t i = 0; i < maxInstances; ++i)
    {
        if (slotInstance[i].load (std::memory_order_acquire) != instance)
            continue;
        slotInstance[i].store (nullptr, std::memory_order_release);
        std::unique_ptr<GetResponder> owned (std::exchange (slotResponder[i], nullptr));
        slotTaken[i].store (false, std::memory_order_release);
        return;
    }
}

const LV2_Descriptor& framework()
{
    return *juceLv2Descriptor (0);
}

const LV2_URID_Map* findUridMap (const LV2_Feature* const* features)
{
    for (auto* const* feature = features; feature != nullptr && *feature != nullptr; ++feature)
        if (std::strcmp ((*feature)->URI, LV2_URID__map) == 0)
            return static_cast<const LV2_URID_Map*> ((*feature)->data);
    return nullptr;
}

std::unique_ptr<GetResponder> makeResponder (KestrelProcessor& processor, const LV2_URID_Map& map)
{
    auto responder = std::make_unique<GetResponder>();
    const auto urid = [&map] (const char* uri) { return map.map (map.handle, uri); };

    lv2_atom_forge_init (&responder->forge, const_cast<LV2_URID_Map*> (&map));
    responder->patchGet = urid (LV2_PATCH__Get);
    responder->patchSet = urid (LV2_PATCH__Set);
    responder->patchProperty = urid (LV2_PATCH__property);
    responder->patchValue = urid (LV2_PATCH__value);

    const auto inputs = processor.getTotalNumInputChannels(), outputs = processor.getTotalNumOutputChannels();
    responder->controlPort = lv2::controlPortIndex (inputs, outputs);
    responder->notifyPort = lv2::notifyPortIndex (inputs, outputs);

    for (const auto& spec : parameterTable)
        responder->parameters.push_back ({processor.parameters.getParameter (spec.id),
                                          urid (lv2::parameterUri (JucePlugin_LV2URI, spec.id).c_str())});

    return responder;
}

LV2_Handle instantiate (const LV2_Descriptor*, double rate, const char* bundle,
                        const LV2_Feature* const* features)
{
    takeProcessorJustCreated();
    auto* instance = framework().instantiate (&framework(), rate, bundle, features);
    auto* processor = takeProcessorJustCreated();
    const auto* map = findUridMap (features);

    if (instance != nullptr && processor != nullptr && map != nullptr)
        addResponder (instance, makeResponder (*processor, *map));

    return instance;
}

void connectPort (LV2_Handle instance, uint32_t port, void* data)
{
    if (auto* responder = findResponder (instance))
    {
        if (port == responder->controlPort)
            responder->control = static_cast<const LV2_Atom_Sequence*> (data);
        else if (port == responder->notifyPort)
            responder->notify = static_cast<LV2_Atom_Sequence*> (data);
    }
    framework().connect_port (instance, port, data);
}

// 0: no patch:Get in this block; the property asked for, or `all` for every parameter.
constexpr LV2_URID all = ~LV2_URID{0};

LV2_URID requestedProperty (const GetResponder& responder)
{
    LV2_URID requested = 0;
    if (responder.control == nullptr)
        return requested;

    for (auto* event = lv2_atom_sequence_begin (&responder.control->body);
         !lv2_atom_sequence_is_end (&responder.control->body, responder.control->atom.size, event);
         event = lv2_atom_sequence_next (event))
    {
        if (!lv2_atom_forge_is_object_type (&responder.forge, event->body.type))
            continue;

        const auto* object = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
        if (object->body.otype != responder.patchGet)
            continue;

        const LV2_Atom* property = nullptr;
        lv2_atom_object_get (object, responder.patchProperty, &property, 0);
        if (property != nullptr && property->type == responder.forge.URID)
            requested = requested == 0 ? reinterpret_cast<const LV2_Atom_URID*> (property)->body : all;
        else
            requested = all;
    }
    return requested;
}

void answer (GetResponder& responder, LV2_URID requested, uint32_t capacity)
{
    // One event at a time in a buffer on the stack, appended after what the framework wrote.
    alignas (8) uint8_t storage[96]{};
    auto* event = reinterpret_cast<LV2_Atom_Event*> (storage);

    for (const auto& [parameter, urid] : responder.parameters)
    {
        if (requested != all && requested != urid)
            continue;

        auto forge = responder.forge;
        lv2_atom_forge_set_buffer (&forge, storage + offsetof (LV2_Atom_Event, body),
                                   sizeof (storage) - offsetof (LV2_Atom_Event, body));
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_object (&forge, &frame, 0, responder.patchSet);
        lv2_atom_forge_key (&forge, responder.patchProperty);
        lv2_atom_forge_urid (&forge, urid);
        lv2_atom_forge_key (&forge, responder.patchValue);
        lv2_atom_forge_float (&forge, parameter->convertFrom0to1 (parameter->getValue()));
        lv2_atom_forge_pop (&forge, &frame);

        event->time.frames = 0;
        if (lv2_atom_sequence_append_event (responder.notify, capacity, event) == nullptr)
            return;
    }
}

void run (LV2_Handle instance, uint32_t frames)
{
    auto* responder = findResponder (instance);
    const auto requested = responder != nullptr ? requestedProperty (*responder) : 0;
    // The host gives the port's capacity in its size; the framework replaces it with what it wrote.
    const auto capacity =
        responder != nullptr && responder->notify != nullptr ? responder->notify->atom.size : 0;

    framework().run (instance, frames);

    if (requested != 0 && responder->notify != nullptr && responder->notify->atom.size <= capacity)
        answer (*responder, requested, capacity);
}

void cleanup (LV2_Handle instance)
{
    removeResponder (instance);
    framework().cleanup (instance);
}
} // namespace

// The LV2 binary's factory; the other formats have app/PluginFactory.cpp.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new KestrelProcessor();
    processorJustCreated = processor;
    return processor;
}

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0 || juceLv2Descriptor (0) == nullptr)
        return nullptr;

    static const LV2_Descriptor descriptor{framework().URI,
                                           instantiate,
                                           connectPort,
                                           framework().activate,
                                           run,
                                           framework().deactivate,
                                           cleanup,
                                           framework().extension_data};
    return &descriptor;
}
