#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pelorin {

// The CLIPBOARD selection. A write makes this object its owner, answering other programs from a
// thread and connection of its own until another program takes it or this object ends; a read
// asks the current owner for text and waits for the answer at most a second.
class X11Clipboard {
public:
    // `display` empty: the environment's. Without a connection every write fails and reads find
    // nothing.
    explicit X11Clipboard(std::string display);
    ~X11Clipboard();
    X11Clipboard(const X11Clipboard&) = delete;
    X11Clipboard& operator=(const X11Clipboard&) = delete;

    bool write(const std::string& text);
    // The selection's text; nothing when no program owns it or it holds no text.
    std::optional<std::string> read();

    static constexpr std::chrono::milliseconds readLimit{1000};

private:
    void serve();
    void answer(const xcb_selection_request_event_t& request);
    xcb_atom_t atom(xcb_connection_t* connection, const char* name);

    std::string display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    int wake_ = -1;
    xcb_atom_t clipboard_ = 0;
    xcb_atom_t targets_ = 0;
    xcb_atom_t utf8_ = 0;
    xcb_atom_t text_ = 0;
    std::mutex lock_;
    std::optional<std::string> owned_;  // the text while this object owns the selection
    std::thread thread_;
};

} // namespace pelorin
