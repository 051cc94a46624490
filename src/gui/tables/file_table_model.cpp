#include "gui/tables/file_table_model.h"

#include "gui/widgets/theme.h"

#include <QDir>

#include <algorithm>

#include "core/platform/size_text.h"

FileTableModel::FileTableModel(QObject* parent, QStringList headers, std::vector<FileRow> rows,
                               bool checkable)
    : QAbstractTableModel(parent),
      headers(std::move(headers)),
      table(std::move(rows)),
      checkable(checkable) {}

int FileTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(table.size());
}

int FileTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headers.size());
}

// The columns the caller named, in order: a table without sizes has its state in the fourth.
QVariant FileTableModel::column_text(const FileRow& row, int column) const {
    const bool sized = headers.size() > state_column;
    if (!sized && column == size_column) {
        column = state_column;
    }
    switch (column) {
        case name_column:
            return row.name;
        case folder_column:
            return row.folder;
        case destination_column:
            return row.destination;
        case size_column:
            return row.size < 0 ? QString() : size_text(static_cast<double>(row.size));
        case reason_column:
            return row.reason;
        case date_column:
            return row.date;
        default:
            // A row unticked in the plan is left out of the run, whatever it would have been.
            return checkable && !row.checked ? QStringLiteral("已排除") : row.state;
    }
}

QVariant FileTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const FileRow& row = table[static_cast<size_t>(index.row())];
    const bool sized = headers.size() > state_column;
    switch (role) {
        case Qt::DisplayRole:
            return column_text(row, index.column());
        case Qt::ToolTipRole: {
            // Any cell whole, for the ones its column cuts.
            const QVariant text = column_text(row, index.column());
            return text.toString().isEmpty() ? QVariant() : text;
        }
        case Qt::ForegroundRole: {
            // The state in the colours the page's messages use; a row left out is greyed.
            if (index.column() != (sized ? state_column : size_column)) {
                return {};
            }
            const QString tone =
                checkable && !row.checked ? QStringLiteral("text_light") : row.tone;
            return tone.isEmpty() ? QVariant() : QVariant(tone_colour(tone));
        }
        case Qt::CheckStateRole:
            if (checkable && index.column() == name_column) {
                return row.checked ? Qt::Checked : Qt::Unchecked;
            }
            return {};
        case SORT_ROLE:
            if (sized && index.column() == size_column) {
                return row.size;
            }
            if (index.column() == (sized ? state_column : size_column)) {
                return row.group;
            }
            return column_text(row, index.column());
        default:
            return {};
    }
}

QVariant FileTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < headers.size()) {
        return headers[section];
    }
    return QAbstractTableModel::headerData(section, orientation, role);
}

Qt::ItemFlags FileTableModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (checkable && index.column() == name_column) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

bool FileTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!checkable || role != Qt::CheckStateRole || index.column() != name_column ||
        index.row() >= rowCount()) {
        return false;
    }
    table[static_cast<size_t>(index.row())].checked = value.value<Qt::CheckState>() == Qt::Checked;
    // The state column says whether the row is left out.
    Q_EMIT dataChanged(index.siblingAtColumn(name_column), index.siblingAtColumn(columnCount() - 1),
                       {Qt::CheckStateRole, Qt::DisplayRole});
    return true;
}

void FileTableModel::set_checked(const std::vector<int>& rows, bool checked) {
    if (rows.empty()) {
        return;
    }
    for (const int row : rows) {
        table[static_cast<size_t>(row)].checked = checked;
    }
    const auto [first, last] = std::minmax_element(rows.begin(), rows.end());
    Q_EMIT dataChanged(index(*first, name_column), index(*last, columnCount() - 1),
                       {Qt::CheckStateRole, Qt::DisplayRole});
}

FileTableFilter::FileTableFilter(QObject* parent) : QSortFilterProxyModel(parent) {
    setSortRole(FileTableModel::SORT_ROLE);
    setSortLocaleAware(true);
}

void FileTableFilter::set_name_part(const QString& part) {
    name_part = part.trimmed();
    invalidateRowsFilter();
}

void FileTableFilter::set_group(int wanted) {
    group = wanted;
    invalidateRowsFilter();
}

bool FileTableFilter::filterAcceptsRow(int row, const QModelIndex& parent) const {
    if (parent.isValid()) {
        return false;
    }
    const auto* model = static_cast<const FileTableModel*>(sourceModel());
    return accepts(model->rows()[static_cast<size_t>(row)]);
}

bool FileTableFilter::accepts(const FileRow& line) const {
    return (group < 0 || line.group == group) &&
           (name_part.isEmpty() || line.name.contains(name_part, Qt::CaseInsensitive));
}
