#include "rbframework/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "rbframework/Testing.h"

namespace rb {

namespace {

std::function<AlertAnswer(const ShownAlert&)>& answerer() {
    static std::function<AlertAnswer(const ShownAlert&)> f;
    return f;
}

std::function<void(const AlertOnScreen&)>& watcher() {
    static std::function<void(const AlertOnScreen&)> f;
    return f;
}

QStyle::StandardPixmap iconPixmap(std::int32_t icon) {
    switch (icon) {
    case MessageDialog::kIconCaution:
        return QStyle::SP_MessageBoxWarning;
    case MessageDialog::kIconStop:
        return QStyle::SP_MessageBoxCritical;
    case MessageDialog::kIconQuestion:
        return QStyle::SP_MessageBoxQuestion;
    default:
        return QStyle::SP_MessageBoxInformation;
    }
}

const char* const kAlertTitle = "Vizorb";

// The alert's text area: at most this wide, and this high before it scrolls.
constexpr int kTextWidth = 400;
constexpr int kTextHeight = 320;
// Laying out one paragraph costs more than its length (far more when it
// has to break inside words), so the text area holds paragraphs of at
// most this many characters: a longer one goes on in a new paragraph, at
// a blank near the cut where there is one.
constexpr int kParagraph = 2000;

// The text as the alert shows it: LF line breaks, long paragraphs cut.
QString shownText(const std::string& s) {
    QString q = QString::fromStdString(s);
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    q.replace('\r', '\n');
    QString out;
    out.reserve(q.size() + q.size() / kParagraph + 1);
    const QStringView all(q);
    for (qsizetype i = 0; i < q.size();) {
        qsizetype end = q.indexOf('\n', i);
        if (end < 0) end = q.size();
        while (end - i > kParagraph) {
            qsizetype cut = i + kParagraph;
            qsizetype blank = all.mid(cut - kParagraph / 10, kParagraph / 10).lastIndexOf(' ');
            if (blank >= 0) cut += blank + 1 - kParagraph / 10;
            else if (q[cut - 1].isHighSurrogate()) --cut;
            out += all.mid(i, cut - i);
            out += '\n';
            i = cut;
        }
        out += all.mid(i, end - i);
        if (end < q.size()) out += '\n';
        i = end + 1;
    }
    return out;
}

// A read-only, selectable, frameless text area that wraps at words, or
// anywhere within a word too long for a line, and scrolls when the text is
// longer than maxHeight. The message is bold; the explanation follows
// after an empty line.
QPlainTextEdit* alertText(const ShownAlert& a, int width, int maxHeight, QWidget* parent) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    view->setFrameShape(QFrame::NoFrame);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->viewport()->setBackgroundRole(QPalette::Window);
    view->setBackgroundVisible(false);
    QPalette pal = view->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Window));
    view->setPalette(pal);

    QTextDocument* doc = view->document();
    doc->setDocumentMargin(0);
    QTextCursor cursor(doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.insertText(shownText(a.Message), bold);
    int boldBlocks = doc->blockCount();
    if (!a.Explanation.empty()) {
        if (!a.Message.empty()) cursor.insertText(QStringLiteral("\n\n"), bold);
        boldBlocks = doc->blockCount() - 1;  // the last one holds the explanation's start
        cursor.insertText(shownText(a.Explanation), QTextCharFormat());
    }

    // The height the text needs at this width, laid out as the area does,
    // block by block, only as far as the area can show.
    QFont font = view->font();
    QTextOption option = doc->defaultTextOption();
    qreal needed = 0;
    for (QTextBlock b = doc->begin(); b.isValid() && needed <= maxHeight; b = b.next()) {
        font.setBold(b.blockNumber() < boldBlocks);
        QTextLayout line(b.text(), font);
        line.setTextOption(option);
        line.beginLayout();
        for (QTextLine l = line.createLine(); l.isValid(); l = line.createLine()) {
            l.setLeadingIncluded(true);
            l.setLineWidth(width);
            needed += l.height();
        }
        line.endLayout();
    }
    const bool scrolls = needed > maxHeight;
    view->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    int bar = scrolls ? view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view) : 0;
    view->setFixedSize(width + bar, scrolls ? maxHeight : static_cast<int>(std::ceil(needed)) + 1);
    return view;
}

ScreenBox screenBox(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Hands what the desktop shows to the test's watcher, once the alert has the focus.
void watch(QDialog& dialog, QPlainTextEdit* text) {
    QElapsedTimer t;
    t.start();
    while (!dialog.isActiveWindow() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    AlertOnScreen on;
    on.frame = screenBox(dialog.frameGeometry());
    on.screen = screenBox(dialog.screen()->availableGeometry());
    for (auto* b : dialog.findChildren<QPushButton*>())
        on.buttons.push_back({b->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString(),
                              screenBox(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())), b->isDefault()});
    on.text = text->toPlainText().toStdString();
    on.textScrolls = text->verticalScrollBar()->isVisible();
    watcher()(on);
}

// Shows the alert modally; returns the answer (a button press, or closing it).
// Whatever its texts, the alert stays within the screen: they wrap within a
// bounded width, inside words when they must, and scroll when they are long.
AlertAnswer runAlert(const ShownAlert& a) {
    if (answerer()) return answerer()(a);

    QDialog dialog;
    dialog.setWindowTitle(QString::fromStdString(a.Title));
    dialog.setModal(true);
    const QRect avail = dialog.screen()->availableGeometry();
    auto* outer = new QHBoxLayout(&dialog);
    int iconWidth = 0;
    if (a.Icon != MessageDialog::kIconNone) {
        auto* icon = new QLabel(&dialog);
        int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
        icon->setPixmap(dialog.style()->standardIcon(iconPixmap(a.Icon), nullptr, &dialog).pixmap(size, size));
        outer->addWidget(icon, 0, Qt::AlignTop);
        iconWidth = size + outer->spacing();
    }
    auto* column = new QVBoxLayout;
    outer->addLayout(column);

    AlertAnswer answer = a.CancelButton.empty() ? AlertAnswer::Action : AlertAnswer::Cancel;
    auto* buttons = new QHBoxLayout;
    QPushButton* defaultButton = nullptr;
    auto addButton = [&](const std::string& caption, AlertAnswer which) {
        auto* b = new QPushButton(QString::fromStdString(caption).replace('&', QStringLiteral("&&")), &dialog);
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, &dialog, [&dialog, &answer, which] {
            answer = which;
            dialog.accept();
        });
        buttons->addWidget(b);
        return b;
    };
    if (!a.AlternateActionButton.empty()) addButton(a.AlternateActionButton, AlertAnswer::AlternateAction);
    buttons->addStretch(1);
    if (!a.CancelButton.empty()) addButton(a.CancelButton, AlertAnswer::Cancel);
    if (!a.ActionButton.empty()) {
        defaultButton = addButton(a.ActionButton, AlertAnswer::Action);
        defaultButton->setDefault(true);
    }

    // Room for the text: the screen less the icon, the buttons and the margins
    // (and a window frame's allowance).
    const QMargins m = outer->contentsMargins();
    const int frameAllowance = 40;
    int width = std::clamp(avail.width() - iconWidth - m.left() - m.right() - frameAllowance, 120, kTextWidth);
    int height = std::clamp(avail.height() - buttons->sizeHint().height() - column->spacing() - m.top() -
                                m.bottom() - frameAllowance,
                            40, kTextHeight);
    QPlainTextEdit* text = alertText(a, width, height, &dialog);
    column->addWidget(text);
    column->addLayout(buttons);
    dialog.setFixedSize(dialog.sizeHint());
    if (defaultButton) defaultButton->setFocus();
    if (watcher()) QTimer::singleShot(0, &dialog, [&dialog, text] { watch(dialog, text); });
    // Escape and the close box keep the answer set above.
    dialog.exec();
    return answer;
}

std::string captionIfShown(const Ref<MessageDialogButton>& b) { return b && b->Visible ? b->Caption : ""; }

}  // namespace

void SetModalAnswererForTesting(std::function<AlertAnswer(const ShownAlert&)> f) { answerer() = std::move(f); }

void SetAlertWatcherForTesting(std::function<void(const AlertOnScreen&)> f) { watcher() = std::move(f); }

void MsgBox(const std::string& text) {
    ShownAlert a;
    a.IsMsgBox = true;
    a.Title = kAlertTitle;
    a.Message = text;
    a.Icon = MessageDialog::kIconNone;
    a.ActionButton = "OK";
    runAlert(a);
}

MessageDialog::MessageDialog()
    : ActionButton(New<MessageDialogButton>()),
      CancelButton(New<MessageDialogButton>()),
      AlternateActionButton(New<MessageDialogButton>()) {
    ActionButton->Caption = "OK";
    CancelButton->Caption = "Cancel";
    CancelButton->Visible = false;
    AlternateActionButton->Visible = false;
}

Ref<MessageDialogButton> MessageDialog::ShowModal() {
    ShownAlert a;
    a.Title = Title.empty() ? kAlertTitle : Title;
    a.Message = Message;
    a.Explanation = Explanation;
    a.Icon = Icon;
    a.ActionButton = captionIfShown(ActionButton);
    a.CancelButton = captionIfShown(CancelButton);
    a.AlternateActionButton = captionIfShown(AlternateActionButton);
    switch (runAlert(a)) {
    case AlertAnswer::Cancel:
        return CancelButton;
    case AlertAnswer::AlternateAction:
        return AlternateActionButton;
    default:
        return ActionButton;
    }
}

}  // namespace rb
