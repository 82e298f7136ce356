// The LV2 editor opened and closed fifty times while audio runs, in a host of the test's own that is not
// built on the plug-in's framework: lilv for the plug-in, the UI loaded from its binary as a plain X11 UI
// in a window of this host, given the features it requires (urid:map, ui:parent, instance-access,
// ui:idleInterface) and idled the way hosts drive it. Each round the UI must open, show a window of the
// editor's size inside the parent and close; the audio thread runs throughout and must stay finite.
//
//   tallowbright-lv2-editor-cycle PLUGIN_URI   (bundles from LV2_PATH, an X display from DISPLAY)

#include "tests/lv2/Lv2TestHost.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <thread>

namespace
{
constexpr uint32_t blockSize = 256;
constexpr int rounds = 50;

int fail (const std::string& what)
{
    std::printf ("FAIL: %s\n", what.c_str());
    return 1;
}

// The UI's messages to the plug-in are not delivered: the audio thread drives the plug-in alone.
void writeFromUi (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

// Xlib's own handler ends the process on any X error; hosts install one that reports and goes on.
std::atomic<int> xErrors{0};

int reportXError (Display* display, XErrorEvent* error)
{
    char text[256] = {};
    XGetErrorText (display, error->error_code, text, sizeof (text));
    if (xErrors++ < 5)
        std::printf ("X error: %s (request %d, resource 0x%lx)\n", text, (int) error->request_code,
                     (unsigned long) error->resourceid);
    return 0;
}

int childWindowCount (Display* display, Window parent)
{
    Window root = 0, parentOfParent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) == 0)
        return 0;
    XFree (children);
    return (int) count;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: tallowbright-lv2-editor-cycle PLUGIN_URI\n");
        return 2;
    }

    XSetErrorHandler (reportXError);
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::printf ("SKIP: no X display (DISPLAY is not set or the server is gone)\n");
        return 77;
    }

    lv2host::Host host (argv[1], 48000.0, blockSize);
    if (!host.ok())
        return fail (host.error());

    // The UI: its binary and descriptor, found through lilv by the UI's class.
    LilvWorld* world = host.getWorld();
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), host.getUri());
    LilvUIs* uis = lilv_plugin_get_uis (plugin);
    LilvNode* x11Class = lilv_new_uri (world, LV2_UI__X11UI);
    const LilvUI* ui = nullptr;
    LILV_FOREACH (uis, i, uis)
    if (lilv_ui_is_a (lilv_uis_get (uis, i), x11Class))
        ui = lilv_uis_get (uis, i);
    lilv_node_free (x11Class);
    if (ui == nullptr)
        return fail ("the plug-in has no X11 UI");

    const std::string uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
    char* binaryPath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
    char* bundlePath = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
    void* library = dlopen (binaryPath, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return fail (std::string ("cannot load the UI binary: ") + dlerror());
    const auto descriptorFunction =
        reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
    const LV2UI_Descriptor* descriptor = nullptr;
    for (uint32_t i = 0; descriptorFunction != nullptr && (descriptor = descriptorFunction (i)) != nullptr;
         ++i)
        if (uiUri == descriptor->URI)
            break;
    if (descriptor == nullptr)
        return fail ("the UI binary has no descriptor for " + uiUri);

    // Audio runs on its own thread for the whole test: a tone, and its output checked for being finite.
    std::atomic<bool> running{true};
    std::atomic<int> nonFinite{0};
    std::atomic<long> blocks{0};
    std::thread audio (
        [&]
        {
            double phase = 0.0;
            while (running.load())
            {
                for (uint32_t i = 0; i < blockSize; ++i, phase += 2.0 * M_PI * 220.0 / 48000.0)
                    for (auto* channel : host.audioInputs)
                        channel[i] = 0.5f * (float) std::sin (phase);
                host.run (blockSize, [] {});
                for (auto* channel : host.audioOutputs)
                    for (uint32_t i = 0; i < blockSize; ++i)
                        if (!std::isfinite (channel[i]))
                            ++nonFinite;
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    const Window parent =
        XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 1300, 700, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, False);

    LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*> (parent)};
    LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, host.getHandle()};
    LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    LV2_Feature mapFeature{LV2_URID__map, &host.getUrids().feature};
    const LV2_Feature* features[] = {&parentFeature, &instanceFeature, &idleFeature, &mapFeature, nullptr};

    int failures = 0;
    for (int round = 0; round < rounds; ++round)
    {
        LV2UI_Widget widget = nullptr;
        LV2UI_Handle handle = descriptor->instantiate (descriptor, argv[1], bundlePath, writeFromUi, nullptr,
                                                       &widget, features);
        if (handle == nullptr || widget == nullptr)
        {
            std::printf ("FAIL: round %d: the UI did not instantiate\n", round);
            ++failures;
            break;
        }

        const auto* idle = descriptor->extension_data != nullptr
                               ? static_cast<const LV2UI_Idle_Interface*> (
                                     descriptor->extension_data (LV2_UI__idleInterface))
                               : nullptr;
        for (int tick = 0; tick < 5; ++tick)
        {
            if (idle != nullptr && idle->idle (handle) != 0)
            {
                std::printf ("FAIL: round %d: the UI asked to be closed\n", round);
                ++failures;
            }
            XSync (display, False);
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }

        XWindowAttributes attributes{};
        const auto editorWindow = (Window) reinterpret_cast<uintptr_t> (widget);
        if (XGetWindowAttributes (display, editorWindow, &attributes) == 0 || attributes.width < 900 ||
            attributes.height < 400)
        {
            std::printf ("FAIL: round %d: the editor's window is %d x %d\n", round, attributes.width,
                         attributes.height);
            ++failures;
        }

        descriptor->cleanup (handle);
        XSync (display, False);
        if (childWindowCount (display, parent) != 0)
        {
            std::printf ("FAIL: round %d: the closed editor left a window in the parent\n", round);
            ++failures;
        }
    }

    running = false;
    audio.join();
    if (nonFinite.load() != 0)
    {
        std::printf ("FAIL: %d output samples were not finite\n", nonFinite.load());
        ++failures;
    }

    XDestroyWindow (display, parent);
    XCloseDisplay (display);
    lilv_uis_free (uis);
    lilv_free (binaryPath);
    lilv_free (bundlePath);
    // The UI library stays loaded, as hosts keep it: the framework may still hold threads or callbacks in it.

    // Without a window manager some of the window-manager atoms the framework asks for do not exist; the
    // X errors that follow are reported above and are harmless.
    if (failures == 0)
        std::printf ("PASS: the editor opened and closed %d times while %ld blocks ran (%d X errors)\n",
                     rounds, blocks.load(), xErrors.load());
    return failures == 0 ? 0 : 1;
}
