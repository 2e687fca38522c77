// The update window: runs one update check. It fetches the update manifest
// from the maker's web site, compares the published version with the
// running one, and either confirms that the running version is current or
// offers the upgrade.
//
// The manifest's address is "http://" + VIZORB_WEBSITE_HOST +
// "/Updates/vizorb.xml". For tests, the environment variable
// VIZORB_UPDATE_URL, when set and not empty, replaces that address.
//
// Everything read from the manifest is shown as plain text, and its download
// address is handed to the desktop only when it is an http or https address;
// otherwise the user is told that it is not a web address.
#pragma once

#include <cstdint>
#include <string>

#include "rbframework/HTTPSocket.h"
#include "rbframework/Window.h"

class updateWindow : public rb::Window {
public:
    // The window's socket.
    class hp : public rb::HTTPSocket {};

    void Layout() override;
    void CreateControls() override;
    void CreateControls0();
    void hp_PageReceived(std::string url, std::int32_t httpStatus, rb::Ref<rb::InternetHeaders> headers,
                         std::string content);
    void hp_Error(std::int32_t code);
    void PushButton1_Action();
    void AddMenuHandlers() override;
    void Event_Open() override;
    // Nothing of the check runs once the window has closed.
    void Event_Close() override;
    std::string startTag(const std::string& name);
    std::string endTag(const std::string& name);
    void askUpgrade(const std::string& version, const std::string& description, const std::string& url, bool free);
    // The value of the element name in text: from its first start tag to the
    // first end tag after it, unchanged; "" when either tag is missing.
    std::string returnValue(const std::string& text, const std::string& name);

    bool automaticCheck = false;

    static rb::Ref<updateWindow> Instance() { return rb::Instance<updateWindow>(); }
};
