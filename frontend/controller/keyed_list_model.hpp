#pragma once
// A list for QML whose rows carry a key. A new list is brought in by row
// removals, moves, inserts and `dataChanged` of the roles that differ, never
// by a reset, so delegates, scroll position and focus survive it.

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <initializer_list>
#include <vector>

namespace korvel {

class KeyedListModel : public QAbstractListModel {
  Q_OBJECT
  Q_PROPERTY(int count READ count NOTIFY countChanged)

 public:
  struct Row {
    QString key;
    // One value per role, in the order of the role names.
    QList<QVariant> values;
  };

  // The roles after "key", which every row has.
  explicit KeyedListModel(QList<QByteArray> role_names, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  int count() const { return static_cast<int>(rows_.size()); }
  const Row& row(int i) const { return rows_[static_cast<size_t>(i)]; }
  // The role id of a name; -1 when there is none.
  int role(const QByteArray& name) const;

  // Keys must be unique within `next`.
  void set_rows(std::vector<Row> next);
  // The values of the row at `i`, announcing only the roles that differ.
  void set_values(int i, QList<QVariant> values);

 signals:
  void countChanged();

 private:
  QList<QByteArray> role_names_;
  std::vector<Row> rows_;
};

// A model's roles as one table of names and getters of a row type: a
// row's values follow their roles by name, never by place.
template <typename T>
class RoleTable {
 public:
  struct Role {
    const char* name;
    QVariant (*get)(const T&);
  };

  RoleTable(std::initializer_list<Role> roles) : roles_(roles) {}

  QList<QByteArray> names() const {
    QList<QByteArray> names;
    for (const Role& role : roles_) names.push_back(role.name);
    return names;
  }

  KeyedListModel::Row row(QString key, const T& value) const {
    KeyedListModel::Row r{std::move(key), {}};
    r.values.reserve(static_cast<qsizetype>(roles_.size()));
    for (const Role& role : roles_) r.values.push_back(role.get(value));
    return r;
  }

 private:
  std::vector<Role> roles_;
};

}  // namespace korvel
