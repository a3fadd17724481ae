#include "app/MainComponent.h"

#include "engine/Texts.h"
#include "views/Theme.h"

namespace
{
// The top of the bottom area, which holds the lowest 216 px inside the 16 px margin.
int bottomAreaTop (int height)
{
    const int inner = juce::jmax (height - 32, 160);
    return inner - juce::jmin (inner, 216) + 16;
}
}

juce::Rectangle<int> MainComponent::mainArea() const
{
    const int b = bottomAreaTop (getHeight());
    return { 16, juce::jmin (b, 84) - 12, juce::jmax (getWidth() - 32, 0), juce::jmax (b, 84) - 84 };
}

juce::Rectangle<int> MainComponent::transportArea() const
{
    const int inner = juce::jmax (getHeight() - 32, 160);
    return { 16, bottomAreaTop (getHeight()), juce::jmax (getWidth() - 32, 0), juce::jmin (inner, 216) - 160 };
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (bx::theme::background);

    if (message.isNotEmpty())
    {
        // Shown over the drop zone while nothing is loaded, in the header with a set loaded,
        // so a refused file or a failed trim is never silent.
        g.setColour (juce::Colours::red);
        g.setFont (bx::theme::nexa (14.0f));
        const auto line = analysis == nullptr ? mainArea().withSizeKeepingCentre (getWidth() - 64, 24)
                                              : juce::Rectangle<int> (16, 52, getWidth() - 32, 18);
        g.drawText (message, line, juce::Justification::centred, true);
    }
}

void MainComponent::drawStats (juce::Graphics&, juce::Rectangle<int>) const
{
}

void MainComponent::resized()
{
    const int w = getWidth() - 32;
    const auto main = mainArea();
    const auto transport = transportArea();

    settingsButton.setBounds (w - juce::jmin (w, 96) + 16, 20, juce::jmin (w, 96), 32);
    openButton.setBounds (settingsButton.getX() - 108, 20, 100, 32);

    const auto views = juce::Rectangle<int> (16, main.getY() + 38, juce::jmax (w, 180) - 180, juce::jmax (main.getHeight() - 38, 0));
    rideView.setBounds (views);
    cutView.setBounds (views);
    outputMeter.setBounds (w - juce::jmin (w, 168) + 16, main.getY(), juce::jmin (w, 168), main.getHeight());
    rideButton.setBounds (16, main.getY() + 2, 110, 26);
    compareButton.setBounds (126, main.getY() + 2, 150, 26);
    cutViewButton.setBounds (276, main.getY() + 2, 170, 26);
    updateNotice.setBounds (466, main.getY(), juce::jmax (w, 180) - 630, 30);

    const int row = transport.getY() + 6;
    playButton.setBounds (30, row, 44, 44);
    originalButton.setBounds (274, row + 6, 116, 32);
    leveledButton.setBounds (390, row + 6, 116, 32);
    exportButton.setBounds (w - 134, row + 3, 150, 38);
    formatButton.setBounds (exportButton.getX() - 136, row + 7, 128, 30);
    revealButton.setBounds (formatButton.getX() - 160, row + 7, 150, 30);

    const int knobTop = juce::jmax (getHeight() - 32, 0) - 150 + 28;
    int x = 30;

    for (auto* knob : std::initializer_list<juce::Component*> { &targetKnob, &amountKnob, &rangeKnob })
    {
        knob->setBounds (x, knobTop, 94, knob == &targetKnob ? 104 : 126);
        x += 107;
    }

    autoButton.setBounds (48, knobTop + 104, 58, 22);
    int y = knobTop + 22;

    for (auto* button : { &smoothButton, &normalButton, &tightButton })
    {
        button->setBounds (x, y, 104, 24);
        y += 31;
    }

    x += 117;
    limitKnob.setBounds (x, knobTop, 94, 126);
    ceilingKnob.setBounds (x + 107, knobTop, 94, 126);
    fadeInKnob.setBounds (x + 214, knobTop + 22, 96, 44);
    fadeOutKnob.setBounds (x + 214, knobTop + 74, 96, 44);
    busyOverlay.setBounds (main);
}
