#pragma once

class KestrelProcessor;

// The processor the factory made last on this thread, handed over once: the LV2 entry point pairs it
// with the framework's instance that it was made for.
KestrelProcessor* takeProcessorJustCreated();
