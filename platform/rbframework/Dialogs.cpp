#include "rbframework/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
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
#include <vector>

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
// has to break inside words), and the view lays out a whole paragraph to
// show any line of it. So the view holds paragraphs of at most this many
// characters: a longer one goes on in a paragraph of its own, at a blank
// near the cut where there is one. Those breaks are the view's own, like
// its wrapping: the text copied from it is the text given.
constexpr int kParagraph = 2000;

// The alert's text area: the text as given, with the view's own paragraph
// breaks taken out again of whatever is copied from it.
class AlertTextView : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

    // Appends text to the area in format: LF line breaks for CR and CRLF,
    // and paragraphs of at most kParagraph characters.
    void appendGiven(const std::string& text, const QTextCharFormat& format) {
        const QString q = QString::fromStdString(text);
        QString out;
        out.reserve(q.size() + q.size() / kParagraph + 1);
        const int start = document()->characterCount() - 1;  // where the cursor below inserts
        for (qsizetype i = 0; i < q.size();) {
            qsizetype end = i;
            while (end < q.size() && q[end] != '\n' && q[end] != '\r') ++end;
            const QStringView line = QStringView(q).mid(i, end - i);
            for (qsizetype from = 0; from < line.size();) {
                qsizetype cut = std::min<qsizetype>(line.size(), from + kParagraph);
                if (cut < line.size()) {
                    const qsizetype blank = line.mid(cut - kParagraph / 10, kParagraph / 10).lastIndexOf(' ');
                    if (blank >= 0) cut += blank + 1 - kParagraph / 10;
                    else if (line[cut - 1].isHighSurrogate()) --cut;
                }
                out += line.mid(from, cut - from);
                from = cut;
                if (from < line.size()) {
                    softBreaks_.push_back(start + static_cast<int>(out.size()));
                    out += '\n';
                }
            }
            if (end < q.size()) {
                out += '\n';
                end += q[end] == '\r' && end + 1 < q.size() && q[end + 1] == '\n' ? 2 : 1;
            }
            i = end;
        }
        QTextCursor cursor(document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(out, format);
    }

    // The text given between two positions of the area, as it is copied.
    QString givenText(int from, int to) const {
        QTextCursor c(document());
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        const QString raw = c.selectedText();  // paragraph breaks as U+2029, nothing else replaced
        QString text;
        text.reserve(raw.size());
        auto soft = std::lower_bound(softBreaks_.begin(), softBreaks_.end(), from);
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw[i] != QChar::ParagraphSeparator) {
                text += raw[i];
                continue;
            }
            const int at = from + static_cast<int>(i);
            while (soft != softBreaks_.end() && *soft < at) ++soft;
            if (soft == softBreaks_.end() || *soft != at) text += '\n';
        }
        return text;
    }

protected:
    QMimeData* createMimeDataFromSelection() const override {
        const QTextCursor c = textCursor();
        auto* data = new QMimeData;
        data->setText(givenText(c.selectionStart(), c.selectionEnd()));
        return data;
    }

private:
    std::vector<int> softBreaks_;  // positions of the view's own paragraph breaks, ascending
};

// A read-only, selectable, frameless text area that wraps at words, or
// anywhere within a word too long for a line, and scrolls when the text is
// longer than maxHeight. The message is bold; the explanation follows
// after an empty line.
AlertTextView* alertText(const ShownAlert& a, int width, int maxHeight, QWidget* parent) {
    auto* view = new AlertTextView(parent);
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
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    view->appendGiven(a.Message, bold);
    int boldBlocks = doc->blockCount();
    if (!a.Explanation.empty()) {
        if (!a.Message.empty()) view->appendGiven("\n\n", bold);
        boldBlocks = doc->blockCount() - 1;  // the last one holds the explanation's start
        view->appendGiven(a.Explanation, QTextCharFormat());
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
void watch(QDialog& dialog, AlertTextView* text) {
    QElapsedTimer t;
    t.start();
    while (!dialog.isActiveWindow() && t.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    AlertOnScreen on;
    on.frame = screenBox(dialog.frameGeometry());
    on.screen = screenBox(dialog.screen()->availableGeometry());
    for (auto* b : dialog.findChildren<QPushButton*>())
        on.buttons.push_back({b->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString(),
                              screenBox(QRect(b->mapToGlobal(QPoint(0, 0)), b->size())), b->isDefault()});
    // What the user gets with select all and copy.
    text->selectAll();
    text->copy();
    on.text = QGuiApplication::clipboard()->text().toStdString();
    text->moveCursor(QTextCursor::Start);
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
    AlertTextView* text = alertText(a, width, height, &dialog);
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
