#pragma once

// The ten plug-in modes in the order of the mode parameter, and what the
// processor routes into the engine's two input slots in each. Pure data: any
// thread may read it.
namespace fenn
{
enum class Mode : int
{
    meta,
    frequencyShifter,
    delay,
    dopplerPanner,
    wavefolder,
    bitCrusher,
    stereoFilter,
    dualFilter,
    ensemble,
    reverbs,
};

constexpr int kModeCount = 10;

enum class Routing
{
    carrierAndModulator, // slot l the carrier (sidechain, noise or the oscillator's bend), slot r the track
                         // in mono
    leftAndRight,        // the track's two channels
    trackToBoth,         // the track in mono in both slots
};

// The mode index clamped into 0..9.
constexpr Mode modeAt (int index)
{
    return static_cast<Mode> (index < 0 ? 0 : index >= kModeCount ? kModeCount - 1 : index);
}

constexpr Routing routingOf (Mode mode)
{
    switch (mode)
    {
    case Mode::meta:
    case Mode::wavefolder:
    case Mode::bitCrusher:
        return Routing::carrierAndModulator;
    case Mode::dualFilter:
        return Routing::trackToBoth;
    case Mode::frequencyShifter:
    case Mode::delay:
    case Mode::dopplerPanner:
    case Mode::stereoFilter:
    case Mode::ensemble:
    case Mode::reverbs:
        break;
    }
    return Routing::leftAndRight;
}

// The modes that combine a carrier with the track produce one signal: their
// right output slot is auxiliary, and only they use the internal oscillator.
constexpr bool combinesCarrier (Mode mode)
{
    return routingOf (mode) == Routing::carrierAndModulator;
}
} // namespace fenn
