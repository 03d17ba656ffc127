// The plug-in's entry point: the one place that knows both the processor and its window.

#include "core/ZephraneProcessor.h"
#include "editor/ZephraneEditor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    ZephraneProcessor::editorFactory = [] (ZephraneProcessor& processor) -> juce::AudioProcessorEditor*
    {
        return new ZephraneEditor (processor);
    };
    return new ZephraneProcessor();
}
