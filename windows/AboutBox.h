// The about box: the product name, the running version, the credits and
// three buttons that hand an address to the desktop: a mail to the author,
// the maker's web site and the product's order page.
//
// The author's name and e-mail address, the senior beta tester's name, the
// maker's web site (VIZORB_WEBSITE_HOST) and the order page (VIZORB_ORDER_URL)
// are build options.
#pragma once

#include "rbframework/Window.h"

class AboutBox : public rb::Window {
public:
    void Layout() override;
    void CreateControls() override;
    void CreateControls0();
    void PushButton1_Action();
    void PushButton2_Action();
    void StaticText4_Open();
    void Kagi_Action();
    void AddMenuHandlers() override;

    static rb::Ref<AboutBox> Instance() { return rb::Instance<AboutBox>(); }
};
