#include "ui/valuegrid.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>

#include "ui/inputmask.h"

namespace dalv::ui {
using namespace dalv::configdb;

namespace {

constexpr int kKeyColumn = 0;
constexpr int kValueColumn = 1;

// Sizes at 96 dpi.
constexpr int kKeyWidth = 291;
constexpr int kValueWidth = 531;
constexpr int kRowHeight = 18;

QString toQ(const std::string& s) { return QString::fromStdString(s); }

QLineEdit* lineEditOf(QWidget* editor) {
    if (auto* combo = qobject_cast<QComboBox*>(editor)) return combo->lineEdit();
    return qobject_cast<QLineEdit*>(editor);
}

bool isHexDigit(QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f'); }

}  // namespace

// The grid's row state and the commit. Created after the view's own
// children, so that it outlives the editors while the grid is destroyed.
struct ValueGrid::Impl : QObject {
    class Delegate;
    class PickCombo;

    explicit Impl(ValueGrid* grid) : QObject(grid), q(grid) {}

    ValueGrid* q;
    std::vector<GridRow> rows;
    std::vector<QString> stored;  // per row: the value last shown or accepted
    unsigned generation = 0;      // counts refills, so a commit notices one made meanwhile
    bool committing = false;      // the owner is deciding on a commit (it may show a message box)
    bool discarding = false;      // rows are being replaced: nothing is committed
    QMetaObject::Connection focusWatch;

    bool validRow(int r) const { return r >= 0 && r < static_cast<int>(rows.size()); }
    QModelIndex valueIndex(int r) const { return q->model()->index(r, kValueColumn); }
    QWidget* editorOf(int r) const { return validRow(r) ? q->indexWidget(valueIndex(r)) : nullptr; }

    QString cellText(int r) const {
        if (QLineEdit* edit = lineEditOf(editorOf(r))) return edit->text();
        return q->item(r, kValueColumn)->text();
    }
    // A read-only row without a list never changes, whatever its editor shows.
    bool changeable(int r) const { return !rows[r].readOnly || hasList(r); }
    bool pending(int r) const { return validRow(r) && changeable(r) && cellText(r) != stored[r]; }

    std::vector<std::string> pickList(int r) const {
        return q->pickListSource ? q->pickListSource(rows[r].key) : std::vector<std::string>{};
    }
    // Whether the value cell offers a drop-down: asked of the source each
    // time, since what it lists follows the section the editor holds now,
    // which may have changed since the rows were set.
    bool hasList(int r) const { return rows[r].pickStyle || !pickList(r).empty(); }

    // Hands a changed value of row `r` to the owner. True when nothing was
    // pending or the owner accepted it. A refused value stays in the cell.
    bool commitRow(int r) {
        if (!pending(r)) return true;
        if (committing) return false;  // the first commit is still undecided
        const QString text = cellText(r);
        const QString before = stored[r];
        const unsigned refill = generation;
        bool accepted = true;
        if (q->onValidate) {
            committing = true;
            accepted = q->onValidate(kValueColumn, r + 1, rows[r].key, text.toStdString());
            committing = false;
            if (refill != generation) return accepted;  // the owner replaced the rows
        }
        if (stored[r] != before) return accepted;  // the owner set the value itself
        if (accepted) {
            stored[r] = text;
            rows[r].value = text.toStdString();
        }
        q->item(r, kValueColumn)->setText(text);
        return accepted;
    }

    // Moves the selection to row `r`, committing the row that is left.
    bool moveTo(int r) {
        if (!validRow(r)) return false;
        const int current = q->currentRow();
        if (r == current) {
            openEditor();
            return true;
        }
        if (validRow(current) && !commitRow(current)) return false;
        q->setCurrentIndex(valueIndex(r));
        return true;
    }

    void openEditor() {
        const int r = q->currentRow();
        if (!validRow(r)) return;
        if (QWidget* editor = editorOf(r))
            editor->setFocus(Qt::OtherFocusReason);
        else
            q->QAbstractItemView::edit(valueIndex(r));
    }

    void takeFocusBack() {
        if (QWidget* editor = editorOf(q->currentRow()))
            editor->setFocus(Qt::OtherFocusReason);
        else
            q->setFocus(Qt::OtherFocusReason);
    }

    // The grid, its editors and their pop-up lists.
    bool inside(const QWidget* w) const {
        for (; w; w = w->parentWidget())
            if (w == q) return true;
        return false;
    }

    void focusChanged(QWidget* old, QWidget* now) {
        // A null `now` is the application losing the focus, and a pop-up
        // menu hands the focus back when it closes: neither leaves the grid.
        if (committing || discarding || !now || !inside(old) || inside(now)) return;
        if (now->window()->windowType() == Qt::Popup) return;
        if (!commitRow(q->currentRow())) takeFocusBack();
    }

    void enter() {
        const int r = q->currentRow();
        if (validRow(r) && validRow(r + 1)) moveTo(r + 1);
    }

    void revert(int r) {
        if (!validRow(r)) return;
        q->item(r, kValueColumn)->setText(stored[r]);
        if (QLineEdit* edit = lineEditOf(editorOf(r)); edit && edit->text() != stored[r])
            setMaskedText(*edit, stored[r]);
    }

    void choose(int r, unsigned refill) {
        if (refill == generation && r == q->currentRow()) commitRow(r);
    }

    // Tab leaves the grid: the next (or previous) widget of the window that
    // takes the focus by Tab, skipping the grid's own children.
    void leave(bool next) {
        QWidget* w = q;
        for (;;) {
            w = next ? w->nextInFocusChain() : w->previousInFocusChain();
            if (!w || w == q) return;
            if (q->isAncestorOf(w) || w->focusProxy()) continue;
            if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(q->window())) {
                w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
                return;
            }
        }
    }

    // The hexadecimal filter of the selected row: typed characters other
    // than 0-9, A-F and a-f are dropped, Backspace and Delete included.
    bool dropsKey(const QKeyEvent* e) const {
        const int r = q->currentRow();
        if (!validRow(r) || !rows[r].hexOnly) return false;
        switch (e->key()) {
            case Qt::Key_Backspace:
            case Qt::Key_Delete: return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Tab:
            case Qt::Key_Backtab:
            case Qt::Key_Escape: return false;
            default: break;
        }
        if (e->matches(QKeySequence::Copy)) return false;  // changes nothing
        const QString text = e->text();
        return std::any_of(text.begin(), text.end(), [](QChar c) { return !isHexDigit(c); });
    }

    // Keys typed into an open editor. True when the grid took the key.
    bool editorKey(QWidget* editor, QKeyEvent* e) {
        if (dropsKey(e)) return true;
        auto* combo = qobject_cast<QComboBox*>(editor);
        switch (e->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter: enter(); return true;
            case Qt::Key_Escape: revert(q->currentRow()); return true;
            case Qt::Key_Tab: leave(true); return true;
            case Qt::Key_Backtab: leave(false); return true;
            case Qt::Key_Up:
            case Qt::Key_Down:
            case Qt::Key_PageUp:
            case Qt::Key_PageDown:
                // Alt+Down opens a drop-down; without Alt these move rows,
                // also out of a combo box, which would step through its list.
                if (e->modifiers() & Qt::AltModifier) return false;
                q->keyPressEvent(e);
                return true;
            case Qt::Key_Space:
                if (combo && combo->lineEdit()->isReadOnly()) {
                    combo->showPopup();
                    return true;
                }
                return false;
            default: return false;
        }
    }

    int rowHeight() const {
        const int scaled = qRound(kRowHeight * q->logicalDpiY() / 96.0);
        return std::max(scaled, q->fontMetrics().height() + 4);
    }
    int scaled(int px) const { return qRound(px * q->logicalDpiX() / 96.0); }

    void applyMetrics() {
        const int h = rowHeight();
        q->verticalHeader()->setMinimumSectionSize(h);
        q->verticalHeader()->setDefaultSectionSize(h);
    }

    // The scroll bars ignore the wheel; a click into the text of a
    // read-only drop-down opens its list.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            event->accept();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto* edit = qobject_cast<QLineEdit*>(watched);
            if (auto* combo = edit ? qobject_cast<QComboBox*>(edit->parentWidget()) : nullptr) {
                combo->showPopup();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

// A drop-down whose entries are asked for each time it opens. It is always
// an editable combo box so that it shows the cell text exactly, also a text
// that is not in the list; read-only rows get a read-only text.
class ValueGrid::Impl::PickCombo : public QComboBox {
public:
    PickCombo(Impl* d, int row, QWidget* parent) : QComboBox(parent), d_(d), row_(row) {
        setEditable(true);
        setInsertPolicy(QComboBox::NoInsert);
        setCompleter(nullptr);  // no inline completion: the typed text is the value
        setFrame(false);
        setMaxVisibleItems(kDropDownRows);
    }

    void showPopup() override {
        QLineEdit* edit = lineEdit();
        const QString text = edit->text();
        {
            const QSignalBlocker quiet(this);
            clear();
            for (const std::string& entry : d_->pickList(row_)) addItem(toQ(entry));
            setCurrentIndex(findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive));
            if (edit->text() != text) edit->setText(text);  // refilling rewrote it
        }
        setMaxVisibleItems(kDropDownRows);
        QComboBox::showPopup();
    }

private:
    Impl* d_;
    int row_;
};

class ValueGrid::Impl::Delegate : public QStyledItemDelegate {
public:
    Delegate(Impl* d, QObject* parent) : QStyledItemDelegate(parent), d_(d) {}

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const int r = index.row();
        if (index.column() != kValueColumn || !d_->validRow(r)) return nullptr;
        const GridRow& row = d_->rows[r];
        if (d_->hasList(r)) {
            auto* combo = new PickCombo(d_, r, parent);
            QLineEdit* edit = combo->lineEdit();
            if (row.readOnly) {
                edit->setReadOnly(true);
                edit->installEventFilter(d_);
            } else {
                setUpMaskedEdit(*edit, row.mask, row.maxLength);
            }
            // A chosen entry is committed at once, like a typed value that is left.
            Impl* d = d_;
            const unsigned refill = d_->generation;
            QObject::connect(combo, &QComboBox::activated, combo, [d, r, refill] { d->choose(r, refill); });
            return combo;
        }
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        if (row.readOnly)
            edit->setReadOnly(true);  // no mask: a read-only value is shown exactly as stored
        else
            setUpMaskedEdit(*edit, row.mask, row.maxLength);
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        QLineEdit* edit = lineEditOf(editor);
        const QString text = index.data(Qt::EditRole).toString();
        if (edit && edit->text() != text) setMaskedText(*edit, text);  // equal: keep cursor and undo
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (QLineEdit* edit = lineEditOf(editor)) model->setData(index, edit->text(), Qt::EditRole);
    }

    // Replaces the default handling, which commits and closes the editor on
    // Tab, Enter and focus loss: the grid decides those, and may refuse.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* editor = qobject_cast<QWidget*>(watched);
        switch (event->type()) {
            case QEvent::KeyPress:
                if (!d_->editorKey(editor, static_cast<QKeyEvent*>(event))) return false;
                event->accept();  // an ignored key would travel on to the grid
                return true;
            case QEvent::Wheel: event->accept(); return true;
            default: return false;
        }
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        const int r = index.row();
        if (index.column() != kValueColumn || !d_->validRow(r) || !d_->hasList(r)) return;
        // Rows with a drop-down show its arrow also while they are not edited.
        const int side = option.rect.height();
        QStyleOption arrow;
        arrow.rect = QRect(option.rect.right() - side + 1, option.rect.top(), side, side).adjusted(3, 3, -3, -3);
        arrow.palette = option.palette;
        arrow.state = QStyle::State_Enabled;
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_IndicatorArrowDown, &arrow, painter, widget);
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const int r = index.row();
        if (!d_->validRow(r)) return;
        if (index.column() == kKeyColumn) {
            option->backgroundBrush = option->palette.button();  // the key column reads as a fixed column
        } else if (!d_->changeable(r)) {
            option->palette.setColor(QPalette::Text, option->palette.color(QPalette::Disabled, QPalette::Text));
        }
    }

private:
    Impl* d_;
};

ValueGrid::ValueGrid(QWidget* parent) : QTableWidget(0, 2, parent), d_(nullptr) {
    d_ = new Impl(this);
    setItemDelegate(new Impl::Delegate(d_, this));

    setFrameShape(QFrame::NoFrame);
    setShowGrid(true);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Property-editor style: the selected value cell is always in edit mode.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::AnyKeyPressed |
                    QAbstractItemView::EditKeyPressed);
    setTabKeyNavigation(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalScrollBar()->setTracking(true);  // dragging the thumb moves the rows at once
    verticalScrollBar()->installEventFilter(d_);
    horizontalScrollBar()->installEventFilter(d_);

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    d_->applyMetrics();

    QHeaderView* header = horizontalHeader();
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);  // the value column fills what the key column leaves
    setColumnWidth(kKeyColumn, d_->scaled(kKeyWidth));
    setColumnWidth(kValueColumn, d_->scaled(kValueWidth));
    setTitles(toQ(std::string(ItemListEditTitle[0])), toQ(std::string(ItemListEditTitle[1])));

    Impl* d = d_;
    d_->focusWatch =
        connect(qApp, &QApplication::focusChanged, d_, [d](QWidget* old, QWidget* now) { d->focusChanged(old, now); });
}

ValueGrid::~ValueGrid() {
    // d_ is a child and goes with the grid; it must not react to the focus
    // changes that tearing the widgets down causes.
    d_->discarding = true;
    disconnect(d_->focusWatch);
}

void ValueGrid::setTitles(const QString& key, const QString& value) { setHorizontalHeaderLabels({key, value}); }

void ValueGrid::setRows(const std::vector<GridRow>& rows) {
    d_->discarding = true;
    ++d_->generation;
    // Closing the editor through the current index keeps the focus in the
    // grid; its text is dropped with the rows.
    selectionModel()->clearCurrentIndex();
    clearSelection();
    setRowCount(0);

    d_->rows = rows;
    d_->stored.clear();
    setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const GridRow& row = rows[r];
        d_->stored.push_back(toQ(row.value));

        auto* key = new QTableWidgetItem(toQ(row.key));
        key->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        setItem(r, kKeyColumn, key);

        auto* value = new QTableWidgetItem(toQ(row.value));
        value->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
        if (toQtInputMask(row.mask).rightAligned) value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        setItem(r, kValueColumn, value);
    }
    d_->discarding = false;
}

void ValueGrid::clearRows() { setRows({}); }

int ValueGrid::itemCount() const { return static_cast<int>(d_->rows.size()); }

QString ValueGrid::keyAt(int item) const { return d_->validRow(item) ? toQ(d_->rows[item].key) : QString(); }

QString ValueGrid::valueAt(int item) const {
    return d_->validRow(item) ? this->item(item, kValueColumn)->text() : QString();
}

const GridRow& ValueGrid::rowAt(int item) const { return d_->rows.at(static_cast<std::size_t>(item)); }

void ValueGrid::setValueOfKey(const QString& key, const QString& value) {
    const std::string k = key.toStdString();
    for (int r = 0; r < itemCount(); ++r) {
        if (d_->rows[r].key != k) continue;
        d_->stored[r] = value;
        d_->rows[r].value = value.toStdString();
        item(r, kValueColumn)->setText(value);  // an open editor follows through setEditorData
        viewport()->update();
        return;
    }
}

bool ValueGrid::commitPending() { return d_->commitRow(currentRow()); }

void ValueGrid::editItem(int item) { d_->moveTo(item); }

QWidget* ValueGrid::activeEditor() const { return d_->editorOf(currentRow()); }

QModelIndex ValueGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) {
    const QModelIndex current = currentIndex();
    QModelIndex to = QTableWidget::moveCursor(cursorAction, modifiers);
    if (!to.isValid()) return to;
    to = model()->index(to.row(), kValueColumn);  // the key column is never current
    if (current.isValid() && to.row() != current.row() && !d_->commitRow(current.row())) return current;
    return to;
}

void ValueGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableWidget::currentChanged(current, previous);  // closes the old editor, opens the new one
    if (d_->discarding) return;
    // Every user path commits before moving; this catches a move made
    // directly on the selection model.
    if (previous.isValid() && previous.row() != current.row()) d_->commitRow(previous.row());
    // The view may make a row current without selecting it (on taking the focus).
    if (current.isValid() && !selectionModel()->isRowSelected(current.row()))
        selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (current.isValid() && d_->validRow(current.row()) && onSelectCell)
        onSelectCell(current.column(), current.row() + 1, d_->rows[current.row()].key,
                     item(current.row(), kValueColumn)->text().toStdString());
}

QItemSelectionModel::SelectionFlags ValueGrid::selectionCommand(const QModelIndex& index, const QEvent* event) const {
    const auto command = QTableWidget::selectionCommand(index, event);
    // Ctrl+click would deselect the row; a row stays selected until another is.
    if (command & QItemSelectionModel::Deselect) return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
    return command;
}

void ValueGrid::keyPressEvent(QKeyEvent* event) {
    if (d_->dropsKey(event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            d_->enter();  // on the last row nothing happens
            event->accept();
            return;
        case Qt::Key_Escape:
            d_->revert(currentRow());
            event->accept();
            return;
        default: break;
    }
    // Typing while the grid itself has the focus goes to the open editor
    // (keys the editor ignored come back here and stay).
    QWidget* editor = activeEditor();
    if (editor && hasFocus() && !event->text().isEmpty() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        scrollTo(currentIndex());  // the editor may have been scrolled out of view
        editor->setFocus(Qt::OtherFocusReason);
        QCoreApplication::sendEvent(editor, event);
        return;
    }
    QTableWidget::keyPressEvent(event);
}

void ValueGrid::keyboardSearch(const QString&) {
    // Jumping to a row by its first letters would pass by the commit.
}

void ValueGrid::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const QModelIndex at = indexAt(event->position().toPoint());
    if (!at.isValid()) return;
    if (!d_->moveTo(at.row())) d_->takeFocusBack();
}

void ValueGrid::mouseMoveEvent(QMouseEvent* event) {
    // Dragging with a button held would move the selection past the commit.
    if (event->buttons() == Qt::NoButton)
        QTableWidget::mouseMoveEvent(event);
    else
        event->accept();
}

void ValueGrid::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void ValueGrid::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void ValueGrid::wheelEvent(QWheelEvent* event) {
    event->accept();  // the wheel neither scrolls nor moves the selection
}

bool ValueGrid::focusNextPrevChild(bool next) {
    // An editor hidden while it has the focus hands the focus on through
    // here; it stays in the grid then. Only Tab leaves the grid.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && focus != this && isAncestorOf(focus) && !focus->isVisible()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    d_->leave(next);
    return true;
}

void ValueGrid::focusInEvent(QFocusEvent* event) {
    QTableWidget::focusInEvent(event);
    // The grid itself takes the focus for a moment whenever the selection
    // moves; once things settle, a grid that still holds it hands it to the
    // open editor, so that the caret shows where typing goes.
    QTimer::singleShot(0, d_, [this] {
        QWidget* editor = activeEditor();
        if (hasFocus() && editor && editor->isVisible()) editor->setFocus(Qt::OtherFocusReason);
    });
}

void ValueGrid::changeEvent(QEvent* event) {
    QTableWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) d_->applyMetrics();
}

}  // namespace dalv::ui
