#pragma once

namespace varnel {

// Numbers the sheets a screen presents, one at a time. Each presentation takes a fresh ticket; a write's late
// outcome or a dismissal acts on the selection only while its ticket is still the current one, so a sheet that
// was closed never closes, nor clears the selection of, the sheet opened after it.
class SheetTickets
{
public:
    int issue() noexcept { return ++m_current; }
    int current() const noexcept { return m_current; }
    bool isCurrent(int ticket) const noexcept { return ticket == m_current; }

private:
    int m_current = 0;
};

} // namespace varnel
