/*
 * Wraps Qt widgets behind the framework's controls. Each control keeps its properties in its own
 * fields and creates its widget only when it is attached to a window. SyncCommon pushes geometry,
 * state and font to the widget, and each subclass's Sync pushes the rest; every setter stores and
 * then syncs, so values set before attaching take effect at AttachTo. User actions come back
 * through Qt signals to Push, Click, UserSetText or the edit field's handler, which update the
 * fields and raise events. The framework's side uses CR line breaks, and the widget's side uses
 * LF.
 */
#include "rbframework/Controls.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QValidator>
#include <algorithm>

#include "rbframework/Files.h"
#include "rbframework/Strings.h"
#include "rbframework/Window.h"
#include "rbframework_private/Fonts.h"
#include "rbframework_private/WindowImpl.h"

namespace rb {

namespace {

// The framework's line breaks inside a text are CR; the desktop shows LF.
QString shown(const std::string& s) {
    QString q = QString::fromStdString(s);
    // CRLF is replaced first so that it becomes a single LF: "a\r\nb" gives "a\nb", where
    // replacing lone CRs first would give "a\n\nb".
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    q.replace('\r', '\n');
    return q;
}

// The colour is read as 0xRRGGBB and higher bits are ignored: 0x336699 gives red 0x33, green 0x66
// and blue 0x99.
QColor qcolor(Color c) { return QColor((c >> 16) & 255, (c >> 8) & 255, c & 255); }

template <class W>
W* widgetAs(ControlImpl& d) {
    // The cast is unchecked, so a control must ask only for the class its own CreateWidget made.
    // Before that widget exists this returns null, and every Sync checks for it.
    return static_cast<W*>(d.widget.data());
}

}  // namespace

Control::Control() : d_(std::make_unique<ControlImpl>()) {}

Control::~Control() {
    if (d_->widget) delete d_->widget.data();
}

void Control::AttachTo(Window& w) {
    window_ = &w;
    // The widget is made once; attaching again reuses it and only reapplies the stored properties.
    if (!d_->widget) CreateWidget();
    SyncCommon();
    Sync();
}

void Control::SyncCommon() {
    QWidget* wd = d_->widget;
    // Before attaching there is no widget, so setters only store their values until AttachTo
    // applies them.
    if (!wd) return;
    wd->setGeometry(left_, top_, width_, height_);
    wd->setEnabled(enabled_);
    wd->setVisible(visible_);
    wd->setToolTip(QString::fromStdString(HelpTag));
    wd->setFont(MakeFont(font_, fontSize_, bold_, italic_, underline_));
}

void Control::SetBox(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height) {
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    SyncCommon();
}

void Control::SetEnabled(bool v) {
    enabled_ = v;
    SyncCommon();
}

void Control::SetVisible(bool v) {
    visible_ = v;
    SyncCommon();
}

void Control::SetFont(const std::string& family, std::int32_t size, bool bold, bool italic, bool underline) {
    font_ = family;
    fontSize_ = size;
    bold_ = bold;
    italic_ = italic;
    underline_ = underline;
    SyncCommon();
}

void Control::Refresh(bool) {
    if (d_->widget) d_->widget->repaint();
}

// --- PushButton

void PushButton::CreateWidget() {
    auto* b = new QPushButton(ContentWidget(*OwnerWindow()));
    QObject::connect(b, &QPushButton::clicked, b, [this] { Push(); });
    // Return and Escape are the window's (PressKeyButton), not each button's.
    d_->widget = b;
}

void PushButton::Sync() {
    if (auto* b = widgetAs<QPushButton>(*d_)) {
        // Ampersands are doubled so that Qt shows them rather than taking them as mnemonics: "Save
        // & Quit" reads as typed.
        b->setText(QString::fromStdString(caption_).replace('&', QStringLiteral("&&")));
        b->setDefault(default_);
    }
}

void PushButton::SetCaption(const std::string& c) {
    caption_ = c;
    Sync();
}

void PushButton::SetDefault(bool v) {
    default_ = v;
    Sync();
}

void PushButton::Push() { Action.Raise(); }

bool PressKeyButton(Window& w, bool cancel) {
    // Controls are tried in ControlNames order. The first visible, enabled button flagged Cancel
    // (or Default when cancel is false) is pushed. False means no button qualified.
    for (const auto& name : w.ControlNames()) {
        auto b = w.ControlAs<PushButton>(name);
        if (!b || !(cancel ? b->Cancel() : b->Default()) || !b->Visible() || !b->Enabled()) continue;
        b->Push();
        return true;
    }
    return false;
}

// --- StaticText

void StaticText::CreateWidget() {
    auto* l = new QLabel(ContentWidget(*OwnerWindow()));
    l->setTextFormat(Qt::PlainText);
    d_->widget = l;
}

void StaticText::Sync() {
    auto* l = widgetAs<QLabel>(*d_);
    if (!l) return;
    l->setText(shown(text_));
    // 1 centres and 2 right-aligns; any other value aligns left. Text always sits at the top.
    Qt::Alignment h = align_ == 1 ? Qt::AlignHCenter : align_ == 2 ? Qt::AlignRight : Qt::AlignLeft;
    l->setAlignment(h | Qt::AlignTop);
    l->setWordWrap(multiLine_);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, qcolor(color_));
    l->setPalette(pal);
}

void StaticText::SetText(const std::string& t) {
    text_ = t;
    Sync();
}
void StaticText::SetTextAlign(std::int32_t a) {
    align_ = a;
    Sync();
}
void StaticText::SetTextColor(Color c) {
    color_ = c;
    Sync();
}
void StaticText::SetMultiLine(bool v) {
    multiLine_ = v;
    Sync();
}

// --- GroupBox

void GroupBox::CreateWidget() { d_->widget = new QGroupBox(ContentWidget(*OwnerWindow())); }

void GroupBox::Sync() {
    if (auto* g = widgetAs<QGroupBox>(*d_)) g->setTitle(QString::fromStdString(caption_));
}

void GroupBox::SetCaption(const std::string& c) {
    caption_ = c;
    Sync();
}

// --- RadioButton

void RadioButton::CreateWidget() {
    auto* r = new QRadioButton(ContentWidget(*OwnerWindow()));
    r->setAutoExclusive(false);  // the group is kept here, by parent
    QObject::connect(r, &QRadioButton::clicked, r, [this] { Click(); });
    d_->widget = r;
}

void RadioButton::Sync() {
    if (auto* r = widgetAs<QRadioButton>(*d_)) {
        // Signals are blocked so that restoring the checked state emits nothing back.
        QSignalBlocker block(r);
        r->setText(QString::fromStdString(caption_).replace('&', QStringLiteral("&&")));
        r->setChecked(value_);
    }
}

void RadioButton::SetCaption(const std::string& c) {
    caption_ = c;
    Sync();
}

void RadioButton::SetValue(bool v) {
    // Turning a button on turns off every other radio button with the same InitialParent. Those
    // buttons are only resynced, and only this one raises Action. Turning a button off touches no
    // other and raises nothing.
    if (v && OwnerWindow()) {
        for (const auto& name : OwnerWindow()->ControlNames()) {
            auto other = OwnerWindow()->ControlAs<RadioButton>(name);
            if (other && other.get() != this && other->InitialParent == InitialParent && other->value_) {
                other->value_ = false;
                other->Sync();
            }
        }
    }
    value_ = v;
    Sync();
    if (v) Action.Raise();
}

void RadioButton::Click() {
    if (!Enabled()) return;
    // Without auto-exclusion, Qt has just unchecked the clicked widget; Sync checks it again.
    if (value_) {
        Sync();  // a click on the selected button changes nothing
        return;
    }
    SetValue(true);
}

// --- DisclosureTriangle

void DisclosureTriangle::CreateWidget() {
    auto* t = new QToolButton(ContentWidget(*OwnerWindow()));
    t->setAutoRaise(true);
    t->setFocusPolicy(Qt::NoFocus);
    QObject::connect(t, &QToolButton::clicked, t, [this] { Click(); });
    d_->widget = t;
}

void DisclosureTriangle::Sync() {
    if (auto* t = widgetAs<QToolButton>(*d_)) t->setArrowType(value_ ? Qt::DownArrow : Qt::RightArrow);
}

void DisclosureTriangle::SetValue(bool v) {
    value_ = v;
    Sync();
}

void DisclosureTriangle::Click() {
    if (!Enabled()) return;
    // A click flips the value and always raises Action, unlike SetValue, which raises nothing.
    SetValue(!value_);
    Action.Raise();
}

// --- ComboBox

namespace {

// The combo box's text is one line: line breaks typed, pasted or set in
// code are dropped, so that "Larger" copied with its line end reads "Larger".
// It is also no longer than a line of a text file reads back: no more UTF-8
// bytes than TextInputStream keeps, and never half a character.
const std::size_t kMaxTextBytes = TextInputStream::kMaxLineBytes;

bool isLineBreak(char c) { return c == '\r' || c == '\n'; }

std::string oneLine(std::string s) {
    s.erase(std::remove_if(s.begin(), s.end(), isLineBreak), s.end());
    return LeftUTF8Bytes(s, kMaxTextBytes);
}

class OneLineValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override {
        // Walking backwards keeps the indexes still to visit valid after each removal. Each break
        // before the cursor moves it left: "ab\ncd" with pos 5 becomes "abcd" with pos 4.
        for (qsizetype i = input.size() - 1; i >= 0; --i) {
            if (input[i] != u'\r' && input[i] != u'\n') continue;
            input.remove(i, 1);
            if (i < pos) --pos;
        }
        const QByteArray utf8 = input.toUtf8();
        if (static_cast<std::size_t>(utf8.size()) > kMaxTextBytes) {
            input = QString::fromStdString(
                LeftUTF8Bytes(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), kMaxTextBytes));
            pos = std::min(pos, static_cast<int>(input.size()));
        }
        // The input is always corrected in place, so it is never rejected.
        return Acceptable;
    }
};

}  // namespace

void ComboBox::CreateWidget() {
    auto* c = new QComboBox(ContentWidget(*OwnerWindow()));
    c->setEditable(true);
    c->setValidator(new OneLineValidator(c));
    // NoInsert stops Return from adding the typed text as a row; rows change only through
    // SetInitialValue and AddRow.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setCompleter(nullptr);
    QObject::connect(c, &QComboBox::currentTextChanged, c, [this, c](const QString& t) {
        UserSetText(t.toStdString(), c->currentIndex());
    });
    d_->widget = c;
}

void ComboBox::Sync() {
    auto* c = widgetAs<QComboBox>(*d_);
    if (!c) return;
    QSignalBlocker block(c);
    if (c->count() != static_cast<int>(rows_.size())) {
        c->clear();
        for (const auto& r : rows_) c->addItem(QString::fromStdString(r));
    }
    // The index is set first, then the text. Selecting a row puts that row's text in the editor,
    // and setEditText then restores text_, which is free text when the index is -1. Signals are
    // blocked so that neither call comes back through UserSetText.
    c->setCurrentIndex(listIndex_);
    c->setEditText(QString::fromStdString(text_));
}

void ComboBox::SetInitialValue(const std::string& rows) {
    rows_.clear();
    std::string row;
    for (char ch : rows) {
        // Either break ends a row, and empty rows are dropped: "a\r\n\r\nb" gives the rows "a" and
        // "b".
        if (ch == '\r' || ch == '\n') {
            if (!row.empty()) rows_.push_back(row);
            row.clear();
        } else {
            row += ch;
        }
    }
    if (!row.empty()) rows_.push_back(row);
    Sync();
}

void ComboBox::AddRow(const std::string& row) {
    rows_.push_back(row);
    Sync();
}

std::string ComboBox::List(std::int32_t row) const {
    if (row < 0 || row >= ListCount()) return "";
    return rows_[static_cast<size_t>(row)];
}

void ComboBox::SetListIndex(std::int32_t i) {
    // With rows {"Small", "Larger"} and text "Small", SetListIndex(1) sets the text to "Larger"
    // and raises TextChanged. SetListIndex(7) becomes -1, keeps the text and raises nothing.
    if (i < -1 || i >= ListCount()) i = -1;
    listIndex_ = i;
    std::string t = i >= 0 ? rows_[static_cast<size_t>(i)] : text_;
    bool changed = t != text_;
    text_ = t;
    Sync();
    if (changed) TextChanged.Raise();
}

void ComboBox::SetText(const std::string& text) {
    const std::string t = oneLine(text);
    bool changed = t != text_;
    text_ = t;
    listIndex_ = -1;
    // The loop has no break, so when rows repeat, the index is the last match.
    for (std::int32_t i = 0; i < ListCount(); ++i)
        if (rows_[static_cast<size_t>(i)] == t) listIndex_ = i;
    Sync();
    if (changed) TextChanged.Raise();
}

void ComboBox::UserSetText(const std::string& text, std::int32_t index) {
    const std::string t = oneLine(text);
    // An unchanged text returns before the index is touched, and raises nothing.
    if (t == text_) return;
    text_ = t;
    // Qt's index is kept only when it names a row equal to the new text; otherwise the index
    // becomes -1.
    listIndex_ = (index >= 0 && index < ListCount() && rows_[static_cast<size_t>(index)] == t) ? index : -1;
    TextChanged.Raise();
}

// --- ProgressBar

void ProgressBar::CreateWidget() {
    auto* p = new QProgressBar(ContentWidget(*OwnerWindow()));
    p->setTextVisible(false);
    d_->widget = p;
}

void ProgressBar::Sync() {
    if (auto* p = widgetAs<QProgressBar>(*d_)) {
        // A maximum of 0 or less gives the range 0 to 0, which Qt shows as a busy indicator; the
        // value is then ignored.
        p->setRange(0, maximum_ > 0 ? maximum_ : 0);
        p->setValue(maximum_ > 0 ? value_ : 0);
    }
}

void ProgressBar::SetValue(std::int32_t v) {
    value_ = v;
    Sync();
}

void ProgressBar::SetMaximum(std::int32_t m) {
    maximum_ = m;
    Sync();
}

// --- EditField

void EditField::CreateWidget() {
    auto* e = new QPlainTextEdit(ContentWidget(*OwnerWindow()));
    e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QObject::connect(e, &QPlainTextEdit::textChanged, e, [this, e] {
        // Only edits to a writable field are copied back, with LF turned into CR; no event is
        // raised.
        if (!readOnly_) {
            QString t = e->toPlainText();
            t.replace('\n', '\r');
            text_ = t.toStdString();
        }
    });
    d_->widget = e;
}

void EditField::Sync() {
    auto* e = widgetAs<QPlainTextEdit>(*d_);
    if (!e) return;
    QSignalBlocker block(e);
    // The text is replaced only when it differs, so syncing other properties keeps the cursor and
    // selection.
    if (e->toPlainText() != shown(text_)) e->setPlainText(shown(text_));
    e->setReadOnly(readOnly_);
    e->setVerticalScrollBarPolicy(scrollV_ ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    e->setHorizontalScrollBarPolicy(scrollH_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Lines go unwrapped only in a single-line field with a horizontal scroll bar; otherwise they
    // wrap at the widget's width.
    e->setLineWrapMode(scrollH_ && !multiLine_ ? QPlainTextEdit::NoWrap : QPlainTextEdit::WidgetWidth);
    e->setFrameShape(border_ ? QFrame::StyledPanel : QFrame::NoFrame);
}

void EditField::SetText(const std::string& t) {
    text_ = t;
    Sync();
}
void EditField::SetReadOnly(bool v) {
    readOnly_ = v;
    Sync();
}
void EditField::SetMultiLine(bool v) {
    multiLine_ = v;
    Sync();
}
void EditField::SetScrollBarVertical(bool v) {
    scrollV_ = v;
    Sync();
}
void EditField::SetScrollBarHorizontal(bool v) {
    scrollH_ = v;
    Sync();
}
void EditField::SetBorder(bool v) {
    border_ = v;
    Sync();
}

bool EditField::UserType(const std::string& text) {
    // Typing is refused on a read-only or disabled field. Accepted text is appended at the end,
    // wherever the cursor is, and no event is raised.
    if (readOnly_ || !Enabled()) return false;
    text_ += text;
    Sync();
    return true;
}

}  // namespace rb
