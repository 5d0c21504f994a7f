#pragma once

#include "wmk_plugin/store/ui_definition.h"

/** The product's interface definition: host parameters, components, built-in windows
    and the guided tour, written once into a new processor's configuration store.
*/
class KelvoDefinition final : public wmk::StoreDefinitionInitalizer
{
public:
    void initialise (wmk::ConfigurationStore& store) override;

    static const char* const aboutText;

private:
    static void buildTour (juce::ValueTree tour);
};
