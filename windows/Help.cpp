/*
 * Shows the program's help in a window whose single control is a read-only, multi-line field
 * holding a constant text. Layout fixes the window at 350 by 253 with no minimise button, and
 * CreateControls0 adds the field, fetches it back by name and sets every property it uses.
 */
#include "windows/Help.h"

#include "rbframework/Controls.h"
#include "windows/WindowSetup.h"

namespace {

// Paragraphs are separated by an empty line (CR CR); the field wraps the lines.
const char* const kHelpText =
    "Vizorb provides an easy way to enlarge a portion of the screen for reading fine print without changing the "
    "display resolution.  Launch Vizorb, then click inside the magnifier and drag the crosshairs over the center of "
    "the area you want enlarged.  When you release the mouse, the area inside the circle will be enlarged."
    "\r\r"
    "A small control panel is provided to let you change the magnifier shape (Circle or Rectangle), magnification "
    "(Slight, Medium, Larger and Largest) and Hide/Show the magnifier.  When you are satisfied with the settings, "
    "click on the triangle to shrink the window.  Now, you can drag the small control window somewhere out of the way "
    "on the desktop.  Location of the control panel window, the shape and magnification setting are saved between "
    "sessions."
    "\r\r"
    "Note:  If you change the magnification, you must click in the magnifier to see the change."
    "\r\r"
    "Note:  If you hide the magnification shape and minimize the Control Panel, the magnification shape will show "
    "automatically when you restore the Control Panel from the Dock."
    "\r\r"
    "To close Vizorb, click on the (red) close button of the control window or click anywhere on the control panel "
    "window and select Vizorb>Quit Vizorb from the menu bar.";

}  // namespace

void Help::Layout() {
    SetProperties(WindowSetup::Properties("Help", 350, 253, 0, false));
}

void Help::CreateControls() { CreateControls0(); }

void Help::CreateControls0() {
    // The field is added first and then looked up by name, so every setting below goes to the
    // registered control.
    AddControl("EditField1", rb::New<rb::EditField>());
    auto c = ControlAs<rb::EditField>("EditField1");
    // The box leaves the same margin on the right and bottom: 20 + 310 = 330 of 350 wide, 19 + 214
    // = 233 of 253 high.
    c->SetBox(20, 19, 310, 214);
    c->SetText(kHelpText);
    c->SetReadOnly(true);
    c->SetMultiLine(true);
    // Only vertical scrolling, so long lines wrap instead of scrolling sideways.
    c->SetScrollBarVertical(true);
    c->SetScrollBarHorizontal(false);
    c->SetBorder(true);
    c->UseFocusRing = true;
    c->Styled = false;
    c->Password = false;
    c->AcceptTabs = false;
    c->SetFont("System", 0);
    // Black text on a white background.
    c->TextColor = 0x000000;
    c->BackColor = 0xFFFFFF;
    c->Alignment = 0;
    c->LimitText = 0;
    c->Format = "";
    c->Mask = "";
}

void Help::AddMenuHandlers() {}
