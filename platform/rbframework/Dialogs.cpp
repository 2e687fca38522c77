#include "rbframework/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "rbframework/Testing.h"

namespace rb {

namespace {

std::function<AlertAnswer(const ShownAlert&)>& answerer() {
    static std::function<AlertAnswer(const ShownAlert&)> f;
    return f;
}

QString plain(const std::string& s) {
    QString q = QString::fromStdString(s);
    q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    q.replace('\r', '\n');
    return q;
}

QLabel* plainLabel(const std::string& text, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    l->setText(plain(text));
    return l;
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

// Shows the alert modally; returns the answer (a button press, or closing it).
AlertAnswer runAlert(const ShownAlert& a) {
    if (answerer()) return answerer()(a);

    QDialog dialog;
    dialog.setWindowTitle(QString::fromStdString(a.Title));
    dialog.setModal(true);
    auto* outer = new QHBoxLayout(&dialog);
    if (a.Icon != MessageDialog::kIconNone) {
        auto* icon = new QLabel(&dialog);
        int size = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
        icon->setPixmap(dialog.style()->standardIcon(iconPixmap(a.Icon), nullptr, &dialog).pixmap(size, size));
        outer->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    outer->addLayout(column);
    QLabel* message = plainLabel(a.Message, &dialog);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    column->addWidget(message);
    if (!a.Explanation.empty()) column->addWidget(plainLabel(a.Explanation, &dialog));

    AlertAnswer answer = a.CancelButton.empty() ? AlertAnswer::Action : AlertAnswer::Cancel;
    auto* buttons = new QHBoxLayout;
    column->addLayout(buttons);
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
    if (!a.ActionButton.empty()) addButton(a.ActionButton, AlertAnswer::Action)->setDefault(true);
    // Escape and the close box keep the answer set above.
    dialog.exec();
    return answer;
}

std::string captionIfShown(const Ref<MessageDialogButton>& b) { return b && b->Visible ? b->Caption : ""; }

}  // namespace

void SetModalAnswererForTesting(std::function<AlertAnswer(const ShownAlert&)> f) { answerer() = std::move(f); }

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
