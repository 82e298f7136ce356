#pragma once

#include <juce_graphics/juce_graphics.h>

// Every colour the editor draws with, by name. Where a drawing uses a colour at a reduced
// alpha, it applies the alpha as a byte (withAlpha (juce::uint8)) so the result is exact.
namespace palette
{
// Plain black and white, usually drawn at a reduced alpha
inline const juce::Colour black{0xff000000};
inline const juce::Colour white{0xffffffff};

// Shared by the controls
inline const juce::Colour nearBlack{0xff0f1012};
inline const juce::Colour warmGrey{0xffb4afa0};
inline const juce::Colour lightWarmGrey{0xffd2d0c8};
inline const juce::Colour amber{0xffffaa32};
inline const juce::Colour orange{0xffff6400};
inline const juce::Colour darkGrey{0xff2d2f32};
inline const juce::Colour textBoxBackground{0xff121316};
inline const juce::Colour textBoxOutline{0xff232428};

// Knob body
inline const juce::Colour knobBodyTop{0xff3e3f42};
inline const juce::Colour knobBodyBottom{0xff1e1f21};

// Toggle LED housing, inner ring
inline const juce::Colour ledHousingInner{0xff303134};

// Latching text buttons
inline const juce::Colour latchTextOff{0xffa09b91};

// Character-mode sliders
inline const juce::Colour zelTrack{0xff1e1f22};
inline const juce::Colour zelGreen{0xff32ff64};
inline const juce::Colour zelYellow{0xffffdc00};
inline const juce::Colour zelRed{0xffff321e};
inline const juce::Colour thumbTop{0xff46484c};
inline const juce::Colour thumbBottom{0xff2a2b2e};

// Stage panel face
inline const juce::Colour panelFaceTop{0xff282a2d};
inline const juce::Colour panelFaceBottom{0xff16171a};
inline const juce::Colour panelTopLight{0xffffc896};
inline const juce::Colour panelTitle{0xffc8c3b4};
inline const juce::Colour screw{0xff37393c};

// The displays' accent
inline const juce::Colour displayAmber{0xffffa028};

// VU meter
inline const juce::Colour vuFace{0xff141619};
inline const juce::Colour vuGlow{0x33ffa028};
inline const juce::Colour vuGlowEdge{0x00ffa028};
inline const juce::Colour vuCaseBorder{0x99000000};
inline const juce::Colour vuFaceBorder{0x4c000000};
inline const juce::Colour vuTick{0x99b4b6b9};
inline const juce::Colour vuTickLabel{0xb2c8c8c8};
inline const juce::Colour vuLegend{0x80b4b6b9};
inline const juce::Colour vuNeedleShadow{0x66000000};
inline const juce::Colour vuPivotCap{0xff1e1e21};
inline const juce::Colour vuGlass{0x05ffffff};

// Saturation panel's drive glow
inline const juce::Colour glowOrange{0xffff8c14};
inline const juce::Colour glowRed{0xffff2814};

// Editor background, title and overlay
inline const juce::Colour editorTop{0xff1e1f22};
inline const juce::Colour editorBottom{0xff121316};
inline const juce::Colour barTop{0xff191a1e};
inline const juce::Colour barBottom{0xff0f1013};
inline const juce::Colour gold{0xffffc800};
inline const juce::Colour overlayGrey{0xffb4b4b4};
inline const juce::Colour overlayText{0xfff5f5f5};
inline const juce::Colour overlayCredits{0xff808080};
inline const juce::Colour overlayColumnText{0xffc8c8c8};

// Waveform scope
inline const juce::Colour scopeFace{0xff0a0b0d};
inline const juce::Colour scopeBorder{0xff282a2d};
} // namespace palette
