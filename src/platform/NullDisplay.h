#pragma once

#include "console/Display.h"

namespace qts {

// The display when there is no terminal: the screen model exists, nobody sees it.
class NullDisplay final : public Display {
public:
    void refresh(const ScreenModel&, bool) override {}
    void bell() override {}
};

} // namespace qts
