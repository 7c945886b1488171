#pragma once

#include <functional>

class QWidget;

namespace pelorin {

class LeadConversationStore;

// The parts of the conversation pane that the assistant panel provides: the main session's control
// bar above the transcript and the checklist of the empty state. Either may give nothing (no
// function, or a null widget), and then the pane leaves its place empty.
struct ConversationPaneSlots {
    using Make = std::function<QWidget*(LeadConversationStore& store, QWidget* parent)>;

    Make controlBar;
    Make checklist;
};

} // namespace pelorin
