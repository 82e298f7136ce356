// The LV2 user interface: the processor's own editor inside the host's window.
//
// The editor works on the processor directly (instance-access), as in every format. What the user changes
// there also goes to the host through the control ports, so the host's controls, automation and saved
// session agree with it; gestures are framed by ui:touch where the host offers it. The host's own changes
// arrive through the ports at the next run, where the plug-in applies them and the editor follows.
//
// The host drives the framework's messages and the window's events from its idle calls, on its own
// thread; no thread is started for the interface.

#include "lv2/Features.h"
#include "lv2/Plugin.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstring>

namespace juce
{
// The framework's Linux event loop step: one pending message or window event, false when none is left.
// Internal to JUCE 7.0.5, not in its headers: the binary's link (--no-undefined) names it once it is gone.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace lv2
{
namespace
{
class EditorUi final : private juce::Component,
                       private juce::AudioProcessorListener,
                       private juce::ComponentListener
{
public:
    EditorUi (PluginInstance& instance, LV2UI_Write_Function writeFunction, LV2UI_Controller controllerIn,
              LV2UI_Widget parent, const LV2UI_Resize* resizeFeature, const LV2UI_Touch* touchFeature,
              const LV2_URID_Map* mapFeature, const LV2_Options_Option* options, LV2UI_Widget* widget)
        : plugin (instance)
        , processor (instance.getProcessor())
        , write (writeFunction)
        , controller (controllerIn)
        , hostResize (resizeFeature)
        , hostTouch (touchFeature)
        , map (mapFeature)
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();

        for (size_t row = 0; row < rowOfIndex.size(); ++row)
            rowOfIndex[(size_t) plugin.getParameters()[row]->getParameterIndex()] = row;

        editor.reset (processor.createEditorIfNeeded());
        if (options != nullptr)
            setOptions (options);
        setOpaque (true);
        addAndMakeVisible (*editor);
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (area.getWidth(), area.getHeight());
        addToDesktop (0, parent);
        *widget = reinterpret_cast<LV2UI_Widget> (getWindowHandle());
        setVisible (true);
        editor->addComponentListener (this);
        processor.addListener (this);

        // Values the host could not be told of before the editor opened (a state it restored, an older
        // session without port values) are sent now.
        for (size_t row = 0; row < pending.size(); ++row)
        {
            const auto host = plugin.lastHostValue (row);
            pending[row].value = host == host && host != currentValue (row);
        }

        requestResize();
    }

    ~EditorUi() override
    {
        processor.removeListener (this);
        editor->removeComponentListener (this);
        processor.editorBeingDeleted (editor.get());
        editor.reset();

        for (size_t row = 0; row < pending.size(); ++row)
            plugin.setHeldByEditor (row, false);
    }

    void idle()
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        sendToHost();
    }

    // The host's ui:scaleFactor, on top of the editor's own scale; other options are not ours.
    uint32_t setOptions (const LV2_Options_Option* options)
    {
        if (map == nullptr)
            return LV2_OPTIONS_ERR_UNKNOWN;

        const auto scaleKey = map->map (map->handle, LV2_UI__scaleFactor);
        const auto floatType = map->map (map->handle, LV2_ATOM__Float);
        for (auto* option = options; option->key != 0; ++option)
        {
            if (option->key != scaleKey || option->type != floatType || option->size != sizeof (float))
                continue;
            const auto scale = *static_cast<const float*> (option->value);
            if (scale > 0.0f && editor != nullptr)
            {
                editor->setScaleFactor (scale);
                requestResize();
            }
        }
        return LV2_OPTIONS_SUCCESS;
    }

    int resizeFromHost (int width, int height)
    {
        const juce::ScopedValueSetter<bool> scope (resizingForHost, true);
        setSize (width, height);
        return 0;
    }

private:
    // What is still to tell the host of each parameter. Set on the thread that changed it, read in idle.
    struct Pending
    {
        std::atomic<bool> gestureBegin{false}, value{false}, gestureEnd{false};
    };

    float currentValue (size_t row) const
    {
        const auto* parameter = plugin.getParameters()[row];
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    void sendToHost()
    {
        for (size_t row = 0; row < pending.size(); ++row)
        {
            const auto port = parameterPort (row);
            if (pending[row].gestureBegin.exchange (false) && hostTouch != nullptr)
                hostTouch->touch (hostTouch->handle, port, true);

            if (pending[row].value.exchange (false))
            {
                const float value = currentValue (row);
                write (controller, port, sizeof (float), 0, &value);
            }

            if (pending[row].gestureEnd.exchange (false))
            {
                if (hostTouch != nullptr)
                    hostTouch->touch (hostTouch->handle, port, false);
                plugin.setHeldByEditor (row, false);
            }
        }
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (juce::isPositiveAndBelow (index, (int) rowOfIndex.size()))
            pending[rowOfIndex[(size_t) index]].value = true;
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (!juce::isPositiveAndBelow (index, (int) rowOfIndex.size()))
            return;
        const auto row = rowOfIndex[(size_t) index];
        plugin.setHeldByEditor (row, true);
        pending[row].gestureBegin = true;
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        if (juce::isPositiveAndBelow (index, (int) rowOfIndex.size()))
            pending[rowOfIndex[(size_t) index]].gestureEnd = true;
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void componentMovedOrResized (juce::Component&, bool, bool wasResized) override
    {
        if (wasResized && !resizingForHost)
            requestResize();
    }

    // A size the host chose: the editor takes the nearest its shape allows.
    void resized() override
    {
        if (resizingForHost && editor != nullptr)
            editor->setBoundsConstrained (editor->getLocalArea (this, getLocalBounds()));
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    void requestResize()
    {
        const auto area = getLocalArea (editor.get(), editor->getLocalBounds());
        setSize (area.getWidth(), area.getHeight());
        if (hostResize != nullptr && hostResize->ui_resize != nullptr)
            hostResize->ui_resize (hostResize->handle, getWidth(), getHeight());
    }

    juce::SharedResourcePointer<juce::ScopedJuceInitialiser_GUI> runtime;
    PluginInstance& plugin;
    KestrelProcessor& processor;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* hostResize;
    const LV2UI_Touch* hostTouch;
    const LV2_URID_Map* map;
    std::array<size_t, parameterCount> rowOfIndex{};
    std::array<Pending, parameterCount> pending;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;
};

EditorUi& self (LV2UI_Handle handle)
{
    return *static_cast<EditorUi*> (handle);
}

const LV2UI_Idle_Interface idleInterface{[] (LV2UI_Handle h)
                                         {
                                             self (h).idle();
                                             return 0;
                                         }};

const LV2UI_Resize resizeInterface{nullptr, [] (LV2UI_Feature_Handle h, int width, int height)
                                   { return self (h).resizeFromHost (width, height); }};

const LV2_Options_Interface optionsInterface{
    [] (LV2_Handle, LV2_Options_Option*) -> uint32_t { return LV2_OPTIONS_ERR_UNKNOWN; },
    [] (LV2_Handle h, const LV2_Options_Option* options) { return self (h).setOptions (options); }};

const LV2UI_Descriptor descriptor{
    JucePlugin_LV2URI ":UI",
    [] (const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
        LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        auto* instance = findFeature<PluginInstance> (features, LV2_INSTANCE_ACCESS_URI);
        auto* parent = findFeature<void> (features, LV2_UI__parent);
        if (std::strcmp (pluginUri, JucePlugin_LV2URI) != 0 || instance == nullptr || parent == nullptr)
            return nullptr;

        return new EditorUi (*instance, write, controller, parent,
                             findFeature<const LV2UI_Resize> (features, LV2_UI__resize),
                             findFeature<const LV2UI_Touch> (features, LV2_UI__touch),
                             findFeature<const LV2_URID_Map> (features, LV2_URID__map),
                             findFeature<const LV2_Options_Option> (features, LV2_OPTIONS__options), widget);
    },
    [] (LV2UI_Handle h) { delete &self (h); },
    [] (LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
    [] (const char* uri) -> const void*
    {
        if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp (uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
            return &optionsInterface;
        return nullptr;
    }};
} // namespace
} // namespace lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    return index == 0 ? &lv2::descriptor : nullptr;
}
