#pragma once

namespace pelorin {

class Announcer;
class DesktopServices;
class FolderChooser;

// What the terminal views ask of the desktop: its terminal window and clipboard, a folder
// picker and spoken announcements. The desk keeps them for the life of the views.
struct TerminalViewServices {
    DesktopServices& desktop;
    FolderChooser& folders;
    Announcer& announcer;
};

} // namespace pelorin
