#pragma once

#include <QCollator>
#include <QLocale>
#include <QStringView>

#include <algorithm>
#include <vector>

namespace pelorin {

// Names as a file browser sorts them: by the locale's collation, letters without regard to case,
// runs of digits by their value (Mac 9 before Mac 10).
class NaturalOrder {
public:
    explicit NaturalOrder(const QLocale& locale = QLocale::system());

    int compare(QStringView a, QStringView b) const;
    bool operator()(QStringView a, QStringView b) const { return compare(a, b) < 0; }

    // Sorts by the key's text; items whose keys compare equal keep their order.
    template <class T, class Key>
    void stableSort(std::vector<T>& items, Key key) const
    {
        std::stable_sort(items.begin(), items.end(),
                         [&](const T& a, const T& b) { return compare(key(a), key(b)) < 0; });
    }

private:
    QCollator collator_;
};

} // namespace pelorin
