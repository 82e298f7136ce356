// Compiled by the test JuceWorkaround.Gcc12WarnsOfADanglingPointerInListenerListCall, never linked: a call
// of JUCE 7.0.5's ListenerList, on which GCC 12 reports a dangling pointer where there is none (the list
// keeps the address of its iterator on the stack only while the iterator lives).

#include <juce_core/juce_core.h>

struct Listener
{
    virtual ~Listener() = default;
    virtual void changed() = 0;
};

void notify (juce::ListenerList<Listener>& listeners)
{
    listeners.call ([] (Listener& listener) { listener.changed(); });
}
