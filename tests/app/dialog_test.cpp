// The modal message dialog: its parts, its layout and every way of closing it.
#include <gtest/gtest.h>
#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app/dialogs.h"

namespace {

// Runs `dialog` modally; once its event loop is up, `answer` acts on the dialog found
// as the active modal widget. A dialog that is not found, or that `answer` leaves open,
// is closed by a fail-safe so that a broken test fails instead of hanging.
DialogResult run_modal(AppDialog& dialog, const std::function<void(AppDialog&)>& answer) {
    bool found = false;
    // The zero timer is queued here but fires only when show_dialog() runs its event loop, by
    // which time the dialog is up. Naming the dialog as context drops the call if the dialog is
    // destroyed first.
    QTimer::singleShot(0, &dialog, [&] {
        auto* active = qobject_cast<AppDialog*>(QApplication::activeModalWidget());
        found = active == &dialog && dialog.isVisible();
        if (found) {
            answer(dialog);
        }
        if (dialog.isVisible()) {
            // A dialog that was found gets two seconds for a close that is still under way; one
            // that was not found is closed on the next pass of the loop. The code -1 differs from
            // both Accepted (1) and Rejected (0), so the check below can tell the fail-safe from a
            // real answer.
            QTimer::singleShot(found ? 2000 : 0, &dialog, [&] { dialog.done(-1); });
        }
    });
    // Blocks until the dialog closes, so `found` has its final value afterwards and the references
    // captured by the timer stay valid.
    const DialogResult result = dialog.show_dialog();
    EXPECT_TRUE(found) << "the dialog was not the active modal widget";
    EXPECT_NE(dialog.result(), -1) << "the answer left the dialog open";
    return result;
}

// Takes the last item of the root layout as the button row, so the optional parts above it do not
// matter: it is item 3 of a dialog without details and item 5 of one with them. Code that adds
// something below the buttons must change this lookup.
QBoxLayout* button_row(AppDialog& dialog) {
    QLayout* root = dialog.layout();
    return qobject_cast<QBoxLayout*>(root->itemAt(root->count() - 1)->layout());
}

// The row's entries left to right: button captions, "|" for the stretch.
std::vector<std::string> row_entries(AppDialog& dialog) {
    std::vector<std::string> out;
    QBoxLayout* row = button_row(dialog);
    for (int i = 0; i < row->count(); ++i) {
        // An item that is neither a push button nor a spacer adds no entry, so a comparison with
        // an expected row does not notice it.
        if (auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget())) {
            out.push_back(b->text().toStdString());
        } else if (row->itemAt(i)->spacerItem() != nullptr) {
            out.emplace_back("|");
        }
    }
    return out;
}

// Finds a button by its exact caption, taking the leftmost if two match. Returns null when the row
// has no such button; the details button is not in this row and is not found here.
QPushButton* row_button(AppDialog& dialog, const QString& caption) {
    QBoxLayout* row = button_row(dialog);
    for (int i = 0; i < row->count(); ++i) {
        auto* b = qobject_cast<QPushButton*>(row->itemAt(i)->widget());
        if (b != nullptr && b->text() == caption) {
            return b;
        }
    }
    return nullptr;
}

// Delivers a full key stroke synchronously, so its effect is there on return. A key the target
// ignores travels on to its parents, which is how Enter on a focused widget can reach the dialog.
// The press may already close the dialog; the release still has a valid target because closing
// does not destroy a dialog that the test holds on its stack.
void press_key(QWidget* target, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &release);
}

// The ways a user can end the dialog; the switch in the test below turns each value into clicks,
// key strokes or a close request.
enum class Action { Confirm, Cancel, Alternate, Escape, CloseButton, Enter };

// One row of the table below: which optional texts the dialog is given, how it is closed, the
// result that must come back and the button row in the form row_entries() produces.
struct CloseCase {
    const char* name;
    QString details;
    QString cancel;
    QString alternate;
    Action action;
    DialogResult expected;
    std::vector<std::string> row;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CloseCase. Without it a failing case would be printed as raw bytes rather than by name.
void PrintTo(const CloseCase& c, std::ostream* os) {
    *os << c.name;
}

class DialogClosing : public ::testing::TestWithParam<CloseCase> {};

// Builds the dialog from one case, checks it before it is shown, closes it in the way the case
// asks and compares three records of the outcome: the returned value, `result_value` and Qt's own
// result code.
TEST_P(DialogClosing, ReturnsWhatClosedIt) {
    const CloseCase& c = GetParam();
    QWidget parent;
    AppDialog dialog(&parent, "Export finished", "Three packs were written.", c.details, "OK",
                     c.cancel, c.alternate);
    // The value is already a rejection before anything is pressed, so a dialog that is dismissed
    // without an answer cannot read as confirmed.
    EXPECT_EQ(dialog.result_value, DialogResult::rejected());
    EXPECT_EQ(row_entries(dialog), c.row);
    const DialogResult result = run_modal(dialog, [&](AppDialog& d) {
        switch (c.action) {
            case Action::Confirm:
                row_button(d, "OK")->click();
                break;
            case Action::Cancel:
                row_button(d, c.cancel)->click();
                break;
            case Action::Alternate:
                row_button(d, c.alternate)->click();
                break;
            case Action::Escape:
                press_key(&d, Qt::Key_Escape);
                break;
            case Action::CloseButton:
                // Goes through the same close event as the window's title bar button, which
                // QDialog turns into a rejection.
                d.close();
                break;
            case Action::Enter:
                // As on a desktop: the dialog window is active, and Enter goes to whatever
                // widget the dialog focused when it opened.
                d.activateWindow();
                // Lets pending activation and focus events arrive first; asking for the focus
                // widget at once could still give null.
                QCoreApplication::processEvents();
                // A failed ASSERT returns from this lambda only, not from the test. The dialog is
                // then still open and the fail-safe in run_modal() closes it.
                ASSERT_NE(QApplication::focusWidget(), nullptr);
                press_key(QApplication::focusWidget(), Qt::Key_Return);
                break;
        }
    });
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(dialog.result_value, c.expected);
    // Confirm and the third button accept; everything else rejects.
    EXPECT_EQ(dialog.result(), c.expected ? QDialog::Accepted : QDialog::Rejected);
}

// A null QString, passed for a part that the case leaves out.
const QString kNone;

// The third button's caption stands left of the stretch, the cancel and confirm captions right of
// it. Enter is repeated for each kind of dialog because an added button could take the initial
// focus or the default role; it must still confirm. For example, AlternateDialogEnter offers "Open
// folder", "Cancel" and "OK" and expects confirmed(), while AlternatePressed clicks "Open folder"
// in the same row and expects alternate().
INSTANTIATE_TEST_SUITE_P(Cases, DialogClosing,
                         ::testing::Values(CloseCase{"OkOnlyConfirm",
                                                     kNone,
                                                     kNone,
                                                     kNone,
                                                     Action::Confirm,
                                                     DialogResult::confirmed(),
                                                     {"|", "OK"}},
                                           CloseCase{"OkOnlyEscape",
                                                     kNone,
                                                     kNone,
                                                     kNone,
                                                     Action::Escape,
                                                     DialogResult::rejected(),
                                                     {"|", "OK"}},
                                           CloseCase{"OkOnlyCloseButton",
                                                     kNone,
                                                     kNone,
                                                     kNone,
                                                     Action::CloseButton,
                                                     DialogResult::rejected(),
                                                     {"|", "OK"}},
                                           CloseCase{"OkOnlyEnter",
                                                     kNone,
                                                     kNone,
                                                     kNone,
                                                     Action::Enter,
                                                     DialogResult::confirmed(),
                                                     {"|", "OK"}},
                                           CloseCase{"CancelPressed",
                                                     kNone,
                                                     "Keep working",
                                                     kNone,
                                                     Action::Cancel,
                                                     DialogResult::rejected(),
                                                     {"|", "Keep working", "OK"}},
                                           CloseCase{"CancelDialogEnter",
                                                     kNone,
                                                     "Keep working",
                                                     kNone,
                                                     Action::Enter,
                                                     DialogResult::confirmed(),
                                                     {"|", "Keep working", "OK"}},
                                           CloseCase{"AlternatePressed",
                                                     kNone,
                                                     "Cancel",
                                                     "Open folder",
                                                     Action::Alternate,
                                                     DialogResult::alternate(),
                                                     {"Open folder", "|", "Cancel", "OK"}},
                                           CloseCase{"AlternateDialogEscape",
                                                     kNone,
                                                     "Cancel",
                                                     "Open folder",
                                                     Action::Escape,
                                                     DialogResult::rejected(),
                                                     {"Open folder", "|", "Cancel", "OK"}},
                                           CloseCase{"AlternateDialogEnter",
                                                     kNone,
                                                     "Cancel",
                                                     "Open folder",
                                                     Action::Enter,
                                                     DialogResult::confirmed(),
                                                     {"Open folder", "|", "Cancel", "OK"}},
                                           CloseCase{"AlternateWithoutCancel",
                                                     kNone,
                                                     kNone,
                                                     "Open folder",
                                                     Action::Alternate,
                                                     DialogResult::alternate(),
                                                     {"Open folder", "|", "OK"}},
                                           CloseCase{"DetailsDialogEnter",
                                                     "a.jpg: unreadable",
                                                     "Cancel",
                                                     kNone,
                                                     Action::Enter,
                                                     DialogResult::confirmed(),
                                                     {"|", "Cancel", "OK"}}),
                         [](const ::testing::TestParamInfo<CloseCase>& info) {
                             // The name becomes part of the test's name, as in
                             // Cases/DialogClosing.ReturnsWhatClosedIt/OkOnlyEnter, so it must be
                             // unique in the table and hold letters and digits only.
                             return std::string(info.param.name);
                         });

}  // namespace

// Truth alone does not separate the confirm button from the third one, since both convert to true.
// A caller that offers a third button has to ask is_alternate() as well.
TEST(DialogResultValue, AlternateCountsAsTrue) {
    EXPECT_FALSE(static_cast<bool>(DialogResult::rejected()));
    EXPECT_TRUE(static_cast<bool>(DialogResult::confirmed()));
    EXPECT_TRUE(static_cast<bool>(DialogResult::alternate()));
    EXPECT_TRUE(DialogResult::alternate().is_alternate());
    EXPECT_FALSE(DialogResult::confirmed().is_alternate());
}

// Uses a dialog with every optional part, so the root layout has its full six items: heading,
// message, details button, details box, rule and button row. The dialog is never shown, so the
// checks cover what the constructor sets up and not final positions.
TEST(AppDialogLayout, PartsFromTopToBottom) {
    AppDialog dialog(nullptr, "3 files skipped", "Some files could not be added.",
                     "a.gif: unsupported\nb.jpg: unreadable", "OK", "Cancel", "Retry");
    EXPECT_EQ(dialog.windowTitle(), "3 files skipped");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.minimumWidth(), 440);
    EXPECT_EQ(dialog.maximumWidth(), 560);

    auto* root = qobject_cast<QVBoxLayout*>(dialog.layout());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->contentsMargins(), QMargins(24, 22, 24, 18));
    EXPECT_EQ(root->spacing(), 12);
    // An assertion, because the fixed indexes below need all six items; itemAt() returns null past
    // the end and the next lines would dereference it.
    ASSERT_EQ(root->count(), 6);

    auto* heading = qobject_cast<QLabel*>(root->itemAt(0)->widget());
    auto* body = qobject_cast<QLabel*>(root->itemAt(1)->widget());
    ASSERT_TRUE(heading && body);
    EXPECT_EQ(heading->text(), "3 files skipped");
    EXPECT_EQ(body->text(), "Some files could not be added.");
    EXPECT_TRUE(heading->wordWrap());
    EXPECT_TRUE(body->wordWrap());
    EXPECT_EQ(heading->styleSheet(), "font-size: 16px; font-weight: 700; color: #16211d;");
    EXPECT_EQ(body->styleSheet(), "font-size: 13px; color: #43504b; line-height: 1.45;");

    // Compares pointers: the public members must be the very widgets in the layout, since other
    // tests click and measure through them.
    EXPECT_EQ(root->itemAt(2)->widget(), dialog._details_btn);
    EXPECT_EQ(root->itemAt(2)->alignment(), Qt::AlignLeft);
    EXPECT_EQ(root->itemAt(3)->widget(), dialog._details_box);
    ASSERT_TRUE(dialog._details_btn && dialog._details_box);
    EXPECT_EQ(dialog._details_btn->text(), "Show details");
    EXPECT_EQ(dialog._details_box->toPlainText(), "a.gif: unsupported\nb.jpg: unreadable");
    EXPECT_TRUE(dialog._details_box->isReadOnly());
    // isHidden() rather than isVisible(): in a dialog that has not been shown no child is visible,
    // so only an explicit hide tells the box apart from the other parts.
    EXPECT_TRUE(dialog._details_box->isHidden());
    // An equal minimum and maximum fix the height at 150, which the toggle test counts on when it
    // compares dialog heights.
    EXPECT_EQ(dialog._details_box->minimumHeight(), 150);
    EXPECT_EQ(dialog._details_box->maximumHeight(), 150);

    auto* rule = qobject_cast<QFrame*>(root->itemAt(4)->widget());
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->frameShape(), QFrame::HLine);
    EXPECT_EQ(rule->styleSheet(), "color: #e4e8e6;");

    EXPECT_EQ(button_row(dialog)->spacing(), 10);
    const struct {
        QPushButton* button;
        const char* variant;
    } buttons[] = {{dialog._details_btn, "quiet"},
                   {row_button(dialog, "Retry"), "quiet"},
                   {row_button(dialog, "Cancel"), "quiet"},
                   {row_button(dialog, "OK"), "primary"}};
    // row_button() gives null for a missing caption, so the pointer is asserted before the
    // property is read.
    for (const auto& b : buttons) {
        ASSERT_NE(b.button, nullptr);
        // A button without the property yields an empty string and fails here, so a forgotten
        // variant is noticed as well as a wrong one.
        EXPECT_EQ(b.button->property("variant").toString(), b.variant)
            << b.button->text().toStdString();
        EXPECT_EQ(b.button->cursor().shape(), Qt::PointingHandCursor);
    }
    // QDialog clicks its default button on Enter when the focused widget does not handle the key,
    // so the Enter cases above lean on this flag.
    EXPECT_TRUE(row_button(dialog, "OK")->isDefault());
    EXPECT_EQ(row_entries(dialog), (std::vector<std::string>{"Retry", "|", "Cancel", "OK"}));
}

// The text here is empty but not null, unlike kNone; both must count as no details. The two
// members then stay null, so code that uses them has to check first.
TEST(AppDialogLayout, NoDetailsForAnEmptyText) {
    AppDialog dialog(nullptr, "Title", "Message", QString(""));
    EXPECT_EQ(dialog._details_btn, nullptr);
    EXPECT_EQ(dialog._details_box, nullptr);
    EXPECT_TRUE(dialog.findChildren<QPlainTextEdit*>().isEmpty());
    // Searches the whole widget tree, so a details button that was created but left out of the
    // layout would be counted too. The one left is the confirm button, as the call gives no other
    // captions.
    EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 1);
    EXPECT_EQ(dialog.layout()->count(), 4);  // heading, message, rule, buttons
    // Toggling a dialog without details is harmless.
    dialog._toggle_details();
}

// Positions exist only after the layout has run, so the buttons are measured while the dialog is
// open. Each geometry is relative to the dialog, which makes the numbers distances from its own
// edges.
TEST(AppDialogLayout, ButtonsSitAtTheEdgesWhenShown) {
    AppDialog dialog(nullptr, "Export finished", "Done.", QString(), "OK", "Close", "Open folder");
    run_modal(dialog, [](AppDialog& d) {
        const QRect alt = row_button(d, "Open folder")->geometry();
        const QRect cancel = row_button(d, "Close")->geometry();
        const QRect ok = row_button(d, "OK")->geometry();
        EXPECT_EQ(alt.left(), 24);
        // QRect::right() is the last column inside the rectangle, left + width - 1. In a dialog
        // 440 wide with a margin of 24 that is column 415, hence the extra 1.
        EXPECT_EQ(ok.right(), d.width() - 24 - 1);
        // The same rule applies to the gap: if one button ends at column 300 and the next starts
        // at 311, the columns 301 to 310 lie between them, and 311 - 300 - 1 = 10.
        EXPECT_EQ(ok.left() - cancel.right() - 1, 10);
        EXPECT_GT(cancel.left() - alt.right(), 10);  // the stretch between them
        d.accept();
    });
}

TEST(AppDialogDetails, ToggleShowsGrowsHidesAndShrinks) {
    AppDialog dialog(nullptr, "Export failed", "The export stopped.", "Traceback line 1\nline 2");
    run_modal(dialog, [](AppDialog& d) {
        // Taken before the first click as the height the dialog must return to.
        const int closed_height = d.height();
        EXPECT_FALSE(d._details_box->isVisible());

        d._details_btn->click();
        EXPECT_TRUE(d._details_box->isVisible());
        EXPECT_EQ(d._details_btn->text(), "Hide details");
        EXPECT_EQ(d._details_box->height(), 150);
        // A lower bound, because the layout also adds its spacing for an item that becomes
        // visible: with 150 for the box and a spacing of 12 the growth may be 162.
        EXPECT_GE(d.height(), closed_height + 150);
        EXPECT_GE(d.width(), 440);
        EXPECT_LE(d.width(), 560);

        d._details_btn->click();
        EXPECT_FALSE(d._details_box->isVisible());
        EXPECT_EQ(d._details_btn->text(), "Show details");
        // Must match exactly. Hiding a widget does not by itself make a window smaller, so a
        // toggle that just hid the box would leave the dialog at its grown height and fail here.
        EXPECT_EQ(d.height(), closed_height);
        row_button(d, "OK")->click();
    });
    // Opening and closing the details must leave the answer alone: the dialog stays open through
    // both clicks and OK still confirms.
    EXPECT_EQ(dialog.result_value, DialogResult::confirmed());
}

TEST(AppDialogWidth, ShortMessagesGetTheMinimumLongOnesWrapInsideTheMaximum) {
    AppDialog short_dialog(nullptr, "Saved", "Done.");
    run_modal(short_dialog, [](AppDialog& d) {
        // The text needs less room than this, so the minimum width decides.
        EXPECT_EQ(d.width(), 440);
        d.accept();
    });

    QString long_message;
    // Sixty copies of a 58-character sentence make 3480 characters, far more than one line of a
    // dialog at most 560 wide can hold.
    for (int i = 0; i < 60; ++i) {
        long_message += "Every selected ratio of every queued artwork was written. ";
    }
    AppDialog long_dialog(nullptr, "Export finished", long_message);
    run_modal(long_dialog, [](AppDialog& d) {
        EXPECT_GE(d.width(), 440);
        EXPECT_LE(d.width(), 560);
        // Item 1 is the message label, below the heading. Its height is compared with five text
        // lines, so a label that was cut off to a line or two would fail even with the width in
        // range.
        auto* body = qobject_cast<QLabel*>(d.layout()->itemAt(1)->widget());
        EXPECT_GT(body->height(), 5 * body->fontMetrics().height());  // wrapped, not widened
        d.accept();
    });
}
