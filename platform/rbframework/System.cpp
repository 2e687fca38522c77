/*
 * Plays beeps that are counted and opens addresses in a desktop program. ShowURL checks the scheme
 * and host, percent-encodes the address and passes it to a replaceable opener, which is the
 * desktop by default. Each refusal is reported on standard error and in a modal caution alert, and
 * yields false.
 */
#include "rbframework/System.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <iostream>

#include "rbframework/Dialogs.h"
#include "rbframework/Testing.h"

namespace rb {

namespace {
// Counts every Beep for BeepCount, besides the sound itself.
int g_beeps = 0;
std::function<bool(const std::string&)>& urlOpener() {
    // Empty until SetURLOpenerForTesting sets it; while it is empty, ShowURL uses
    // QDesktopServices.
    static std::function<bool(const std::string&)> f;
    return f;
}

// Says on standard error and in an alert that the address was not opened.
bool refuse(const std::string& url, const std::string& why) {
    std::cerr << "vizorb: not opening \"" << url << "\": " << why << "\n";
    auto d = New<MessageDialog>();
    d->Message = "The address could not be opened.";
    // Two carriage returns separate the address from the reason.
    d->Explanation = url + "\r\r" + why;
    d->Icon = MessageDialog::kIconCaution;
    d->ShowModal();
    return false;
}
}  // namespace

void Beep() {
    ++g_beeps;
    QApplication::beep();
}

int BeepCount() { return g_beeps; }

bool ShowURL(const std::string& url) {
    // Characters that an address must escape (a blank, say) are percent-encoded.
    QUrl u(QString::fromStdString(url), QUrl::TolerantMode);
    QString scheme = u.scheme().toLower();
    if (scheme != "http" && scheme != "https" && scheme != "mailto")
        return refuse(url, "Only http, https and mailto addresses are opened.");
    // A mailto address has no host, so only http and https need one.
    if (!u.isValid() || (scheme != "mailto" && u.host().isEmpty()))
        return refuse(url, "It is not a valid address.");
    const std::string encoded = u.toString(QUrl::FullyEncoded).toStdString();
    // A replacement opener receives the fully encoded string; the desktop receives the QUrl
    // itself.
    bool opened = urlOpener() ? urlOpener()(encoded) : QDesktopServices::openUrl(u);
    if (!opened) return refuse(url, "The desktop has no program that opens it.");
    return true;
}

// Passing an empty function brings back the desktop opener.
void SetURLOpenerForTesting(std::function<bool(const std::string&)> opener) { urlOpener() = std::move(opener); }

}  // namespace rb
