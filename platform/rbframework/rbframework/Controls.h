// The window controls. A control is created, added to its window under its
// name, given its properties, and then has its events bound to the window's
// handlers. Every text a control shows is plain text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rbframework/Event.h"
#include "rbframework/Object.h"
#include "rbframework/Strings.h"

namespace rb {

class Window;
struct ControlImpl;

// The common part of the visible controls.
class Control : public Object {
public:
    Control();
    ~Control() override;

    std::string Name;
    Window* OwnerWindow() const { return window_; }

    void SetBox(std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height);
    std::int32_t Left() const { return left_; }
    std::int32_t Top() const { return top_; }
    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    std::string HelpTag;
    bool AutoDeactivate = true;
    bool LockLeft = false, LockTop = false, LockRight = false, LockBottom = false;
    std::int32_t TabPanelIndex = 0;

    // Font of controls with text: "System" is the desktop's interface font,
    // size 0 its default size.
    void SetFont(const std::string& family, std::int32_t size, bool bold = false, bool italic = false,
                 bool underline = false);
    std::string TextFont() const { return font_; }
    std::int32_t TextSize() const { return fontSize_; }
    bool Bold() const { return bold_; }

    void Refresh(bool eraseBackground = true);

    // Raised once when the window opens, after every control exists.
    Event<> Open;

    // Called by the window when the control is added (makes its widget).
    void AttachTo(Window& w);
    // The control's widget with everything set (for the platform side).
    ControlImpl& impl() { return *d_; }

protected:
    // Makes the control's widget inside the window's content.
    virtual void CreateWidget() = 0;
    // Pushes the control's own properties to its widget.
    virtual void Sync() {}
    void SyncCommon();
    std::unique_ptr<ControlImpl> d_;

private:
    Window* window_ = nullptr;
    std::int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool enabled_ = true, visible_ = true;
    std::string font_ = "System";
    std::int32_t fontSize_ = 0;
    bool bold_ = false, italic_ = false, underline_ = false;
};

class PushButton : public Control {
public:
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& c);
    bool Default() const { return default_; }
    void SetDefault(bool v);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool v) { cancel_ = v; }
    // Presses the button, as the user would.
    void Push();
    Event<> Action;

protected:
    void CreateWidget() override;
    void Sync() override;

private:
    std::string caption_;
    bool default_ = false, cancel_ = false;
};

class StaticText : public Control {
public:
    std::string Text() const { return text_; }
    void SetText(const std::string& t);
    std::int32_t TextAlign() const { return align_; }  // 0 left, 1 centre, 2 right
    void SetTextAlign(std::int32_t a);
    Color TextColor() const { return color_; }
    void SetTextColor(Color c);
    bool MultiLine() const { return multiLine_; }
    void SetMultiLine(bool v);
    std::string DataSource, DataField;

protected:
    void CreateWidget() override;
    void Sync() override;

private:
    std::string text_;
    std::int32_t align_ = 0;
    Color color_ = 0;
    bool multiLine_ = false;
};

class GroupBox : public Control {
public:
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& c);

protected:
    void CreateWidget() override;
    void Sync() override;

private:
    std::string caption_;
};

// Radio buttons with the same parent form one group: selecting one clears
// the others. Setting Value True selects it and raises Action, also when it
// was already True.
class RadioButton : public Control {
public:
    std::string Caption() const { return caption_; }
    void SetCaption(const std::string& c);
    bool Value() const { return value_; }
    void SetValue(bool v);
    std::string InitialParent;
    // Clicks the button, as the user would.
    void Click();
    Event<> Action;

protected:
    void CreateWidget() override;
    void Sync() override;

private:
    std::string caption_;
    bool value_ = false;
};

class DisclosureTriangle : public Control {
public:
    bool Value() const { return value_; }
    void SetValue(bool v);
    std::int32_t Facing = 0;
    bool AcceptFocus = false;
    // Clicks the triangle, as the user would: flips Value and raises Action.
    void Click();
    Event<> Action;

protected:
    void CreateWidget() override;
    void Sync() override;

private:
    bool value_ = false;
};

// An editable pop-up menu: rows to choose from, or free text.
class ComboBox : public Control {
public:
    // Rows, one per line; lines separated by CR (or LF).
    void SetInitialValue(const std::string& rows);
    void AddRow(const std::string& row);
    std::int32_t ListCount() const { return static_cast<std::int32_t>(rows_.size()); }
    std::string List(std::int32_t row) const;
    std::int32_t ListIndex() const { return listIndex_; }  // 0-based, -1 none
    void SetListIndex(std::int32_t i);
    // One line of text: line breaks typed, pasted or set are dropped, and it
    // holds no more UTF-8 bytes than a line of a text file reads back
    // (TextInputStream::kMaxLineBytes).
    std::string Text() const { return text_; }
    void SetText(const std::string& t);
    bool AutoComplete = false;
    bool UseFocusRing = true;
    std::string DataSource, DataField;
    // Raised when the text changes, by the user or by code.
    Event<> TextChanged;

    // Called by the widget when the user edits or chooses.
    void UserSetText(const std::string& t, std::int32_t index);

protected:
    void CreateWidget() override;
    void Sync() override;

private:
    std::vector<std::string> rows_;
    std::int32_t listIndex_ = -1;
    std::string text_;
};

class ProgressBar : public Control {
public:
    std::int32_t Value() const { return value_; }
    void SetValue(std::int32_t v);
    std::int32_t Maximum() const { return maximum_; }
    // 0 makes the bar an indeterminate (busy) bar.
    void SetMaximum(std::int32_t m);

protected:
    void CreateWidget() override;
    void Sync() override;

private:
    std::int32_t value_ = 0, maximum_ = 100;
};

class EditField : public Control {
public:
    std::string Text() const { return text_; }
    void SetText(const std::string& t);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v);
    bool MultiLine() const { return multiLine_; }
    void SetMultiLine(bool v);
    bool ScrollBarVertical() const { return scrollV_; }
    void SetScrollBarVertical(bool v);
    bool ScrollBarHorizontal() const { return scrollH_; }
    void SetScrollBarHorizontal(bool v);
    bool Border() const { return border_; }
    void SetBorder(bool v);
    bool UseFocusRing = true;
    bool Styled = false, Password = false, AcceptTabs = false;
    Color TextColor = 0x000000;
    Color BackColor = 0xFFFFFF;
    std::int32_t Alignment = 0;
    std::int32_t LimitText = 0;
    std::string Format, Mask, DataSource, DataField;

    // Typing as the user would; refused when the field is read-only.
    bool UserType(const std::string& text);

protected:
    void CreateWidget() override;
    void Sync() override;

private:
    std::string text_;
    bool readOnly_ = false, multiLine_ = false, scrollV_ = false, scrollH_ = false, border_ = true;
};

}  // namespace rb
