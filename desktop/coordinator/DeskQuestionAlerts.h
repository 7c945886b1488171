#pragma once

namespace pelorin {

// The dock badge and notices for waiting questions. The refresh loop only needs to know whether
// alerts are set up: with them, it may go on reading after the last window closes.
class DeskQuestionAlerts {
public:
    virtual ~DeskQuestionAlerts() = default;
};

} // namespace pelorin
