#pragma once

#include "console/ScreenModel.h"

#include <optional>

namespace qts {

struct ScreenSize {
    int width;
    int height;
    bool operator==(const ScreenSize&) const = default;
};

// Where the screen model is shown. The terminal one renders it; the test one keeps the
// last frame.
class Display {
public:
    virtual ~Display() = default;

    // The model has changed. With `now` false the display may show it a little later
    // (updates are throttled); with `now` true it shows it before returning, as before a
    // wait for a key and at the end of the program.
    virtual void refresh(const ScreenModel& screen, bool now) = 0;

    // The console bell.
    virtual void bell() = 0;

    // The size of what shows the model, when it has one of its own (a terminal: its size as
    // found at the last resize); the model follows it at the console's next chance.
    virtual std::optional<ScreenSize> shownSize() const { return std::nullopt; }
};

} // namespace qts
