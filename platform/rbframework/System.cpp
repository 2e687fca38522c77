#include "rbframework/System.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <iostream>

#include "rbframework/Testing.h"

namespace rb {

namespace {
int g_beeps = 0;
std::function<void(const std::string&)>& urlOpener() {
    static std::function<void(const std::string&)> f;
    return f;
}
}  // namespace

void Beep() {
    ++g_beeps;
    QApplication::beep();
}

int BeepCount() { return g_beeps; }

bool ShowURL(const std::string& url) {
    QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    QString scheme = u.scheme().toLower();
    if (!u.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) {
        std::cerr << "vizorb: not opening \"" << url << "\": only http, https and mailto addresses are opened\n";
        return false;
    }
    if (urlOpener()) {
        urlOpener()(url);
        return true;
    }
    return QDesktopServices::openUrl(u);
}

void SetURLOpenerForTesting(std::function<void(const std::string&)> opener) { urlOpener() = std::move(opener); }

}  // namespace rb
