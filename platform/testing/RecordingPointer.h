#pragma once

#include "WindowPointer.h"

#include <vector>

namespace cindervale::testing {

// A window pointer that remembers every value set on it, in order.
class RecordingPointer final : public platform::WindowPointer
{
public:
    int value = platform::kPointerDefault;
    std::vector<int> history;
    int pointerValue() const override { return value; }
    void setPointerValue(int newValue) override
    {
        value = newValue;
        history.push_back(newValue);
    }
};

} // namespace cindervale::testing
