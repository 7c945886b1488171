#pragma once

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace pelorin {

// The layouts the desk's panes are built of: no margins of their own (what holds them keeps those)
// and the spacing given. No alignment either: an aligned layout takes the height of its size hint,
// which cuts short a paragraph that wraps onto more lines at a narrower width.
class PelorinLayout {
public:
    static QVBoxLayout* column(QWidget* owner, int spacing);
    static QHBoxLayout* row(QWidget* owner, int spacing);
};

} // namespace pelorin
