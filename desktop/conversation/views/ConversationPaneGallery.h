#pragma once

#include "design/gallery/Gallery.h"

namespace pelorin::gallery {

// What the sample conversation holds when its picture is taken.
enum class SampleConversationScene {
    empty,         // the lead has said nothing yet
    messages,      // a few messages each way
    allActivity,   // the same with the lead's tool steps, under "All activity"
    delivering,    // a message on its way, its delivery row open
    recovering,    // history read only in part: gaps listed and the way on said
    unreadable,    // the history could not be read at all
};

// The conversation pane over a real conversation store whose computer, lead and history are fixed
// values in memory on a virtual clock; nothing reads a computer. The store and everything under it
// go with the pane.
QWidget* sampleConversationPane(SampleConversationScene scene, QWidget* parent = nullptr);

// Lets the sample panes inside `content` deliver their measured layout to their stores (34 ms
// of their virtual clocks), so each stands where its store says.
void deliverSampleLayouts(QWidget* content);

// The pane in its main states.
std::vector<GalleryEntry> conversationPaneGallery();

} // namespace pelorin::gallery
