#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <dlfcn.h>

namespace test
{
// Outside a JUCEApplication, JUCE leaves Xlib's default error handler in place, and that one
// exits the process on the harmless errors a bare Xvfb without a window manager gives (window
// manager atoms that do not exist). The standalone application ignores X errors; so do
// the windowed tests while they have a window.
class IgnoreXErrors
{
public:
    IgnoreXErrors()
    {
        if (library != nullptr)
            if (auto* symbol = dlsym (library, "XSetErrorHandler"))
            {
                std::memcpy (&setHandler, &symbol, sizeof (symbol));
                previous = setHandler (&ignore);
            }
    }

    ~IgnoreXErrors()
    {
        if (setHandler != nullptr)
            setHandler (previous);

        if (library != nullptr)
            dlclose (library);
    }

private:
    using Handler = int (*) (void*, void*);
    using SetHandler = Handler (*) (Handler);

    static int ignore (void*, void*) { return 0; }

    void* library = dlopen ("libX11.so.6", RTLD_LAZY);
    SetHandler setHandler = nullptr;
    Handler previous = nullptr;

    JUCE_DECLARE_NON_COPYABLE (IgnoreXErrors)
};
} // namespace test
