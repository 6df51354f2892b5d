#pragma once

namespace cindervale::platform {

// Pointer values of the main window, numbered as on the home platform.
enum PointerValue : int
{
    kPointerDefault = 0,
    kPointerArrow = 1,
    kPointerHourglass = 11,
    kPointerCustom = 99
};

// The main window's pointer. Its value doubles as the program's busy flag: while it is the
// hourglass, the list edits refuse to act.
class WindowPointer
{
public:
    virtual ~WindowPointer() = default;
    virtual int pointerValue() const = 0;
    virtual void setPointerValue(int value) = 0;
    bool isBusy() const { return pointerValue() == kPointerHourglass; }
};

} // namespace cindervale::platform
