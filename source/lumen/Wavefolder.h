#pragma once

namespace lumen
{
// State of this effect; not built yet, its branch of the modulator is silent.
class Wavefolder
{
public:
    void Init() {}
};
} // namespace lumen
