#pragma once

namespace pelorin {

// Every picker (a QComboBox that is not editable) reads to assistive technologies by its label, as
// the platform's own pickers do: its name the accessible name it was given, or the text of the
// label made its buddy; its value the choice it shows. Qt names a picker by its choice on this
// platform, so a screen reader hears "Studio Box" where the owner sees "Computer: Studio Box".
// Installed once, before the first window is shown.
void installAccessiblePickers();

} // namespace pelorin
