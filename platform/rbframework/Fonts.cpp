#include "rbframework_private/Fonts.h"

#include <QGuiApplication>

namespace rb {

QFont MakeFont(const std::string& family, double size, bool bold, bool italic, bool underline) {
    // Helvetica's metric twins, where the desktop has no Helvetica.
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("Helvetica"),
                                   {QStringLiteral("Nimbus Sans"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arial")});
        return true;
    }();
    (void)substituted;
    QFont font = QGuiApplication::instance() ? QGuiApplication::font() : QFont();
    if (!family.empty() && family != "System") {
        // A family the desktop lacks goes to the font configuration's
        // substitute for it (Helvetica to a metric-compatible sans-serif
        // where one is installed), else to the sans-serif font.
        font.setFamily(QString::fromStdString(family));
        font.setStyleHint(QFont::SansSerif);
    }
    if (size > 0) font.setPixelSize(static_cast<int>(size + 0.5));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

}  // namespace rb
