#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QString>
#include <QStringList>

#include <vector>

// One line of a table of files: a file of the plan, of a run's result or of a kept run.
struct FileRow {
    QString name;         // the file's name
    QString folder;       // where it lies (the plan) or what became of it (a result)
    QString destination;  // where it goes or went, or why not
    qint64 size = -1;     // bytes; negative where the table has no size column
    QString state;        // the state column's text
    int group = 0;        // what the filter tells apart, and the state column's order
    QString key = {};     // the record's path: what a check box leaves out
    bool checked = true;
    QString tone = {};    // the state's colour, a palette key ("success", …); empty: the text's
    QString reason = {};  // the plan's "依据": which rule decided
    QString date = {};    // the plan's "日期": the date used and where it came from
};

// The rows under columns the caller names; with check boxes in the first column where the rows
// can be left out. Large lists stay fast: no cell is computed before it is shown.
class FileTableModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    enum Column {
        name_column,
        folder_column,
        destination_column,
        size_column,
        state_column,
        reason_column,
        date_column
    };

    FileTableModel(QObject* parent, QStringList headers, std::vector<FileRow> rows, bool checkable);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    const std::vector<FileRow>& rows() const { return table; }
    // Ticks or unticks the rows given (source rows), in one change.
    void set_checked(const std::vector<int>& rows, bool checked);

    // The role each column sorts by: sizes as numbers, states by their group.
    static constexpr int SORT_ROLE = Qt::UserRole + 1;

  private:
    QVariant column_text(const FileRow& row, int column) const;
    QStringList headers;
    std::vector<FileRow> table;
    bool checkable;
};

// Filters the rows by a part of the name (case-insensitive) and, where set, by group.
class FileTableFilter : public QSortFilterProxyModel {
    Q_OBJECT
  public:
    explicit FileTableFilter(QObject* parent);
    void set_name_part(const QString& part);
    void set_group(int group);  // negative: every group
    // Whether a row passes the filter (the rows shown, without mapping each through the proxy).
    bool accepts(const FileRow& row) const;

  protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override;

  private:
    QString name_part;
    int group = -1;
};
