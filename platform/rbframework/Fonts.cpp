#include "rbframework_private/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace rb {

QFont MakeFont(const std::string& family, double size, bool bold, bool italic, bool underline) {
    QFont font = QGuiApplication::instance() ? QGuiApplication::font() : QFont();
    if (!family.empty() && family != "System") {
        QString fam = QString::fromStdString(family);
        if (QGuiApplication::instance() && QFontDatabase::hasFamily(fam)) {
            font.setFamily(fam);
        } else {
            font.setStyleHint(QFont::SansSerif);
            font.setFamilies({fam, QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
        }
    }
    if (size > 0) font.setPixelSize(static_cast<int>(size + 0.5));
    font.setBold(bold);
    font.setItalic(italic);
    font.setUnderline(underline);
    return font;
}

}  // namespace rb
