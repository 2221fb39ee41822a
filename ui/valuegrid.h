// The value grid: two columns, "ITEMS" (key, fixed) and "VALUE" (editable),
// one row per row of the section shown. Each row carries its own edit mask,
// length limit, read-only and hexadecimal-only flags and pick list. A changed
// value is handed to the owner when the user leaves the cell or the grid
// loses the focus.
//
// Row numbers in the callbacks count the title row as 0, so the first
// section row is row 1; columns are 0 (key) and 1 (value).
#pragma once

#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "configdb/catalogue.h"

namespace dalv::ui {

class ValueGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit ValueGrid(QWidget* parent = nullptr);
    ~ValueGrid() override;

    // Column titles ("ITEMS", "VALUE").
    void setTitles(const QString& key, const QString& value);

    // Replaces every section row by `rows` (an open editor is discarded
    // without committing) and selects nothing.
    void setRows(const std::vector<configdb::GridRow>& rows);
    void clearRows();

    // Section rows, from 0 (grid row 1).
    int itemCount() const;
    QString keyAt(int item) const;
    QString valueAt(int item) const;
    const configdb::GridRow& rowAt(int item) const;

    // Gives the first row whose key is `key` the value `value` and repaints.
    void setValueOfKey(const QString& key, const QString& value);

    // Commits a change still pending in the open editor, as leaving the cell
    // does. False when the owner refused it (the editor stays open with the
    // typed text); true otherwise, also when nothing was pending.
    bool commitPending();

    // Opens the editor of the value cell of `item` (tests and keyboard use).
    void editItem(int item);

    // The open value editor (a QLineEdit or a QComboBox), or null.
    QWidget* activeEditor() const;

    // pickList: the entries of the list of row `keyName`.
    std::function<std::vector<std::string>(const std::string& keyName)> pickListSource;
    // commitCell: a changed value was left. Return false to refuse it:
    // the selection stays on the row and the typed text stays in the cell.
    std::function<bool(int aCol, int aRow, const std::string& key, const std::string& value)> onValidate;
    // selectCell: a cell is being selected.
    std::function<void(int aCol, int aRow, const std::string& key, const std::string& value)> onSelectCell;

    // Most pick-list entries visible at once.
    static constexpr int kDropDownRows = 25;

protected:
    // Keyboard, mouse and focus paths that move the selection all pass the
    // commit first; a refused commit keeps the selection where it is.
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyboardSearch(const QString& search) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Impl;
    Impl* d_;
};

}  // namespace dalv::ui
